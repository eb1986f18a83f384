/*
 * Builds, for each attribute value, an ascending list of document positions of the matching
 * elements, then answers subtree questions by binary search, since a node's subtree is the
 * contiguous position range [index, end) of the pre-order records.
 */
#include "seo_analyzer/utils/html/attribute_index.h"

#include <algorithm>

#include "seo_analyzer/utils/html/dom_internal.h"

namespace quenlow::seo_analyzer::html {

AttributeIndex::AttributeIndex(const Document& document, const Selector& selector, std::string_view attribute) {
  // select() gives document order, so every list comes out sorted.
  for (const Node& element : document.select(selector)) {
    if (auto value = element.attr(attribute))
      positions_[std::string(*value)].push_back(DocumentImpl::rec(element)->index);
  }
}

bool AttributeIndex::in_subtree(const Node& root, std::string_view value) const {
  const NodeRec* r = DocumentImpl::rec(root);
  // The subtree of root is the run of positions [index, end).
  return r != nullptr && in_range(r->index, r->end, value);
}

bool AttributeIndex::below(const Node& root, std::string_view value) const {
  const NodeRec* r = DocumentImpl::rec(root);
  // `index + 1` leaves out root itself: for a root at 10 with end 15, only positions 11 to 14
  // count.
  return r != nullptr && in_range(r->index + 1, r->end, value);
}

bool AttributeIndex::in_range(std::uint32_t from, std::uint32_t to, std::string_view value) const {
  auto it = positions_.find(value);
  if (it == positions_.end()) return false;
  // Finds the first position at or after `from`; the answer is true only if it is also before
  // `to`: list [3, 12] and range [11, 15) find 12.
  auto first = std::lower_bound(it->second.begin(), it->second.end(), from);
  return first != it->second.end() && *first < to;
}

}  // namespace quenlow::seo_analyzer::html
