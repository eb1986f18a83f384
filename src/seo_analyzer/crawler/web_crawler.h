// What the two fetch strategies share: the host of a URL and the reading of
// a sitemap. Both use no crawler field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

struct WebCrawler {
  // The host of a URL (see utils::extract_domain).
  static std::optional<std::string> extract_domain(std::string_view url);

  // The texts of the document's `loc` elements in document order, each
  // trimmed of Unicode white space (an empty one is kept), or the XML
  // reader's error. A sitemap index and a URL set read alike; prefixed
  // names (`image:loc`) do not match, and every text run inside one `loc`
  // element (the text on each side of a comment) is an entry of its own.
  static Result<std::vector<std::string>> parse_sitemap(std::string_view content);
};

}  // namespace quenlow::seo_analyzer
