/*
 * Looks up a built-in file by exact name with a linear scan, returning a view of its embedded
 * bytes.
 */
#include "seo_analyzer/resources.h"

namespace quenlow::seo_analyzer::resources {

std::optional<std::string_view> find(std::string_view name) {
  for (const auto& f : builtin_resources()) {
    if (name == f.name) return std::string_view(f.begin, static_cast<size_t>(f.end - f.begin));
  }
  return std::nullopt;
}

}  // namespace quenlow::seo_analyzer::resources
