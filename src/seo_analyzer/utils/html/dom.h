// Parsed HTML documents: an HTML5 parse into a tree of nodes, read through
// small value handles, and queried with CSS selectors (see selector.h).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::html {

class Document;
class Selector;
struct DocumentImpl;

enum class NodeKind { Element, Text, Other };

// Whether a document is parsed as by a user agent that runs scripts. With
// scripting on (a browser) the content of noscript is one raw text; with it
// off (a crawler that runs no script) it is markup like any other.
enum class Scripting { Enabled, Disabled };

// A handle to a node of a Document. Valid while its Document lives (also
// after the Document is moved); cheap to copy. A default-constructed handle
// is null, and every operation on a null handle gives an empty result.
//
// As in a browser, the contents of a template element are a fragment of
// their own, no part of the page: they are not its children, no text()
// holds them and no selection finds them. Only the serializations
// (inner_html, outer_html, Document::html) write them out.
//
// A page is read as a browser shows it: a declared shadow root's content in
// its host, each slot holding the host's children assigned to it, the
// children no slot takes after the shadow root's content (shadow_roots.cpp).
// The document's metadata (its title, meta, link and base elements) is the
// document tree's alone, but for a shadow tree's links that load something
// for the page (a stylesheet, a preload); a selection of it gives it in the
// document's tree order (selector.h).
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node& o) const { return node_ == o.node_; }

  NodeKind kind() const;
  bool is_element() const { return kind() == NodeKind::Element; }
  bool is_text() const { return kind() == NodeKind::Text; }
  // An element in the HTML namespace (not one of SVG or MathML content).
  bool is_html_element() const;
  // An element in the SVG namespace.
  bool is_svg_element() const;

  // Element name in lower case ("" for non-elements).
  std::string_view name() const;
  // An attribute's value; none when absent ("" when present but empty).
  std::optional<std::string_view> attr(std::string_view name) const;
  bool has_attr(std::string_view name) const { return attr(name).has_value(); }
  // All attributes in source order.
  std::vector<std::pair<std::string_view, std::string_view>> attrs() const;

  // Text of a text node.
  std::string_view text_data() const;

  Node parent() const;  // null for the document root
  std::vector<Node> children() const;
  Node first_child() const;
  Node next_sibling() const;

  // All text below this node, joined in document order, not trimmed. As in
  // a browser's textContent, the text of script and style elements counts
  // and a template's contents do not.
  // Costs the length of the text, however many elements lie below.
  std::string text() const;
  // text() without Unicode white space at either end; when that is longer
  // than `max_bytes`, its first `max_bytes` bytes (never half a character)
  // trimmed again. A view into the document, valid while it lives. The
  // first call reads the document's text once; after that each costs a
  // few steps and no copy, however long the text, the white space left
  // out or the nesting: the texts of elements nested hundreds deep around
  // one long text cost no more than a flat page.
  std::string_view trimmed_text(std::size_t max_bytes = std::string_view::npos) const;
  // The serialized children (for script and style: their raw text).
  std::string inner_html() const;
  // The serialized node itself.
  std::string outer_html() const;

  // Elements below this node (never the node itself) matching the selector,
  // each once, in document order.
  std::vector<Node> select(const Selector& selector) const;
  // The first of them (null when none); stops at the first match.
  Node select_first(const Selector& selector) const;
  bool matches(const Selector& selector) const;

 private:
  friend class Document;
  friend struct DocumentImpl;
  friend class Selector;
  Node(const Document* doc, void* node) : doc_(doc), node_(node) {}
  const Document* doc_ = nullptr;
  void* node_ = nullptr;
};

class Document {
 public:
  // Parses a whole HTML document (never fails: HTML5 parsing recovers from
  // any input). Reuses a parser kept per thread. Elements nested more than
  // 512 deep are attached as siblings at that depth, as in a browser.
  static Document parse(std::string_view html, Scripting scripting = Scripting::Enabled);
  // Parses a fragment as the body of a document (scripting on).
  static Document parse_fragment(std::string_view html);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document node.
  Node root() const;
  // The <html>, <head> and <body> elements (null when missing).
  Node document_element() const;
  Node head() const;
  Node body() const;

  // All matching elements in document order.
  std::vector<Node> select(const Selector& selector) const;
  // The first of them (null when none); stops at the first match.
  Node select_first(const Selector& selector) const;
  // The re-serialized document.
  std::string html() const;

 private:
  Document();
  friend class Node;
  friend struct DocumentImpl;
  std::unique_ptr<DocumentImpl> impl_;
};

// Walks the nodes below `root` in document order without recursion, so
// that any nesting depth is safe. `enter(node)` is called first for every
// node reached; when it returns true the node's children are walked and
// `leave(node)` is called after them (also for a node without children);
// when it returns false the node's subtree is skipped and `leave` is not
// called for it.
template <class Enter, class Leave>
void walk(const Node& root, Enter&& enter, Leave&& leave) {
  Node n = root.first_child();
  while (n) {
    if (enter(n)) {
      if (Node child = n.first_child()) {
        n = child;
        continue;
      }
      leave(n);
    }
    while (true) {
      if (Node next = n.next_sibling()) {
        n = next;
        break;
      }
      n = n.parent();
      if (!n || n == root) {
        n = Node();
        break;
      }
      leave(n);
    }
  }
}

}  // namespace quenlow::seo_analyzer::html
