// What a page points to: its links (internal and external to the site), and
// the addresses of its stylesheets, scripts and images, in document order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

struct ResourceData {
  std::vector<std::string> internal_links;
  std::vector<std::string> external_links;
  std::vector<std::string> stylesheets;
  std::vector<std::string> scripts;
  std::vector<std::string> images;
  url::Url base_url;  // the site's base URL (path "/")

  explicit ResourceData(url::Url base) : base_url(std::move(base)) {}

  // Appends the page's links and resource addresses. Relative references
  // are resolved against the page's own URL, or against the document's
  // <base href> when it has one. A link is internal when it has the site's
  // scheme and host (a leading "www." ignored on both sides).
  Status extract(const html::Document& document, const url::Url& page_url);

  // Internal links, then external links.
  std::vector<std::string> get_all_links() const;

  // Removes every backslash, then double quotes from both ends.
  static std::string clean_url(std::string_view url);
  // javascript:, mailto: and tel: texts unchanged; absolute http(s) URLs in
  // normalised form; anything else joined to `base`; the text itself when
  // that fails.
  static std::string normalize_url(std::string_view url, const url::Url& base);
  std::string normalize_url(std::string_view url) const { return normalize_url(url, base_url); }

  // Whether a cleaned, normalised link target belongs to the site.
  bool is_internal(std::string_view link) const;

  // The URL relative references of the document resolve against: the first
  // <base href> resolved against the page URL, else the page URL. A base
  // that cannot serve as one (no URL, data:, javascript:, an opaque path)
  // counts as absent.
  static url::Url document_base(const html::Document& document, const url::Url& page_url);

  bool operator==(const ResourceData&) const = default;
};

}  // namespace quenlow::seo_analyzer
