// Small byte-wise text helpers: substring tests, joining, removal.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// Whether `part` occurs in `text` (case-sensitive; the empty part always does).
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The parts in order with the separator between them.
template <class Range>
std::string join(const Range& parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += separator;
    out += part;
    first = false;
  }
  return out;
}

// The text with every occurrence of `part` removed, found from left to
// right without overlaps and in one pass: "og:og:x" without "og:" is "x".
std::string remove_all(std::string_view text, std::string_view part);

}  // namespace quenlow::seo_analyzer::text
