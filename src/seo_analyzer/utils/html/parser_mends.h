// Where a parse parts from the parser library (MyHTML). The library's
// tokenizer and tree builder predate parts of today's HTML Standard, and on
// some markup they cost more than a page's size allows. What can be mended
// from outside the library is mended in parser_mends.cpp, each piece with
// the rule it mends; what cannot (the tree builder's rules for select, the
// growth of its strings) is patched in the library's source, in
// third_party/modest/patches/. Only the document's own files use this
// header (and the tests and benches that look into a parse).
#pragma once

#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tokenizer.h>
#include <myhtml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quenlow::seo_analyzer::html {

// Sets the mends that every parse of a parser shares: the tokenizer's
// handlers for the end of the page, and the insertion modes' handling of
// NULs. Once for each parser, right after it is made.
void mend_parser(myhtml_t* myhtml);

// What the mends of one parse keep while it runs: the input, the token the
// tree builder takes, and the counts of nodes inserted and copied so far.
struct ParseWatch {
  std::string_view input;
  const myhtml_token_node_t* token = nullptr;
  size_t inserted = 0;             // insertions of nodes, moves included: the parse's clock
  size_t copied_nodes = 0;         // elements made as copies of others
  size_t copied_attributes = 0;    // of those elements
  size_t copied_bytes = 0;         // of those attributes' names and values
  size_t root_tag_attributes = 0;  // on html and body start tags so far
  size_t open_elements_peak = 0;   // the most entries the stack of open elements held after a token
  // Text with NULs right after a <pre> or <listing> start tag.
  const myhtml_token_node_t* first_text_in_pre = nullptr;
  // Each selectedcontent element, with the clock when it was inserted, and
  // each element moved to another parent after the first of them, with the
  // clock when it last moved. An insertion fills a selectedcontent in a
  // select anew, a move (by the adoption agency algorithm) too: dom.cpp
  // reads these to give it what the parse would have.
  std::vector<std::pair<myhtml_tree_node_t*, size_t>> selected_contents;
  std::vector<std::pair<myhtml_tree_node_t*, size_t>> moved;
  // Each template that is a declarative shadow root, with its host (the
  // element its start tag was opened in), in the order of insertion. The
  // adoption agency algorithm may move it later; a shadow root stays with
  // its host.
  std::vector<std::pair<myhtml_tree_node_t*, myhtml_tree_node_t*>> declared_shadow_roots;
  // Their hosts.
  std::unordered_set<const myhtml_tree_node_t*> shadow_hosts;
};

// Sets the mends of one parse on its tree, before the parse: the checks
// before each token and on each inserted node. `watch` (made with the
// parse's input) must live until the parse ends.
void watch_parse(myhtml_tree_t* tree, ParseWatch& watch);

// What all the copies of a page's nodes may take: the formatting elements
// that the tree builder reopens or makes for misnested end tags, with
// their attributes, and the nodes copied into a select's selectedcontents
// (dom.cpp). It grows with the page (see "Copies that the tree builder
// makes" in parser_mends.cpp).
struct CopyBudget {
  size_t nodes = 0;
  size_t attributes = 0;
  size_t bytes = 0;  // of copied texts and comments, and of attribute names and values
};
CopyBudget copy_budget(size_t page_bytes);
// What the parse's copies have left of the page's budget, for the copies
// made after it.
CopyBudget copy_budget_left(const ParseWatch& watch);

// After the parse, for each text node before the tree is read: puts back
// what the parse set aside (see "Text beside text" in parser_mends.cpp).
void restore_text_token(myhtml_tree_node_t* node);
// Whether a restored text node's text belongs to the text node before it.
bool joins_previous_text(const myhtml_tree_node_t* node);

// The text of a raw-text element's text node (style, script, noscript,
// ...) as the HTML tokenizer reads it, when the library read it otherwise;
// none when the library's text is right.
std::optional<std::string> raw_text_from_source(myhtml_tree_node_t* node, std::string_view input);

// The library's strings, as views.
inline std::string_view node_text(myhtml_tree_node_t* n) {
  size_t len = 0;
  const char* t = myhtml_node_text(n, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

inline std::string_view attr_key(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* t = myhtml_attribute_key(a, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

inline std::string_view attr_value(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* t = myhtml_attribute_value(a, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

}  // namespace quenlow::seo_analyzer::html
