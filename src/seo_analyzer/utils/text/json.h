// Reading JSON that comes from outside (service replies): a whole text that
// must be one JSON value with only white space around it, nested no deeper
// than a cap, so that no later walk or serialisation can run out of stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::text {

inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// The parsed value, or an error text such as "parse error at line 1,
// column 5: syntax error while parsing value - invalid literal; last read: 'nul!'"
// or "nesting deeper than 128 levels".
Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// The JSON type name used in error texts: "null", "boolean", "number",
// "string", "array" or "object".
const char* json_type_name(const nlohmann::json& value);

}  // namespace quenlow::seo_analyzer::text
