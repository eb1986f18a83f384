// Reading JSON that comes from outside (service replies): a whole text that
// must be one JSON value with only white space around it, nested no deeper
// than the caller's cap, so that no later walk or serialisation can run out
// of stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::text {

// The parsed value, or an error text such as "parse error at line 1,
// column 5: syntax error while parsing value - invalid literal; last read: 'nul!'"
// or "nesting deeper than 128 levels". Up to `max_depth` arrays and objects
// may stand inside one another; a deeper text is refused before parsing.
Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth);

// The JSON type name used in error texts: "null", "boolean", "number",
// "string", "array" or "object".
const char* json_type_name(const nlohmann::json& value);

}  // namespace quenlow::seo_analyzer::text
