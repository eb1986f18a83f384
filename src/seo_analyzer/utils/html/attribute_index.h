// The elements of a document that match a selector, grouped by the exact
// value of one attribute, for asking whether a subtree holds such an
// element with a given value. Built in one pass; each question then takes
// logarithmic time, so asking it for every element of a large page stays
// linear in practice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer::html {

class AttributeIndex {
 public:
  // Elements that match the selector but lack the attribute are left out.
  AttributeIndex(const Document& document, const Selector& selector, std::string_view attribute);

  // Whether `root` itself or an element below it is one of the indexed
  // elements and has the attribute with exactly this value. False for a
  // null root.
  bool in_subtree(const Node& root, std::string_view value) const;
  // The same for the elements below `root` only, never `root` itself.
  bool below(const Node& root, std::string_view value) const;

 private:
  // Whether an indexed element with the value sits at a position in [from, to).
  bool in_range(std::uint32_t from, std::uint32_t to, std::string_view value) const;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Document positions of the indexed elements by attribute value, ascending.
  std::unordered_map<std::string, std::vector<std::uint32_t>, Hash, std::equal_to<>> positions_;
};

}  // namespace quenlow::seo_analyzer::html
