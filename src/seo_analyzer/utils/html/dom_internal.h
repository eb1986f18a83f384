// The tree behind html::Document, shared by the document and the selector
// engine. Not part of the public interface.
//
// After parsing, the parser's tree is copied into one flat array of node
// records in document (pre-order) order. The descendants of a node are then
// the contiguous run of records that follows it up to `end`, so subtree
// walks, text collection and selection are plain loops over an index range
// and nothing ever recurses, however deep the page is nested.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::html {

enum class RecType : uint8_t { Document, Doctype, Element, Text, Comment };
enum class Ns : uint8_t { None, Html, MathMl, Svg, XLink, Xml, XmlNs };

struct AttrRec {
  std::string_view name;  // as parsed (lower case for HTML elements), with a
                          // namespace prefix where it has one (xlink:href)
  std::string_view value;
  Ns ns = Ns::None;
};

struct NodeRec {
  RecType type = RecType::Document;
  Ns ns = Ns::Html;
  bool raw_text_parent = false;  // a text node whose parent serializes its children verbatim
  // In the contents of a template element: a document fragment of its own
  // in a browser, no part of the page. Kept in place for serialization, but
  // no walk, text or selection reaches it.
  bool inert = false;
  // In a shadow tree: below a shadow root, where its host's light children
  // slotted there are not (see shadow_roots.cpp).
  bool in_shadow_tree = false;
  // While the records are built: a template that is its parent's shadow
  // root, and an element that has one.
  bool shadow_root = false;
  bool hosts_shadow_root = false;
  uint32_t index = 0;            // position in DocumentImpl::nodes (document order)
  uint32_t end = 0;              // one past the last descendant
  uint32_t attr_begin = 0;
  uint32_t attr_count = 0;
  NodeRec* parent = nullptr;
  NodeRec* first_child = nullptr;
  NodeRec* next_sibling = nullptr;
  std::string_view name;   // element: lower-case local name; doctype: its name
  std::string_view qname;  // element: name as serialized (e.g. foreignObject)
  std::string_view data;   // text or comment data
  const struct DocumentImpl* doc = nullptr;
};

inline bool is_html_element(const NodeRec& n, std::string_view name) {
  return n.type == RecType::Element && n.ns == Ns::Html && n.name == name;
}

// Makes a record the last child of `parent` (none for the document node):
// `last_child` holds each record's last child so far, by its index.
inline void append_child(NodeRec* parent, NodeRec* r, std::vector<NodeRec*>& last_child) {
  r->parent = parent;
  if (parent == nullptr) return;
  NodeRec*& last = last_child[parent->index];
  if (last == nullptr) parent->first_child = r;
  else last->next_sibling = r;
  last = r;
}

// Adds to `nodes` (whose room must not run out: the records point at each
// other) a record like `from`, as the last child of `parent`, with no
// children yet: the step of the passes that rebuild a document's records.
inline NodeRec& append_record(std::vector<NodeRec>& nodes, const NodeRec& from, NodeRec* parent,
                              std::vector<NodeRec*>& last_child) {
  NodeRec& r = nodes.emplace_back(from);
  r.index = static_cast<uint32_t>(nodes.size() - 1);
  r.end = r.index + 1;
  r.first_child = r.next_sibling = nullptr;
  append_child(parent, &r, last_child);
  return r;
}

// Whether a list of tokens separated by ASCII white space (a class or rel
// value) holds `token`: as written, or with Fold without regard to the case
// of ASCII letters.
template <bool Fold = false>
bool contains_token(std::string_view list, std::string_view token) {
  if (token.empty()) return false;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && text::is_ascii_whitespace(list[i])) ++i;
    const size_t start = i;
    while (i < list.size() && !text::is_ascii_whitespace(list[i])) ++i;
    const std::string_view piece = list.substr(start, i - start);
    if (!piece.empty() && (Fold ? text::ascii_iequals(piece, token) : piece == token)) return true;
  }
  return false;
}

// The names of the elements that a browser takes a document's title,
// metadata, base URL and linked resources from, when they are HTML
// elements: the document's metadata. An SVG or MathML element of such a
// name (<svg><base href>, a <link> in <math>) is nothing to a browser;
// selection by the name does not find it (selector.cpp).
inline bool is_metadata_name(std::string_view name) {
  return name == "title" || name == "meta" || name == "link" || name == "base";
}

// Whether an element is the document's metadata: an HTML title, meta, link
// or base element. A selection by those names finds them in the
// document's tree order (DocumentImpl::tree_order, selector.cpp).
inline bool is_metadata(const NodeRec& n) {
  return n.type == RecType::Element && n.ns == Ns::Html && is_metadata_name(n.name);
}

// Whether selection finds an element (defined below).
inline bool is_selectable(const NodeRec& n);

struct DocumentImpl {
  std::vector<NodeRec> nodes;
  std::vector<AttrRec> attrs;
  std::unique_ptr<char[]> strings;
  std::vector<std::unique_ptr<std::string>> extra_strings;  // texts rebuilt from the source
  NodeRec* html = nullptr;
  NodeRec* head = nullptr;
  NodeRec* body = nullptr;
  // The doctype's public and system identifiers, as the page has them
  // (empty where it has none). A page has one doctype at most, and its
  // record holds only its name.
  std::string_view doctype_public_id;
  std::string_view doctype_system_id;
  // For a document whose records were put in the order a browser shows
  // them (shadow_roots.cpp), by record: its place in the document's tree
  // order, shadow trees where their templates stood (the order the parse
  // met them). Empty when the records are in tree order.
  std::vector<uint32_t> tree_order;

  // Element positions by lower-case name, in document order; built on the
  // first selection that can use it (selectors whose every alternative
  // names an element type visit only elements of those types).
  mutable std::once_flag by_name_once;
  mutable std::unordered_map<std::string_view, std::vector<uint32_t>> by_name;

  const std::unordered_map<std::string_view, std::vector<uint32_t>>& elements_by_name() const {
    std::call_once(by_name_once, [this] {
      for (const NodeRec& n : nodes)
        if (is_selectable(n)) by_name[n.name].push_back(n.index);
    });
    return by_name;
  }

  // Element positions by attribute name (ASCII lower case), in document
  // order, each element once; built on the first selection that can use
  // it (selectors whose every alternative requires an element type, an id,
  // a class or an attribute visit only the elements that have one).
  mutable std::once_flag by_attribute_once;
  mutable std::unordered_map<std::string, std::vector<uint32_t>> by_attribute;

  const std::unordered_map<std::string, std::vector<uint32_t>>& elements_by_attribute() const {
    std::call_once(by_attribute_once, [this] {
      std::string key;
      for (const NodeRec& n : nodes) {
        if (!is_selectable(n)) continue;
        for (const AttrRec* a = attr_begin(n); a != attr_end(n); ++a) {
          key.assign(a->name);
          for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
          std::vector<uint32_t>& positions = by_attribute[key];
          if (positions.empty() || positions.back() != n.index) positions.push_back(n.index);
        }
      }
    });
    return by_attribute;
  }

  // All text of the document in document order, and for every position in
  // `nodes` (and one past the last) the length of the text before it: the
  // text below a node is then one piece of it, found without a walk of the
  // node's subtree. Built on the first request for the text of a large
  // subtree.
  struct TextIndex {
    std::string text;
    std::vector<size_t> starts;
  };
  mutable std::once_flag text_index_once;
  mutable TextIndex text_index_;

  const TextIndex& text_index() const {
    std::call_once(text_index_once, [this] {
      size_t size = 0;
      for (const NodeRec& n : nodes)
        if (n.type == RecType::Text && !n.inert) size += n.data.size();
      text_index_.text.reserve(size);
      text_index_.starts.reserve(nodes.size() + 1);
      for (const NodeRec& n : nodes) {
        text_index_.starts.push_back(text_index_.text.size());
        if (n.type == RecType::Text && !n.inert) text_index_.text += n.data;
      }
      text_index_.starts.push_back(text_index_.text.size());
    });
    return text_index_;
  }

  // Trims pieces of the text index's text (the texts of nodes) without
  // stepping through long white space; built on the first such trim.
  mutable std::once_flag text_trimmer_once;
  mutable std::optional<text::PieceTrimmer> text_trimmer_;

  const text::PieceTrimmer& text_trimmer() const {
    std::call_once(text_trimmer_once, [this] { text_trimmer_.emplace(text_index().text); });
    return *text_trimmer_;
  }

  // The first child that a walk reaches: none for a template element,
  // whose contents are not its children.
  static const NodeRec* first_child(const NodeRec& n) {
    return n.first_child != nullptr && n.first_child->inert && !n.inert ? nullptr : n.first_child;
  }

  static Node node(const Document* d, const NodeRec* n) { return Node(d, const_cast<NodeRec*>(n)); }
  static const NodeRec* rec(const Node& n) { return static_cast<const NodeRec*>(n.node_); }

  const AttrRec* attr_begin(const NodeRec& n) const { return attrs.data() + n.attr_begin; }
  const AttrRec* attr_end(const NodeRec& n) const { return attrs.data() + n.attr_begin + n.attr_count; }
  // An element's attribute by name, matched without regard to ASCII case
  // as browsers match HTML attribute names; null when absent.
  const AttrRec* find_attr(const NodeRec& n, std::string_view name) const {
    for (const AttrRec* a = attr_begin(n); a != attr_end(n); ++a)
      if (text::ascii_iequals(a->name, name)) return a;
    return nullptr;
  }
};

// The link types of a link element that loads something for the page: a
// browser follows such a link in a shadow tree as in the document (the
// links that describe the document, canonical, alternate or icon, it takes
// from the document's own tree alone).
inline constexpr std::string_view LINK_TYPES_THAT_LOAD[] = {"stylesheet", "preload",    "modulepreload",
                                                            "prefetch",   "preconnect", "dns-prefetch"};

inline bool loads_for_page(const DocumentImpl& doc, const NodeRec& link) {
  const AttrRec* rel = doc.find_attr(link, "rel");
  if (rel == nullptr) return false;
  for (std::string_view type : LINK_TYPES_THAT_LOAD)
    if (contains_token<true>(rel->value, type)) return true;
  return false;
}

// Whether selection finds an element. Not in a template's contents, which
// are no part of the page; and not the metadata of a shadow tree, which is
// none of the document's: a title, meta or base element, or a link that
// loads nothing for the page (a browser takes the document's title,
// metadata, base URL and the links that describe it from the document's
// own tree alone).
inline bool is_selectable(const NodeRec& n) {
  if (n.type != RecType::Element || n.inert) return false;
  if (!n.in_shadow_tree || !is_metadata(n)) return true;
  return n.name == "link" && loads_for_page(*n.doc, n);
}

// Makes a text record's data its own followed by `more`, in a string the
// document keeps.
inline void append_text(DocumentImpl& doc, NodeRec& text, std::string_view more) {
  doc.extra_strings.push_back(std::make_unique<std::string>(text.data));
  doc.extra_strings.back()->append(more);
  text.data = *doc.extra_strings.back();
}

// Sets the ends of the records (from a first guess of one past each node,
// each record's parent before it) and the document's html, head and body.
void finish_records(DocumentImpl& doc);

}  // namespace quenlow::seo_analyzer::html
