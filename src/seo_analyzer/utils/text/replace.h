// Plain substring replacement.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::text {

// The text with every non-overlapping occurrence of `from`, left to right,
// replaced by `to`. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quenlow::seo_analyzer::text
