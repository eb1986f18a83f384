// Cleaning of URL attribute values (href, src) taken from a page, and the
// elements a page links with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer::html {

// The value with every backslash removed, then with all double-quote
// characters stripped from both ends (repeatedly; white space stays):
// "\"https:\\/\\/a.example\\/x\"" becomes "https://a.example/x".
std::string clean_url_attribute(std::string_view value);

// The page's links: its HTML a elements with an href, in the order the
// page reads them. An SVG a, or an a in MathML, is none of them, to a
// browser (document.links) or a search engine.
std::vector<Node> link_elements(const Document& document);

}  // namespace quenlow::seo_analyzer::html
