// Parsing of JSON text taken from outside (pages, services) into an
// untyped value, with a cap on the nesting depth: deep input is refused
// with an error instead of exhausting memory or taking long.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::text {

inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// The value (object members in the order written; a repeated member keeps
// its first position and its last value), or an error whose text describes
// the fault: the parser's description, or that the arrays and objects are
// nested more than `max_depth` levels deep.
Result<nlohmann::ordered_json> parse_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

}  // namespace quenlow::seo_analyzer::text
