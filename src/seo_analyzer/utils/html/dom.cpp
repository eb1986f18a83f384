// HTML documents: parsing with MyHTML and the flat node tree of
// dom_internal.h, node access and HTML serialization. Where the parse parts
// from the library, and why, is in parser_mends.cpp. Two steps rebuild the
// records after the parse, each in a file of its own: the copies of a
// select's selected option into its selectedcontents, which the library
// does not make (selected_content.cpp), and the shadow roots, read where a
// browser shows them (shadow_roots.cpp).
//
// Text of script and style elements counts in Node::text(), as it does in a
// browser's textContent: callers that want visible text only skip those
// elements themselves.
#include "seo_analyzer/utils/html/dom.h"

#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tokenizer.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "seo_analyzer/utils/html/dom_internal.h"
#include "seo_analyzer/utils/html/parser_mends.h"
#include "seo_analyzer/utils/html/selected_content.h"
#include "seo_analyzer/utils/html/shadow_roots.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::html {

namespace {

// One MyHTML parser per thread, created on first use and reused for every
// page parsed on that thread, and a tree for each parse, destroyed as soon
// as the page's records are built: a tree keeps the memory pools its page
// needed (about 14 times the page: 35 MB after a 2.5 MB page, 1 MB for an
// empty one), and every task thread of a crawl (20 by default) would hold
// them while it waits for the keyword model. A new tree costs far less than
// parsing a page.
struct ThreadParser {
  myhtml_t* myhtml = nullptr;

  ThreadParser() {
    myhtml = myhtml_create();
    if (myhtml == nullptr || myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      std::fputs("fatal: cannot set up the HTML parser\n", stderr);
      std::abort();
    }
    mend_parser(myhtml);
  }
  ~ThreadParser() { myhtml_destroy(myhtml); }
  ThreadParser(const ThreadParser&) = delete;
  ThreadParser& operator=(const ThreadParser&) = delete;
};

// The input bytes that the threads' parses may hold trees for at once (the
// trees then take about 14 MB). A parse waits, in order of arrival, until
// its input fits beside the parses running; one larger than the budget
// waits until it runs alone. Two pages of a few megabytes parsed at once
// would otherwise hold some 60 MB of trees together.
constexpr std::size_t PARSE_BUDGET_BYTES = 1024 * 1024;

class ParseBudget {
 public:
  // Holds a share of the budget for as long as it lives.
  class Share {
   public:
    Share(ParseBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) { budget_.take(bytes_); }
    ~Share() { budget_.give_back(bytes_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ParseBudget& budget_;
    std::size_t bytes_;
  };

 private:
  void take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && (in_use_ == 0 || in_use_ + bytes <= PARSE_BUDGET_BYTES); });
    in_use_ += bytes;
    ++serving_;
    changed_.notify_all();
  }
  void give_back(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      in_use_ -= bytes;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t in_use_ = 0;
  std::uint64_t next_ticket_ = 0;  // the next arrival's
  std::uint64_t serving_ = 0;      // the oldest waiting arrival's
};

ParseBudget& parse_budget() {
  static ParseBudget budget;
  return budget;
}

// A parse's tree, destroyed with it.
class ParseTree {
 public:
  explicit ParseTree(myhtml_t* myhtml) : tree_(myhtml_tree_create()) {
    if (tree_ == nullptr || myhtml_tree_init(tree_, myhtml) != MyHTML_STATUS_OK) {
      std::fputs("fatal: cannot set up the HTML parser tree\n", stderr);
      std::abort();
    }
  }
  ~ParseTree() { myhtml_tree_destroy(tree_); }
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
  myhtml_tree_t* get() const { return tree_; }

 private:
  myhtml_tree_t* tree_;
};

ThreadParser& thread_parser() {
  thread_local ThreadParser parser;
  return parser;
}

Ns to_ns(unsigned ns) {
  switch (ns) {
    case MyHTML_NAMESPACE_HTML: return Ns::Html;
    case MyHTML_NAMESPACE_MATHML: return Ns::MathMl;
    case MyHTML_NAMESPACE_SVG: return Ns::Svg;
    case MyHTML_NAMESPACE_XLINK: return Ns::XLink;
    case MyHTML_NAMESPACE_XML: return Ns::Xml;
    case MyHTML_NAMESPACE_XMLNS: return Ns::XmlNs;
    default: return Ns::None;
  }
}

bool has_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string_view tag_name(myhtml_tree_t* tree, myhtml_tree_node_t* n) {
  size_t len = 0;
  const char* t = myhtml_tag_name_by_id(tree, n->tag_id, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

// Elements whose text the parser takes as it stands. noscript is one only
// when the page is parsed with scripting on; otherwise it holds markup.
bool is_raw_text_element(std::string_view name, Scripting scripting) {
  static constexpr std::string_view RAW[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  if (name == "noscript") return scripting == Scripting::Enabled;
  return std::find(std::begin(RAW), std::end(RAW), name) != std::end(RAW);
}

bool is_void_element(std::string_view name) {
  static constexpr std::string_view VOID[] = {"area", "base",  "basefont", "bgsound", "br",    "col",
                                               "embed", "frame", "hr",      "img",     "input", "keygen",
                                               "link", "meta",  "param",    "source",  "track", "wbr"};
  return std::find(std::begin(VOID), std::end(VOID), name) != std::end(VOID);
}

// Pre-order walk over the MyHTML subtree below `root` (root excluded),
// without recursion.
template <class Visit>
void walk_below(myhtml_tree_node_t* root, Visit visit) {
  myhtml_tree_node_t* n = root->child;
  while (n != nullptr) {
    visit(n);
    if (n->child != nullptr) {
      n = n->child;
      continue;
    }
    while (n != root && n->next == nullptr) n = n->parent;
    if (n == root) break;
    n = n->next;
  }
}

// Copies the parsed MyHTML tree into a DocumentImpl.
class Builder {
 public:
  Builder(myhtml_tree_t* tree, DocumentImpl& doc, const ParseWatch& watch, Scripting scripting)
      : tree_(tree), doc_(doc), watch_(watch), scripting_(scripting) {}

  // Copies the children of `src` below a new document node. A fragment gets
  // an html element with an empty head and a body that holds its nodes.
  void build(myhtml_tree_node_t* src, bool as_fragment) {
    size_t node_count = 1, attr_count = 0, bytes = 0;
    walk_below(src, [&](myhtml_tree_node_t* n) {
      restore_text_token(n);
      ++node_count;
      if (n->tag_id == MyHTML_TAG__TEXT || n->tag_id == MyHTML_TAG__COMMENT) {
        bytes += node_text(n).size();
      } else {
        bytes += 2 * tag_name(tree_, n).size();
      }
      for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a; a = myhtml_attribute_next(a)) {
        ++attr_count;
        bytes += attr_key(a).size() + attr_value(a).size() + 6;  // room for a namespace prefix
      }
    });
    if (as_fragment) node_count += 3;
    doc_.nodes.reserve(node_count);
    doc_.attrs.reserve(attr_count);
    doc_.strings.reset(new char[bytes + 1]);
    cursor_ = doc_.strings.get();
    last_child_.assign(node_count, nullptr);

    NodeRec* root = add(nullptr, RecType::Document);
    NodeRec* target = root;
    if (as_fragment) {
      NodeRec* html = add(root, RecType::Element);
      html->name = html->qname = "html";
      NodeRec* head = add(html, RecType::Element);
      head->name = head->qname = "head";
      NodeRec* body = add(html, RecType::Element);
      body->name = body->qname = "body";
      target = body;
    }
    src->data = target;
    walk_below(src, [&](myhtml_tree_node_t* n) { copy(n); });
    finish();
  }

 private:
  NodeRec* add(NodeRec* parent, RecType type) {
    doc_.nodes.emplace_back();
    NodeRec* r = &doc_.nodes.back();
    r->type = type;
    r->index = static_cast<uint32_t>(doc_.nodes.size() - 1);
    r->end = r->index + 1;
    r->doc = &doc_;
    append_child(parent, r, last_child_);
    if (parent != nullptr) {
      // Below a template, records are its contents, no part of the page
      // (unless it is a shadow root: attach_shadow_roots).
      r->inert = parent->inert || is_html_element(*parent, "template");
    }
    return r;
  }

  std::string_view store(std::string_view s, bool lower = false) {
    if (s.empty()) return {};
    char* out = cursor_;
    if (lower) std::transform(s.begin(), s.end(), out, [](char c) { return text::ascii_lower(c); });
    else std::memcpy(out, s.data(), s.size());
    cursor_ += s.size();
    return std::string_view(out, s.size());
  }

  void copy(myhtml_tree_node_t* n) {
    NodeRec* parent = static_cast<NodeRec*>(n->parent->data);
    NodeRec* r;
    switch (n->tag_id) {
      case MyHTML_TAG__TEXT: {
        const bool raw = parent->type == RecType::Element && parent->ns == Ns::Html &&
                         is_raw_text_element(parent->name, scripting_);
        const std::string_view text = raw ? raw_text(n) : store(node_text(n));
        NodeRec* before = last_child_[parent->index];
        if (joins_previous_text(n) && before != nullptr && before->type == RecType::Text) {
          join_text(*before, text);
          n->data = before;
          return;
        }
        r = add(parent, RecType::Text);
        r->raw_text_parent = raw;
        r->data = text;
        break;
      }
      case MyHTML_TAG__COMMENT:
        r = add(parent, RecType::Comment);
        r->data = store(node_text(n));
        break;
      case MyHTML_TAG__DOCTYPE: {
        r = add(parent, RecType::Doctype);
        copy_doctype(n, r);
        n->data = r;
        return;
      }
      default: {
        r = add(parent, RecType::Element);
        r->ns = to_ns(n->ns);
        std::string_view name = tag_name(tree_, n);
        // Only SVG keeps mixed-case element names (foreignObject); the
        // parser library's name table has them in that case for every
        // namespace.
        if (r->ns == Ns::Svg && has_upper(name)) {
          r->qname = store(name);
          r->name = store(name, true);
        } else {
          r->name = r->qname = store(name, true);
        }
        if (r->ns == Ns::Html && r->name == "selectedcontent") has_selected_content_ = true;
        copy_attrs(n, r);
        break;
      }
    }
    n->data = r;
  }

  // The doctype's "attributes" are its name (a key), then PUBLIC and the
  // public and the system identifier, or SYSTEM and the system identifier
  // (values). Only the initial insertion mode inserts a doctype: a page
  // has one at most.
  void copy_doctype(myhtml_tree_node_t* n, NodeRec* r) {
    myhtml_tree_attr_t* name = myhtml_node_attribute_first(n);
    if (name == nullptr) return;
    r->name = store(attr_key(name), true);
    myhtml_tree_attr_t* keyword = myhtml_attribute_next(name);
    myhtml_tree_attr_t* first_id = keyword ? myhtml_attribute_next(keyword) : nullptr;
    if (first_id == nullptr) return;
    if (text::ascii_iequals(attr_value(keyword), "PUBLIC")) {
      doc_.doctype_public_id = store(attr_value(first_id));
      if (myhtml_tree_attr_t* system_id = myhtml_attribute_next(first_id))
        doc_.doctype_system_id = store(attr_value(system_id));
    } else if (text::ascii_iequals(attr_value(keyword), "SYSTEM")) {
      doc_.doctype_system_id = store(attr_value(first_id));
    }
  }

  // Adds the text of a text node to the text record of the node before it
  // (keep_text_node_whole in parser_mends.cpp tells which). Texts stored
  // one after the other are side by side in the string store and need no
  // copy; where one was rebuilt from the source, the run goes on in a
  // string of its own, which the later texts of the run extend.
  void join_text(NodeRec& record, std::string_view text) {
    if (text.empty()) return;
    if (record.data.empty()) {
      record.data = text;
    } else if (record.data.data() + record.data.size() == text.data()) {
      record.data = std::string_view(record.data.data(), record.data.size() + text.size());
    } else {
      if (joined_ == nullptr || joined_->data() != record.data.data()) {
        doc_.extra_strings.push_back(std::make_unique<std::string>(record.data));
        joined_ = doc_.extra_strings.back().get();
      }
      joined_->append(text);
      record.data = *joined_;
    }
  }

  // The text of a raw-text element (style, script, noscript, ...), as the
  // tokenizer reads it (raw_text_from_source).
  std::string_view raw_text(myhtml_tree_node_t* n) {
    std::optional<std::string> text = raw_text_from_source(n, watch_.input);
    if (!text) return store(node_text(n));
    doc_.extra_strings.push_back(std::make_unique<std::string>(std::move(*text)));
    return *doc_.extra_strings.back();
  }

  // An element's attributes have one name each, as the records take them:
  // the tokenizer drops a repeated name, the tree builder renames the
  // attributes of SVG and MathML elements one for one ("viewbox" to
  // "viewBox", "xlink:href" to "href" in the XLink namespace, written
  // "xlink:href" here again), an html or body start tag in the page adds
  // only the attributes the element lacks, and a copy of an element has its
  // original's.
  void copy_attrs(myhtml_tree_node_t* n, NodeRec* r) {
    r->attr_begin = static_cast<uint32_t>(doc_.attrs.size());
    size_t count = 0;
    std::string qualified;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a; a = myhtml_attribute_next(a)) {
      // Attributes in the XLink, XML and XMLNS namespaces (in SVG and
      // MathML) keep their prefix, as in the DOM's qualified names.
      Ns ns = to_ns(a->ns);
      std::string_view key = attr_key(a);
      // The parser library adds a nameless attribute after a valueless one
      // followed by " /" ("<input autofocus />"); HTML has no such thing.
      if (key.empty()) continue;
      const char* prefix = ns == Ns::XLink ? "xlink:" : ns == Ns::Xml ? "xml:"
                           : (ns == Ns::XmlNs && key != "xmlns") ? "xmlns:" : nullptr;
      if (prefix != nullptr) {
        qualified.assign(prefix);
        qualified += key;
        key = qualified;
      }
      AttrRec rec;
      rec.name = store(key);
      rec.value = store(attr_value(a));
      rec.ns = ns;
      doc_.attrs.push_back(rec);
      ++count;
    }
    r->attr_count = static_cast<uint32_t>(count);
  }

  void finish() {
    finish_records(doc_);
    const bool has_shadow_root = attach_shadow_roots(doc_, declared_shadow_roots());
    if (has_selected_content_) fill_selected_content(doc_, parse_moves(), copy_budget_left(watch_));
    if (has_shadow_root) compose_shadow_trees(doc_);
  }

  // The record that a node of the parse became (the copy sets each one's
  // user data to it); none for a node that is no part of the tree.
  const NodeRec* record_of(const myhtml_tree_node_t* n) const {
    const auto p = reinterpret_cast<std::uintptr_t>(n->data);
    const auto first = reinterpret_cast<std::uintptr_t>(doc_.nodes.data());
    const auto last = reinterpret_cast<std::uintptr_t>(doc_.nodes.data() + doc_.nodes.size());
    return p >= first && p < last ? static_cast<const NodeRec*>(n->data) : nullptr;
  }

  // The templates that are declarative shadow roots, and their hosts, by
  // record, in the order of insertion (none in a fragment).
  std::vector<std::pair<uint32_t, uint32_t>> declared_shadow_roots() const {
    std::vector<std::pair<uint32_t, uint32_t>> declared;
    for (const auto& [template_node, host] : watch_.declared_shadow_roots) {
      const NodeRec* t = record_of(template_node);
      const NodeRec* h = host != nullptr ? record_of(host) : nullptr;
      if (t != nullptr && h != nullptr) declared.emplace_back(t->index, h->index);
    }
    return declared;
  }

  ParseMoves parse_moves() const {
    ParseMoves moves;
    for (const auto& [node, when] : watch_.selected_contents)
      if (const NodeRec* r = record_of(node)) moves.content_inserted.emplace(r->index, when);
    for (const auto& [node, when] : watch_.moved)
      if (const NodeRec* r = record_of(node)) moves.last_moved[r->index] = when;  // the last move is the latest
    return moves;
  }

  myhtml_tree_t* tree_;
  DocumentImpl& doc_;
  const ParseWatch& watch_;  // its input is the page's
  Scripting scripting_;
  char* cursor_ = nullptr;
  std::vector<NodeRec*> last_child_;
  std::string* joined_ = nullptr;  // the string join_text extends last
  bool has_selected_content_ = false;
};

std::string_view prepare_input(std::string_view html, std::string& storage) {
  if (html.size() >= 3 && html.substr(0, 3) == "\xEF\xBB\xBF") html.remove_prefix(3);
  if (!text::is_valid_utf8(html)) {
    storage = text::to_valid_utf8(html);
    return storage;
  }
  return html;
}

// ---- serialization ----

// Escapes text or an attribute value as HTML serialization does: "&" and
// no-break space always; "<" and ">" in text; the double quote in values.
void escape_html(std::string_view s, std::string& out, bool attribute) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    size_t skip = 1;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<':
        if (!attribute) rep = "&lt;";
        break;
      case '>':
        if (!attribute) rep = "&gt;";
        break;
      case '"':
        if (attribute) rep = "&quot;";
        break;
      case '\xC2':
        if (i + 1 < s.size() && s[i + 1] == '\xA0') {
          rep = "&nbsp;";
          skip = 2;
        }
        break;
      default: break;
    }
    if (rep != nullptr) {
      out.append(s.data() + start, i - start);
      out += rep;
      i += skip - 1;
      start = i + 1;
    }
  }
  out.append(s.data() + start, s.size() - start);
}

void escape_text(std::string_view s, std::string& out) { escape_html(s, out, false); }
void escape_attr(std::string_view s, std::string& out) { escape_html(s, out, true); }

bool is_void(const NodeRec& n) { return n.ns == Ns::Html && is_void_element(n.name); }

void start_tag(const NodeRec& n, std::string& out) {
  out += '<';
  out += n.qname;
  for (const AttrRec* a = n.doc->attr_begin(n); a != n.doc->attr_end(n); ++a) {
    out += ' ';
    out += a->name;
    out += "=\"";
    escape_attr(a->value, out);
    out += '"';
  }
  out += '>';
}

// A doctype as Chromium writes it: with the identifiers that are not
// empty, each in double quotes as the page has it; nothing for a doctype
// without a name.
void serialize_doctype(const DocumentImpl& doc, const NodeRec& n, std::string& out) {
  if (n.name.empty()) return;
  out += "<!DOCTYPE ";
  out += n.name;
  if (!doc.doctype_public_id.empty()) {
    out += " PUBLIC \"";
    out += doc.doctype_public_id;
    out += '"';
    if (!doc.doctype_system_id.empty()) {
      out += " \"";
      out += doc.doctype_system_id;
      out += '"';
    }
  } else if (!doc.doctype_system_id.empty()) {
    out += " SYSTEM \"";
    out += doc.doctype_system_id;
    out += '"';
  }
  out += '>';
}

// Serializes the nodes at positions [first, last) of the pre-order array,
// which must be whole subtrees. Iterative: a stack of open elements.
void serialize_range(const DocumentImpl& doc, uint32_t first, uint32_t last, std::string& out) {
  std::vector<const NodeRec*> open;
  uint32_t i = first;
  auto close_until = [&](uint32_t pos) {
    while (!open.empty() && open.back()->end <= pos) {
      out += "</";
      out += open.back()->qname;
      out += '>';
      open.pop_back();
    }
  };
  while (i < last) {
    close_until(i);
    const NodeRec& n = doc.nodes[i];
    switch (n.type) {
      case RecType::Element:
        start_tag(n, out);
        if (is_void(n)) {
          i = n.end;
          continue;
        }
        open.push_back(&n);
        break;
      case RecType::Text:
        if (n.raw_text_parent) out += n.data;
        else escape_text(n.data, out);
        break;
      case RecType::Comment:
        out += "<!--";
        out += n.data;
        out += "-->";
        break;
      case RecType::Doctype:
        serialize_doctype(doc, n, out);
        break;
      case RecType::Document:
        break;
    }
    ++i;
  }
  close_until(last);
}

const NodeRec* as_rec(const void* p) { return static_cast<const NodeRec*>(p); }

}  // namespace

// ---- Records ----

void finish_records(DocumentImpl& doc) {
  auto& nodes = doc.nodes;
  for (size_t i = nodes.size(); i-- > 1;) {
    NodeRec* p = nodes[i].parent;
    if (p->end < nodes[i].end) p->end = nodes[i].end;
  }
  doc.html = doc.head = doc.body = nullptr;
  NodeRec* root = &nodes[0];
  for (NodeRec* c = root->first_child; c; c = c->next_sibling)
    if (c->type == RecType::Element && c->name == "html") doc.html = c;
  if (doc.html != nullptr) {
    for (NodeRec* c = doc.html->first_child; c; c = c->next_sibling) {
      if (c->type != RecType::Element) continue;
      if (c->name == "head" && doc.head == nullptr) doc.head = c;
      if (c->name == "body" && doc.body == nullptr) doc.body = c;
    }
  }
}

// ---- Node ----

NodeKind Node::kind() const {
  if (node_ == nullptr) return NodeKind::Other;
  switch (as_rec(node_)->type) {
    case RecType::Element: return NodeKind::Element;
    case RecType::Text: return NodeKind::Text;
    default: return NodeKind::Other;
  }
}

bool Node::is_html_element() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->type == RecType::Element && n->ns == Ns::Html;
}

bool Node::is_svg_element() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->type == RecType::Element && n->ns == Ns::Svg;
}

std::string_view Node::name() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->type == RecType::Element ? n->name : std::string_view();
}

std::optional<std::string_view> Node::attr(std::string_view name) const {
  const NodeRec* n = as_rec(node_);
  if (n == nullptr) return std::nullopt;
  if (const AttrRec* a = n->doc->find_attr(*n, name)) return a->value;
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> Node::attrs() const {
  const NodeRec* n = as_rec(node_);
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (n == nullptr) return out;
  out.reserve(n->attr_count);
  for (const AttrRec* a = n->doc->attr_begin(*n); a != n->doc->attr_end(*n); ++a)
    out.emplace_back(a->name, a->value);
  return out;
}

std::string_view Node::text_data() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && (n->type == RecType::Text || n->type == RecType::Comment) ? n->data : std::string_view();
}

Node Node::parent() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->parent ? Node(doc_, n->parent) : Node();
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  if (node_ == nullptr) return out;
  for (const NodeRec* c = DocumentImpl::first_child(*as_rec(node_)); c; c = c->next_sibling)
    out.push_back(Node(doc_, const_cast<NodeRec*>(c)));
  return out;
}

Node Node::first_child() const {
  if (node_ == nullptr) return Node();
  const NodeRec* c = DocumentImpl::first_child(*as_rec(node_));
  return c ? Node(doc_, const_cast<NodeRec*>(c)) : Node();
}

Node Node::next_sibling() const {
  if (node_ == nullptr) return Node();
  const NodeRec* c = as_rec(node_)->next_sibling;
  return c ? Node(doc_, const_cast<NodeRec*>(c)) : Node();
}

std::string Node::text() const {
  const NodeRec* n = as_rec(node_);
  if (n == nullptr) return {};
  if (n->type == RecType::Text) return std::string(n->data);
  // A small subtree is read in place; a large one is a piece of the
  // document's text, so that the texts of nested elements (each heading of
  // a page nested a thousand levels deep) do not each walk the rest.
  constexpr uint32_t SMALL_SUBTREE = 64;
  if (n->end - n->index > SMALL_SUBTREE) {
    const DocumentImpl::TextIndex& index = n->doc->text_index();
    const size_t begin = index.starts[n->index];
    return index.text.substr(begin, index.starts[n->end] - begin);
  }
  const NodeRec* nodes = n->doc->nodes.data();
  size_t size = 0;
  for (uint32_t i = n->index + 1; i < n->end; ++i)
    if (nodes[i].type == RecType::Text && !nodes[i].inert) size += nodes[i].data.size();
  std::string out;
  out.reserve(size);
  for (uint32_t i = n->index + 1; i < n->end; ++i)
    if (nodes[i].type == RecType::Text && !nodes[i].inert) out += nodes[i].data;
  return out;
}

std::string_view Node::trimmed_text(size_t max_bytes) const {
  const NodeRec* n = as_rec(node_);
  if (n == nullptr) return {};
  if (n->type == RecType::Text) {
    std::string_view trimmed = text::trim(n->data);
    if (trimmed.size() > max_bytes)
      trimmed = text::trim(trimmed.substr(0, text::floor_char_boundary(trimmed, max_bytes)));
    return trimmed;
  }
  // The node's text is a piece of the document's text, which the trimmer
  // trims in place.
  const DocumentImpl::TextIndex& index = n->doc->text_index();
  const text::PieceTrimmer& trimmer = n->doc->text_trimmer();
  const std::string_view all = index.text;
  auto [begin, end] = trimmer.trim(index.starts[n->index], index.starts[n->end]);
  if (end - begin > max_bytes)
    std::tie(begin, end) =
        trimmer.trim(begin, begin + text::floor_char_boundary(all.substr(begin, end - begin), max_bytes));
  return all.substr(begin, end - begin);
}

std::string Node::inner_html() const {
  const NodeRec* n = as_rec(node_);
  std::string out;
  if (n == nullptr) return out;
  serialize_range(*n->doc, n->index + 1, n->end, out);
  return out;
}

std::string Node::outer_html() const {
  const NodeRec* n = as_rec(node_);
  std::string out;
  if (n == nullptr) return out;
  if (n->type == RecType::Document) serialize_range(*n->doc, n->index + 1, n->end, out);
  else serialize_range(*n->doc, n->index, n->end, out);
  return out;
}

// ---- Document ----

Document::Document() : impl_(std::make_unique<DocumentImpl>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

void parse_into(DocumentImpl& impl, std::string_view html, bool fragment, Scripting scripting) {
  std::string storage;
  std::string_view input = prepare_input(html, storage);
  const ParseBudget::Share share(parse_budget(), input.size());
  ParseTree parse_tree(thread_parser().myhtml);
  myhtml_tree_t* tree = parse_tree.get();
  // With scripting on the content of noscript is raw text; with it off it
  // is markup, and a noscript in the head holds only what a head may hold.
  if (scripting == Scripting::Enabled)
    tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
  else
    tree->flags = static_cast<myhtml_tree_flags>(tree->flags & ~MyHTML_TREE_FLAGS_SCRIPT);
  ParseWatch watch;
  watch.input = input;
  watch_parse(tree, watch);
  // MyHTML wants a non-null pointer even for empty input.
  const char* data = input.empty() ? "" : input.data();
  if (fragment) {
    myhtml_parse_fragment(tree, MyENCODING_UTF_8, data, input.size(), MyHTML_TAG_BODY, MyHTML_NAMESPACE_HTML);
    myhtml_tree_node_t* src = tree->document;
    // The fragment's nodes are the children of the context html element.
    if (src != nullptr && src->child != nullptr) src = src->child;
    Builder(tree, impl, watch, scripting).build(src ? src : tree->document, true);
  } else {
    myhtml_parse(tree, MyENCODING_UTF_8, data, input.size());
    Builder(tree, impl, watch, scripting).build(tree->document, false);
  }
}

}  // namespace

Document Document::parse(std::string_view html, Scripting scripting) {
  Document doc;
  parse_into(*doc.impl_, html, false, scripting);
  return doc;
}

Document Document::parse_fragment(std::string_view html) {
  Document doc;
  parse_into(*doc.impl_, html, true, Scripting::Enabled);
  return doc;
}

Node Document::root() const { return Node(this, impl_->nodes.data()); }
Node Document::document_element() const { return impl_->html ? Node(this, impl_->html) : Node(); }
Node Document::head() const { return impl_->head ? Node(this, impl_->head) : Node(); }
Node Document::body() const { return impl_->body ? Node(this, impl_->body) : Node(); }

std::string Document::html() const {
  std::string out;
  const auto& nodes = impl_->nodes;
  serialize_range(*impl_, 1, static_cast<uint32_t>(nodes.size()), out);
  return out;
}

}  // namespace quenlow::seo_analyzer::html
