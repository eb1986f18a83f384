// Fixed word tables of the metadata, structured-data and web-vitals
// analyzers. Constant data, shared read-only by every thread.
#pragma once

#include <array>
#include <span>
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

inline constexpr WordTable ESSENTIAL_META_NAMES{lookup_tables_detail::ESSENTIAL_META_NAMES};
inline constexpr WordTable DEPRECATED_SCHEMA_PROPERTIES{lookup_tables_detail::DEPRECATED_SCHEMA_PROPERTIES};
inline constexpr WordTable CRITICAL_RESOURCE_KEYWORDS{lookup_tables_detail::CRITICAL_RESOURCE_KEYWORDS};

}  // namespace quenlow::seo_analyzer
