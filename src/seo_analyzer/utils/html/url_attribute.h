// Cleaning of URL attribute values (href, src) taken from a page, and the
// elements a page links with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer::html {

// The value with every backslash removed, then with all double-quote
// characters stripped from both ends (repeatedly; white space stays):
// "\"https:\\/\\/a.example\\/x\"" becomes "https://a.example/x".
std::string clean_url_attribute(std::string_view value);

// The address a link leads to: the href of an HTML or SVG a, which a click
// on it in Chromium follows. None for any other element: a click on an a
// in MathML navigates nowhere.
std::optional<std::string_view> link_address(const Node& element);

// The page's links: its HTML and SVG a elements with an address
// (link_address), in the order the page reads them. A click on an SVG a
// navigates, so a reader can follow it and a crawl does too, though
// Chromium's document.links leaves it out; an a in MathML is no link.
std::vector<Node> link_elements(const Document& document);

}  // namespace quenlow::seo_analyzer::html
