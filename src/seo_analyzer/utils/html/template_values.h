// Builders for the values templates are rendered with (template_engine.h).
// Objects take their members by assignment, which moves:
//   TemplateValues v = object_value();  v["name"] = TemplateValues(text);
// Lists are built whole from a vector (text_list, value_list).
#pragma once

#include <kainjow/mustache.hpp>

#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/utils/html/template_engine.h"

namespace quenlow::seo_analyzer::html {

inline TemplateValues object_value() { return TemplateValues(TemplateValues::type::object); }

// The text, or false (nothing shown, section skipped) when there is none.
inline TemplateValues optional_text(const std::optional<std::string>& value) {
  return value ? TemplateValues(*value) : TemplateValues(false);
}

// Lists are built in a vector of the final size and copied once: a value's
// move is not noexcept, so a growing vector (or push_back on a list value)
// would copy every element again on each reallocation.
inline TemplateValues text_list(const std::vector<std::string>& items) {
  kainjow::mustache::list out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return TemplateValues(out);
}

// A list of the items' own values (their to_values()).
template <class T>
TemplateValues value_list(const std::vector<T>& items) {
  kainjow::mustache::list out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item.to_values());
  return TemplateValues(out);
}

}  // namespace quenlow::seo_analyzer::html
