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

std::vector<Node> link_elements(const Document& document) {
  static const Selector links = Selector::must("a[href]");
  std::vector<Node> found = document.select(links);
  std::erase_if(found, [](const Node& a) { return !a.is_html_element(); });
  return found;
}

}  // namespace quenlow::seo_analyzer::html
