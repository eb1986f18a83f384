// Files built into the executable (message tables, help links, report
// templates, browser scripts). See cmake/embed.cmake.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quenlow::seo_analyzer::resources {

struct EmbeddedFile {
  const char* name;   // path relative to resources/, e.g. "i18n/en.json"
  const char* begin;
  const char* end;
};

// The generated table of everything under resources/.
std::span<const EmbeddedFile> builtin_resources();

// The bytes of a built-in resource, or none when there is no such file.
std::optional<std::string_view> find(std::string_view name);

}  // namespace quenlow::seo_analyzer::resources
