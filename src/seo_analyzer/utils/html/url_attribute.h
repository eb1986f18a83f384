// Cleaning of URL attribute values (href, src) taken from a page.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::html {

// The value with every backslash removed, then with all double-quote
// characters stripped from both ends (repeatedly; white space stays):
// "\"https:\\/\\/a.example\\/x\"" becomes "https://a.example/x".
std::string clean_url_attribute(std::string_view value);

}  // namespace quenlow::seo_analyzer::html
