// UTF-8 checks and repair.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart, as the WHATWG decoder does).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quenlow::seo_analyzer::text
