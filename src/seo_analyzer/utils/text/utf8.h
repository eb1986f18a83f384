// UTF-8 checks and repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart, as the WHATWG decoder does).
std::string to_valid_utf8(std::string_view bytes);

// Appends one code point as UTF-8; a surrogate or a value above U+10FFFF
// is written as U+FFFD.
void append_utf8(std::string& out, std::uint32_t code_point);

// The longest prefix of at most max_bytes bytes that does not end inside a
// UTF-8 sequence: a cut that falls inside a character moves back to its start.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

}  // namespace quenlow::seo_analyzer::text
