// UTF-8 checks and repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// True for the bytes 0x80 to 0xBF, which continue a UTF-8 sequence.
constexpr bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The largest index at or before `i` (and at most s.size()) that does not
// fall inside a UTF-8 sequence: s.substr(0, result) never cuts a character.
constexpr std::size_t floor_char_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && is_continuation_byte(s[i])) --i;
  return i;
}

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart, as the WHATWG decoder does).
std::string to_valid_utf8(std::string_view bytes);

// Appends one code point as UTF-8; a surrogate or a value above U+10FFFF
// is written as U+FFFD.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace quenlow::seo_analyzer::text
