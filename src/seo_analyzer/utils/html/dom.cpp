// HTML documents: parsing with MyHTML and the flat node tree of
// dom_internal.h, node access and HTML serialization. Where the parse parts
// from the library, and why, is in parser_mends.cpp; the copies of a
// select's selected option that the library does not make are made here,
// in the records (see "A select's selectedcontent").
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

// ---- A select's selectedcontent ----
//
// A customizable select shows its selected option in a selectedcontent
// element ("<select><button><selectedcontent></selectedcontent></button>
// <option>..."): the tree builder copies the selected option's children
// into it ("clone an option into a selectedcontent") when that option is
// popped off the stack of open elements, and a selectedcontent inserted
// after that gets the copy as it is inserted, before its own content. The
// parser library predates customizable select and leaves every
// selectedcontent as the page wrote it. So, once the records are built,
// each selectedcontent gets the copy that the parse would have given it,
// as Chromium gives it:
// - The options of a select are its HTML option descendants that have it
//   as their nearest select, with no option, datalist or template between
//   and at most one optgroup (in an optgroup, a div, a span, a table cell
//   or MathML text, they count; in an optgroup in another, not).
// - The selected option is the last one marked selected; otherwise, where
//   the select shows one option (no multiple, a size of at most 1), the
//   first one that is not disabled, by its own disabled attribute or that
//   of an optgroup between it and the select.
// - Every selectedcontent that has the select as its nearest select gets
//   the copy, unless the select is multiple or the selectedcontent lies in
//   an option or in another selectedcontent: a copy of an option holds
//   those as the option does, unfilled. So no copy holds another copy, and
//   no copy changes an option.
// - A selectedcontent after its selected option keeps its own content
//   after the copy, the copy's last text and its own first text one text
//   as the parse joins them; one before it holds the copy alone.
// - The parse fills a selectedcontent anew when it moves, or an element
//   around it moves (the adoption agency algorithm moves elements for a
//   misnested end tag): one that moved after it was inserted holds the
//   copy alone, or nothing where the select has no selected option.
// - Options in a filled selectedcontent go with the rest of its content.
//   Where one of them would be the selected option, the copy takes it out
//   of the select, which then selects again among the options left: every
//   selectedcontent of the select holds that option's copy alone, or
//   nothing.
// - A selectedcontent in the content that a filled one no longer holds is
//   gone with it.
// The copies are bounded by what the parse's copies left of the page's
// budget (copy_budget_left): a page may hold many selectedcontents beside
// one large option. Each copy counts its nodes, its attributes and the
// bytes of its texts and attributes. Past the budget, the selectedcontents
// left stay as the page wrote them.

constexpr uint32_t NO_NODE = UINT32_MAX;

bool is_html_element(const NodeRec& n, std::string_view name) {
  return n.type == RecType::Element && n.ns == Ns::Html && n.name == name;
}

// Makes a record the last child of `parent` (none for the document node):
// `last_child` holds each record's last child so far, by its index. Below a
// template, records are its contents, no part of the page.
void append_child(NodeRec* parent, NodeRec* r, std::vector<NodeRec*>& last_child) {
  r->parent = parent;
  r->inert = parent != nullptr && (parent->inert || is_html_element(*parent, "template"));
  if (parent == nullptr) return;
  NodeRec*& last = last_child[parent->index];
  if (last == nullptr) parent->first_child = r;
  else last->next_sibling = r;
  last = r;
}

bool has_attr(const DocumentImpl& doc, const NodeRec& n, std::string_view name) {
  return doc.find_attr(n, name) != nullptr;
}

// Whether a select shows one option at a time: no multiple attribute, and
// a size that is no number above 1 (by the rules for parsing non-negative
// integers: white space, a "+", then the digits up to any other
// character; a number beyond 32 bits is none, as in Chromium).
bool shows_one_option(const DocumentImpl& doc, const NodeRec& select) {
  if (has_attr(doc, select, "multiple")) return false;
  const AttrRec* size_attr = doc.find_attr(select, "size");
  if (size_attr == nullptr) return true;
  const std::string_view size = size_attr->value;
  size_t i = 0;
  while (i < size.size() && text::is_ascii_whitespace(size[i])) ++i;
  if (i < size.size() && size[i] == '+') ++i;
  uint64_t value = 0;
  const size_t digits = i;
  for (; i < size.size() && size[i] >= '0' && size[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(size[i] - '0');
    if (value > UINT32_MAX) return true;
  }
  return i == digits || value <= 1;
}

// What the parse of a select's options gives its selectedcontents.
struct SelectState {
  bool shows_one = true;
  bool multiple = false;
  // The last option marked selected and the first one not disabled, of
  // all its options and of those outside its selectedcontents.
  uint32_t last_marked = NO_NODE, first_enabled = NO_NODE;
  uint32_t last_marked_outside = NO_NODE, first_enabled_outside = NO_NODE;
  struct Content {
    uint32_t index;
    bool moved;  // since it was inserted
  };
  std::vector<Content> contents;  // its selectedcontents, in document order

  uint32_t selected() const { return last_marked != NO_NODE ? last_marked : shows_one ? first_enabled : NO_NODE; }
  uint32_t selected_outside() const {
    return last_marked_outside != NO_NODE ? last_marked_outside : shows_one ? first_enabled_outside : NO_NODE;
  }
};

// What a node's ancestors make of the nodes below it.
struct Context {
  uint32_t select = NO_NODE;   // the nearest select, by its place in the list of selects
  uint32_t content = NO_NODE;  // a selectedcontent of that select above, by its index
  bool in_option = false;      // an option between the node and that select
  bool in_datalist = false;    // a datalist there
  uint8_t groups = 0;          // the optgroups there: 0, 1 or 2 for more
  bool in_disabled_group = false;  // an optgroup with the disabled attribute there
  bool below_option = false;       // an option above, this select's or not
  bool below_content = false;      // a selectedcontent above
  size_t last_move = 0;            // when the node or an element above it last moved (ParseMoves)
};

// When the parse inserted each selectedcontent, and when it last moved
// each element that moved after the first of them, by record index, on the
// parse's clock (ParseWatch).
struct ParseMoves {
  std::unordered_map<uint32_t, size_t> content_inserted;
  std::unordered_map<uint32_t, size_t> last_moved;
};

// A selectedcontent's new content: a copy of the option's children (none
// for NO_NODE), then its own children where it keeps them.
struct Fill {
  uint32_t content;
  uint32_t option;
  bool keeps_own;
};

// The new content of each selectedcontent that the parse fills, in
// document order. One walk: each node's context comes from its parent's.
std::vector<Fill> plan_fills(const DocumentImpl& doc, const ParseMoves& moves) {
  const std::vector<NodeRec>& nodes = doc.nodes;
  std::vector<Context> below(nodes.size());
  std::vector<SelectState> selects;
  for (uint32_t i = 1; i < nodes.size(); ++i) {
    const NodeRec& n = nodes[i];
    Context c = below[n.parent->index];
    if (!moves.last_moved.empty()) {
      const auto moved = moves.last_moved.find(i);
      if (moved != moves.last_moved.end()) c.last_move = std::max(c.last_move, moved->second);
    }
    if (n.type == RecType::Element && n.ns == Ns::Html) {
      if (n.name == "template") {
        c = Context{};  // its contents are a fragment of their own: nothing above moves them
      } else if (n.name == "select") {
        SelectState& s = selects.emplace_back();
        s.multiple = has_attr(doc, n, "multiple");
        s.shows_one = shows_one_option(doc, n);
        c.select = static_cast<uint32_t>(selects.size() - 1);
        c.content = NO_NODE;
        c.in_option = c.in_datalist = c.in_disabled_group = false;
        c.groups = 0;
      } else if (n.name == "option") {
        if (c.select != NO_NODE && !c.in_option && !c.in_datalist && c.groups <= 1) {
          SelectState& s = selects[c.select];
          const bool outside = c.content == NO_NODE;
          if (has_attr(doc, n, "selected")) {
            s.last_marked = i;
            if (outside) s.last_marked_outside = i;
          }
          if (!c.in_disabled_group && !has_attr(doc, n, "disabled")) {
            if (s.first_enabled == NO_NODE) s.first_enabled = i;
            if (outside && s.first_enabled_outside == NO_NODE) s.first_enabled_outside = i;
          }
        }
        c.in_option = c.below_option = true;
      } else if (n.name == "datalist") {
        c.in_datalist = true;
      } else if (n.name == "optgroup") {
        c.groups = static_cast<uint8_t>(std::min(c.groups + 1, 2));
        c.in_disabled_group = c.in_disabled_group || has_attr(doc, n, "disabled");
      } else if (n.name == "selectedcontent") {
        if (c.select != NO_NODE && !c.below_option && !c.below_content && !selects[c.select].multiple) {
          const auto inserted = moves.content_inserted.find(i);
          const bool moved = inserted != moves.content_inserted.end() && c.last_move > inserted->second;
          selects[c.select].contents.push_back({i, moved});
          c.content = i;
        }
        c.below_content = true;
      }
    }
    below[i] = c;
  }

  std::vector<Fill> fills;
  for (const SelectState& s : selects) {
    const uint32_t selected = s.selected();
    const bool taken_out = selected != NO_NODE && below[nodes[selected].parent->index].content != NO_NODE;
    for (const auto [content, moved] : s.contents) {
      // Without a selected option nothing is copied: a selectedcontent
      // stays as written, unless a move emptied it.
      if (selected == NO_NODE && !moved) continue;
      const uint32_t option = selected == NO_NODE ? NO_NODE : taken_out ? s.selected_outside() : selected;
      const bool keeps_own = !moved && !taken_out && nodes[selected].end <= content;
      const bool copies = option != NO_NODE && nodes[option].end > option + 1;
      if (copies || (!keeps_own && nodes[content].end > content + 1)) fills.push_back({content, option, keeps_own});
    }
  }
  std::sort(fills.begin(), fills.end(), [](const Fill& a, const Fill& b) { return a.content < b.content; });
  // A selectedcontent in the content that a fill replaces is gone with it.
  uint32_t replaced_end = 0;
  std::erase_if(fills, [&](const Fill& fill) {
    if (fill.content < replaced_end) return true;
    if (!fill.keeps_own) replaced_end = nodes[fill.content].end;
    return false;
  });
  return fills;
}

// Sets the ends of the records (from a first guess of one past each
// node) and the document's html, head and body.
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

// What a copy of a run of records costs: its records, and their
// attributes and bytes (of texts, comments and attributes), which are
// counted for every position (and one past the last) over the records
// before it.
struct CopyCosts {
  std::vector<size_t> attributes, bytes;

  explicit CopyCosts(const DocumentImpl& doc) {
    attributes.reserve(doc.nodes.size() + 1);
    bytes.reserve(doc.nodes.size() + 1);
    size_t attribute_count = 0, byte_count = 0;
    for (const NodeRec& n : doc.nodes) {
      attributes.push_back(attribute_count);
      bytes.push_back(byte_count);
      attribute_count += n.attr_count;
      byte_count += n.data.size();
      for (const AttrRec* a = doc.attr_begin(n); a != doc.attr_end(n); ++a)
        byte_count += a->name.size() + a->value.size();
    }
    attributes.push_back(attribute_count);
    bytes.push_back(byte_count);
  }

  // Whether the records [first, last) fit in what is left of `budget`,
  // which they then take.
  bool take(uint32_t first, uint32_t last, CopyBudget& budget) const {
    const size_t nodes = last - first, attrs = attributes[last] - attributes[first], size = bytes[last] - bytes[first];
    if (nodes > budget.nodes || attrs > budget.attributes || size > budget.bytes) return false;
    budget.nodes -= nodes;
    budget.attributes -= attrs;
    budget.bytes -= size;
    return true;
  }
};

// Gives each selectedcontent the content the parse would have given it
// (see above), within `budget`. The records are built anew when one
// changes; a copy shares its original's strings and attributes.
void fill_selected_content(DocumentImpl& doc, const ParseMoves& moves, CopyBudget budget) {
  std::vector<Fill> fills = plan_fills(doc, moves);
  const std::vector<NodeRec>& old = doc.nodes;
  const CopyCosts costs(doc);
  size_t copies = 0, within = 0;
  for (; within < fills.size(); ++within) {
    const uint32_t option = fills[within].option;
    if (option == NO_NODE) continue;
    if (!costs.take(option + 1, old[option].end, budget)) break;
    copies += old[option].end - option - 1;
  }
  fills.resize(within);
  if (fills.empty()) return;

  std::vector<NodeRec> nodes;
  nodes.reserve(old.size() + copies);  // never moves: the records point at each other
  std::vector<NodeRec*> last_child(old.size() + copies, nullptr);
  auto emit = [&](const NodeRec& from, NodeRec* parent) {
    NodeRec& r = nodes.emplace_back(from);
    r.index = static_cast<uint32_t>(nodes.size() - 1);
    r.end = r.index + 1;
    r.first_child = r.next_sibling = nullptr;
    append_child(parent, &r, last_child);
    return &r;
  };
  // The records from `first` to `last` (whole subtrees, in document
  // order) below `parent`, each with the new record of its parent.
  std::vector<std::pair<uint32_t, NodeRec*>> open;  // an old record's end, its new record
  auto copy_below = [&](uint32_t first, uint32_t last, NodeRec* parent) {
    open.clear();
    for (uint32_t i = first; i < last; ++i) {
      while (!open.empty() && open.back().first <= i) open.pop_back();
      NodeRec* r = emit(old[i], open.empty() ? parent : open.back().second);
      if (old[i].end > i + 1) open.emplace_back(old[i].end, r);
    }
  };

  std::vector<std::pair<uint32_t, NodeRec*>> page_open;
  page_open.emplace_back(old[0].end, emit(old[0], nullptr));
  size_t next = 0;
  for (uint32_t i = 1; i < old.size();) {
    while (page_open.back().first <= i) page_open.pop_back();
    NodeRec* r = emit(old[i], page_open.back().second);
    if (next < fills.size() && fills[next].content == i) {
      const Fill& fill = fills[next++];
      if (fill.option != NO_NODE) copy_below(fill.option + 1, old[fill.option].end, r);
      if (!fill.keeps_own) {
        i = old[i].end;
        continue;
      }
      // The selectedcontent's own first text goes on the copy's last.
      NodeRec* copied_last = last_child[r->index];
      if (copied_last != nullptr && copied_last->type == RecType::Text && i + 1 < old[i].end &&
          old[i + 1].type == RecType::Text) {
        doc.extra_strings.push_back(std::make_unique<std::string>(copied_last->data));
        doc.extra_strings.back()->append(old[i + 1].data);
        copied_last->data = *doc.extra_strings.back();
        page_open.emplace_back(old[i].end, r);
        i += 2;
        continue;
      }
    }
    if (old[i].end > i + 1) page_open.emplace_back(old[i].end, r);
    ++i;
  }
  doc.nodes.swap(nodes);
  finish_records(doc);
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
    if (has_selected_content_) fill_selected_content(doc_, parse_moves(), copy_budget_left(watch_));
  }

  // The record that a node of the parse became (the copy sets each one's
  // user data to it); none for a node that is no part of the tree.
  const NodeRec* record_of(const myhtml_tree_node_t* n) const {
    const auto p = reinterpret_cast<std::uintptr_t>(n->data);
    const auto first = reinterpret_cast<std::uintptr_t>(doc_.nodes.data());
    const auto last = reinterpret_cast<std::uintptr_t>(doc_.nodes.data() + doc_.nodes.size());
    return p >= first && p < last ? static_cast<const NodeRec*>(n->data) : nullptr;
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
