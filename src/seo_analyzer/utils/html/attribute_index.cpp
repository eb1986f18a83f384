#include "seo_analyzer/utils/html/attribute_index.h"

#include <algorithm>

namespace quenlow::seo_analyzer::html {

AttributeIndex::AttributeIndex(const Document& document, const Selector& selector, std::string_view attribute) {
  for (const Node& element : document.select(selector))
    if (auto value = element.attr(attribute)) by_value_[*value].push_back(element);
}

bool AttributeIndex::has_below(const Node& ancestor, std::string_view value) const {
  auto found = by_value_.find(value);
  if (found == by_value_.end()) return false;
  const std::vector<Node>& elements = found->second;
  // The descendants of a node follow it directly in document order, so the
  // first element after the ancestor is below it if any is.
  auto after =
      std::partition_point(elements.begin(), elements.end(), [&](const Node& e) { return !ancestor.precedes(e); });
  return after != elements.end() && ancestor.contains(*after);
}

}  // namespace quenlow::seo_analyzer::html
