/*
 * Strips backslashes and surrounding double quotes from URL attribute values, and picks out link
 * elements: link_elements selects every a and keeps only those that link_address gives an href
 * for.
 */
#include "seo_analyzer/utils/html/url_attribute.h"

#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer::html {

std::string clean_url_attribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\\') out += c;
  size_t b = 0, e = out.size();
  while (b < e && out[b] == '"') ++b;
  while (e > b && out[e - 1] == '"') --e;
  return out.substr(b, e - b);
}

std::optional<std::string_view> link_address(const Node& element) {
  if (element.name() != "a" || !(element.is_html_element() || element.is_svg_element())) return std::nullopt;
  return element.attr("href");
}

std::vector<Node> link_elements(const Document& document) {
  // Built once on the first call and reused by every later one.
  static const Selector anchors = Selector::must("a");
  std::vector<Node> found = document.select(anchors);
  std::erase_if(found, [](const Node& a) { return !link_address(a); });
  return found;
}

}  // namespace quenlow::seo_analyzer::html
