/*
 * Linear scans over the fixed tables: exact and substring membership for word tables, the
 * type-name tail of a schema type text, and the row lookup that for_each_missing builds on.
 */
#include "seo_analyzer/analyzers/lookup_tables.h"

namespace quenlow::seo_analyzer {

bool WordTable::contains(std::string_view text) const {
  for (std::string_view member : members_)
    if (member == text) return true;
  return false;
}

bool WordTable::occurs_in(std::string_view text) const {
  for (std::string_view member : members_)
    if (text.find(member) != std::string_view::npos) return true;
  return false;
}

std::string_view schema_type_name(std::string_view type_text) {
  const std::size_t slash = type_text.rfind('/');
  return slash == std::string_view::npos ? type_text : type_text.substr(slash + 1);
}

// The returned pointer addresses a row of the caller's table, so it stays usable only as long as
// that table does.
const TypeProperties* find_type(std::span<const TypeProperties> table, std::string_view type) {
  for (const TypeProperties& row : table)
    if (row.type == type) return &row;
  return nullptr;
}

}  // namespace quenlow::seo_analyzer
