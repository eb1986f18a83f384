/*
 * Parses outside JSON after a bracket scan that rejects any text nested past the caller's cap, so
 * the recursive parser never sees such text. Parse failures become Error values with nlohmann's
 * tag removed. json_type_name folds the three number kinds into "number".
 */
#include "seo_analyzer/utils/text/json.h"

#include <algorithm>
#include <string>

namespace quenlow::seo_analyzer::text {

namespace {

// The deepest nesting of arrays and objects, counting brackets outside
// strings. Malformed text is left to the parser.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the character after a backslash, so an escaped quote such as \" does not end the
      // string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // For "[{}, [1]]" the depth goes 1, 2, 1, 2, 1, 0, so deepest is 2.
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        // An unmatched closer is not counted below zero and is left for the parser to report.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

// nlohmann's texts start with "[json.exception.parse_error.101] ".
std::string without_exception_tag(std::string text) {
  if (text.starts_with("[json.exception.")) {
    // Only the text after the first "] " is kept; a tag without one stays whole.
    if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
  if (nesting_depth(text) > max_depth) return Error("nesting deeper than " + std::to_string(max_depth) + " levels");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return Error(without_exception_tag(e.what()));
  }
}

const char* json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "value";
  }
}

}  // namespace quenlow::seo_analyzer::text
