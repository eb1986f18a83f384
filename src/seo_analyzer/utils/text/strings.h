// Plain byte-string helpers.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// The text with every occurrence of `from` replaced by `to`, scanning left
// to right; replaced text is not scanned again. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quenlow::seo_analyzer::text
