// Utilities of the crawl state: page file names and the host of a URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::utils {

// SipHash-1-3 with a zero 128-bit key.
std::uint64_t siphash13(std::string_view bytes);

// The stem of a page's file name in the folder formats: "http://" and
// "https://" removed wherever they stand, each of / : ? & = # % and space
// replaced by "_"; a result over 100 bytes keeps its first 90 bytes (cut
// back to a whole UTF-8 character) followed by the hexadecimal SipHash-1-3
// of the whole result and a 0xFF byte. Same URL, same name.
std::string safe_filename_from_url(std::string_view url);

// The host of an absolute URL as the URL parser serialises it (lower case,
// ASCII form, IPv6 in brackets, no port), or none for a text that is not an
// absolute URL or a URL without a host.
std::optional<std::string> extract_domain(std::string_view url);

}  // namespace quenlow::seo_analyzer::utils
