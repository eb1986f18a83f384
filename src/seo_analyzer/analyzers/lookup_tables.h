// Fixed word tables of the metadata, structured-data and web-vitals
// analyzers. Constant data, shared read-only by every thread.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer {

class WordTable {
 public:
  constexpr explicit WordTable(std::span<const std::string_view> members) : members_(members) {}

  // Exact, case-sensitive membership.
  bool contains(std::string_view text) const;
  // Whether any member occurs in the text as a case-sensitive substring.
  bool occurs_in(std::string_view text) const;

  std::size_t size() const { return members_.size(); }
  // Members in the order listed below.
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }

 private:
  std::span<const std::string_view> members_;
};

namespace lookup_tables_detail {
inline constexpr std::array<std::string_view, 5> kEssentialMetaNames = {"description", "viewport", "robots", "author",
                                                                       "canonical"};
inline constexpr std::array<std::string_view, 5> kDeprecatedSchemaProperties = {
    "map", "newCondition", "usedCondition", "refundType", "billingIncrement"};
inline constexpr std::array<std::string_view, 7> kCriticalResourceKeywords = {
    "header", "hero", "banner", "navigation", "main-content", "above-fold", "critical"};
}  // namespace lookup_tables_detail

// One row of a table from a type name to its property names, in checking
// order. The tables themselves live with the analyzer that checks them.
struct TypeProperties {
  std::string_view type;
  std::initializer_list<std::string_view> properties;
};

// The row of the type (exact, case-sensitive), or null.
const TypeProperties* find_type(std::span<const TypeProperties> table, std::string_view type);

// Calls missing(property) for each property of the type's row, in row
// order, that `present` (a map or set keyed by std::string) lacks.
template <class Present, class Missing>
void for_each_missing(std::span<const TypeProperties> table, std::string_view type, const Present& present,
                      Missing missing) {
  if (const TypeProperties* row = find_type(table, type))
    for (std::string_view property : row->properties)
      if (!present.contains(std::string(property))) missing(property);
}

inline constexpr WordTable ESSENTIAL_META_NAMES{lookup_tables_detail::kEssentialMetaNames};
inline constexpr WordTable DEPRECATED_SCHEMA_PROPERTIES{lookup_tables_detail::kDeprecatedSchemaProperties};
inline constexpr WordTable CRITICAL_RESOURCE_KEYWORDS{lookup_tables_detail::kCriticalResourceKeywords};

}  // namespace quenlow::seo_analyzer
