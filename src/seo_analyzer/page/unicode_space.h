// Unicode White_Space handling for page analysis: trimming and splitting
// texts at any White_Space character, not only ASCII ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::seo_analyzer::page_text {

// The Unicode White_Space property.
constexpr bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point at text[i] and returns its length in bytes. An
// ill-formed byte counts as one character U+FFFD of length 1.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& cp);
// The code point that ends at text[end) (for looking backwards); 0 when empty.
std::uint32_t last_code_point(std::string_view text);

std::string_view trim(std::string_view text);
bool ends_with_white_space(std::string_view text);
// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);
// The first n code points of the text.
std::string_view take_chars(std::string_view text, std::size_t n);

}  // namespace quenlow::seo_analyzer::page_text
