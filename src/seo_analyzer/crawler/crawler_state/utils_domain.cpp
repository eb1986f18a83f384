// Kept apart from the file-name utilities so that code using only those
// does not pull in the URL parser.
#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::utils {

std::optional<std::string> extract_domain(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  auto host = parsed->host();
  if (!host || host->empty()) return std::nullopt;
  return host;
}

}  // namespace quenlow::seo_analyzer::utils
