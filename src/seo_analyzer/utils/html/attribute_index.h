// The elements of a document that match a selector, grouped by the text of
// one of their attributes, for asking again and again whether an element
// with a given attribute text lies below some other element. Each question
// is one hash lookup and one binary search, where a walk over the other
// element's subtree would make many questions cost the number of questions
// times the size of the page.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer::html {

class AttributeIndex {
 public:
  // Elements without the attribute are left out. The index refers to the
  // document's nodes and lives no longer than the document.
  AttributeIndex(const Document& document, const Selector& selector, std::string_view attribute);

  // Whether an indexed element whose attribute text equals `value` (exact,
  // case-sensitive) is below `ancestor` (never `ancestor` itself).
  bool has_below(const Node& ancestor, std::string_view value) const;

 private:
  std::unordered_map<std::string_view, std::vector<Node>> by_value_;  // each in document order
};

}  // namespace quenlow::seo_analyzer::html
