#include "seo_analyzer/utils/html/url_attribute.h"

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

}  // namespace quenlow::seo_analyzer::html
