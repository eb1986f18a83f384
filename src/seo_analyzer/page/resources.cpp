/*
 * Sorts a parsed page's anchors into internal and external links and gathers the addresses of its
 * stylesheets, scripts and images. extract first picks the base that relative references resolve
 * against with document_base, then passes each raw attribute through clean_url and normalize_url,
 * and classifies each anchor with is_internal against the site's base URL. Results are appended to
 * the vectors in document order, so a second extract call on the same record lists everything
 * twice.
 */
#include "seo_analyzer/page/resources.h"

#include <optional>

#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

std::string without_www(std::string host) {
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

}  // namespace

std::string ResourceData::clean_url(std::string_view url) {
  return html::clean_url_attribute(url);
}

std::string ResourceData::normalize_url(std::string_view url, const url::Url& base) {
  // The prefix checks are case-sensitive, so "JavaScript:x" is not kept verbatim but goes on to
  // the URL parsing below.
  if (url.starts_with("javascript:") || url.starts_with("mailto:") || url.starts_with("tel:"))
    return std::string(url);
  if (auto absolute = url::Url::parse(url); absolute && (absolute->scheme() == "http" || absolute->scheme() == "https"))
    return absolute->href();
  if (auto joined = url::Url::parse(url, base)) return joined->href();
  return std::string(url);
}

bool ResourceData::is_internal(std::string_view link) const {
  auto parsed = url::Url::parse(link);
  // Text that does not parse as an absolute URL, such as a relative reference whose join failed,
  // counts as internal unless it contains "://".
  if (!parsed) return link.find("://") == std::string_view::npos;
  // Scheme and host must both match, so an http link on an https site is external, and so is any
  // mailto: or javascript: link.
  return parsed->scheme() == base_url.scheme() &&
         without_www(parsed->host().value_or("")) == without_www(base_url.host().value_or(""));
}

url::Url ResourceData::document_base(const html::Document& document, const url::Url& page_url) {
  static const html::Selector base_selector = html::Selector::must("base[href]");
  const auto bases = document.select(base_selector);
  if (bases.empty()) return page_url;
  // Only the first <base href> counts. One that does not parse, or that no
  // relative reference could be resolved against (data:, javascript:, an
  // opaque path like mailto:), leaves the page URL as the base, as browsers do.
  auto resolved = url::Url::parse(clean_url(*bases.front().attr("href")), page_url);
  if (!resolved || resolved->scheme() == "data" || resolved->scheme() == "javascript" || resolved->has_opaque_path())
    return page_url;
  return std::move(*resolved);
}

Status ResourceData::extract(const html::Document& document, const url::Url& page_url) {
  static const html::Selector sheets = html::Selector::must("link[rel='stylesheet'][href]");
  static const html::Selector script_sources = html::Selector::must("script[src]");
  static const html::Selector image_sources = html::Selector::must("img[src]");

  const url::Url base = document_base(document, page_url);
  // A missing attribute becomes "", which normalize_url joins to the base itself; an anchor
  // without an address therefore lists the page (or <base>) URL, and so does a script whose src is
  // empty, unlike stylesheets below.
  auto address = [&](std::optional<std::string_view> value) {
    return normalize_url(clean_url(value.value_or("")), base);
  };

  for (const auto& a : html::link_elements(document)) {
    std::string link = address(html::link_address(a));
    (is_internal(link) ? internal_links : external_links).push_back(std::move(link));
  }
  // A browser fetches nothing for an empty address (white space aside), so
  // such a link lists nothing rather than the page's own URL.
  for (const auto& link : document.select(sheets)) {
    const std::string href = clean_url(link.attr("href").value_or(""));
    if (!text::trim_ascii(href).empty()) stylesheets.push_back(normalize_url(href, base));
  }
  for (const auto& script : document.select(script_sources)) scripts.push_back(address(script.attr("src")));
  for (const auto& img : document.select(image_sources)) images.push_back(address(img.attr("src")));
  // Never fails; the Status return only gives it the same shape as the other extraction steps.
  return {};
}

// Order is fixed: every internal link comes before any external one, each group kept in document
// order.
std::vector<std::string> ResourceData::get_all_links() const {
  std::vector<std::string> all;
  all.reserve(internal_links.size() + external_links.size());
  all.insert(all.end(), internal_links.begin(), internal_links.end());
  all.insert(all.end(), external_links.begin(), external_links.end());
  return all;
}

}  // namespace quenlow::seo_analyzer
