// Fixed word tables of the metadata, structured-data and web-vitals
// analyzers. Constant data, shared read-only by every thread.
#pragma once

#include <array>
#include <cstddef>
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
inline constexpr std::array<std::string_view, 5> ESSENTIAL_META_NAMES = {"description", "viewport", "robots", "author",
                                                                       "canonical"};
inline constexpr std::array<std::string_view, 5> DEPRECATED_SCHEMA_PROPERTIES = {
    "map", "newCondition", "usedCondition", "refundType", "billingIncrement"};
inline constexpr std::array<std::string_view, 7> CRITICAL_RESOURCE_KEYWORDS = {
    "header", "hero", "banner", "navigation", "main-content", "above-fold", "critical"};
}  // namespace lookup_tables_detail

// The deepest nesting of arrays and objects read from a JSON-LD script; a
// deeper script is invalid JSON-LD.
inline constexpr std::size_t JSON_LD_MAX_DEPTH = 256;

// One row of a table from a type name to its property names, in checking
// order. The tables themselves live with the analyzer that checks them.
struct TypeProperties {
  std::string_view type;
  std::initializer_list<std::string_view> properties;
};

// The type name of a microdata or RDFa type text, as the tables name it:
// the part after the last "/" (the whole text when it has none, empty when
// it ends with "/").
std::string_view schema_type_name(std::string_view type_text);

// The row of the type (exact, case-sensitive), or null.
const TypeProperties* find_type(std::span<const TypeProperties> table, std::string_view type);

// Calls missing(property) for each property of the type's row, in row
// order, for which has(property) is false.
template <class Has, class Missing>
void for_each_missing(std::span<const TypeProperties> table, std::string_view type, Has has, Missing missing) {
  if (const TypeProperties* row = find_type(table, type))
    for (std::string_view property : row->properties)
      if (!has(property)) missing(property);
}

// The `has` of for_each_missing for a map or set keyed by std::string.
template <class Map>
auto has_key(const Map& map) {
  return [&map](std::string_view property) { return map.contains(std::string(property)); };
}

inline constexpr WordTable ESSENTIAL_META_NAMES{lookup_tables_detail::ESSENTIAL_META_NAMES};
inline constexpr WordTable DEPRECATED_SCHEMA_PROPERTIES{lookup_tables_detail::DEPRECATED_SCHEMA_PROPERTIES};
inline constexpr WordTable CRITICAL_RESOURCE_KEYWORDS{lookup_tables_detail::CRITICAL_RESOURCE_KEYWORDS};

}  // namespace quenlow::seo_analyzer
