// The structure of the URLs a page links to. Every absolute link target
// (the address of an HTML or SVG a) is checked for its scheme, the number,
// length and characters of its path segments, upper case and trailing
// slashes in links to the page's own host, "index." file names, query
// parameters (their number, tracking parameters), its fragment and the
// lengths of the whole URL, its path and its query; a second pass matches
// the paths against well-known patterns and reports paginated links that
// skip the first page and category links nested too deeply. Relative links
// are not examined.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/analyzers/lookup_tables.h"

namespace quenlow::seo_analyzer {

// Byte limits; a value longer than its limit is reported.
struct UrlLimits {
  std::size_t total_length = 2048;
  std::size_t path_length = 1024;
  std::size_t query_length = 1024;
  std::size_t fragment_length = 256;
  std::size_t segment_length = 100;
};
inline constexpr UrlLimits URL_LIMITS{};

// Well-known path patterns (unanchored searches in the path), in this order.
struct PathPattern {
  std::string_view name;
  std::string_view expression;
};
inline constexpr std::array<PathPattern, 5> PATH_PATTERNS = {{
    {"date", R"(/\d{4}/\d{2}/\d{2}/)"},
    {"pagination", R"(/page/\d+)"},
    {"category", "/category/[^/]+"},
    {"tag", "/tag/[^/]+"},
    {"product", "/product/[^/]+"},
}};

// Characters that should not appear in a path or fragment.
inline constexpr std::string_view UNSAFE_URL_CHARS = "<>\"'{}|\\^` ";

namespace url_tables_detail {
inline constexpr std::array<std::string_view, 11> TRACKING_PARAMS = {
    "utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "fbclid",
    "gclid",      "_ga",        "msclkid",      "mc_eid",   "mc_cid"};
}  // namespace url_tables_detail

// Query parameters that only track visits (exact, case-sensitive).
inline constexpr WordTable TRACKING_PARAMS{url_tables_detail::TRACKING_PARAMS};

// One examined link.
struct URLInfo {
  std::string href;  // the attribute value as written
  std::string scheme;
  std::string host;  // "" without a host
  std::string path;  // as the URL parser writes it (percent-encoded)
  // Decoded query parameters in the order their names first appear; a
  // repeated name keeps its last value.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::optional<std::string> fragment;
  std::string extension;  // after the path's last ".", lower case; the whole path without "."
  std::vector<WarningOutput> warnings;
};

struct URLPattern {
  std::string name;
  std::string regex;
  std::vector<std::string> examples;
  std::vector<WarningOutput> warnings;
};

// One query-parameter name over all links of a page.
struct QueryParameter {
  std::string name;
  std::vector<std::string> values;  // up to five distinct values, in order of first sight
  std::vector<WarningOutput> warnings;
  bool is_tracking = false;
};

class URLAnalyzer : public Analyzer {
 public:
  URLAnalyzer() = default;

  // The findings of every examined link in link order, then those of the
  // pattern pass. Never fails; a link that is not an absolute URL is skipped.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // Examines one href value (cleaned, then parsed without a base). Fails
  // with the parser's error when it is not an absolute URL.
  Result<URLInfo> analyze_url_structure(std::string_view href);

  std::vector<URLInfo> urls;
  std::vector<URLPattern> patterns;
  std::optional<std::string> base;  // the page URL of the first run
  std::unordered_map<std::string, QueryParameter> query_params;
  std::unordered_set<std::string> found_patterns;
  std::size_t max_segments = 4;  // more non-empty path segments are reported
  bool check_case = true;
  bool check_fragment = true;
  bool check_patterns = true;

 private:
  URLInfo examine(std::string_view href, const url::Url& parsed);
  // The host text of `base` ("" when it has none), or none when `base` is
  // absent or does not parse; parsed again only when `base` changes.
  const std::optional<std::string>& base_host();
  std::vector<WarningOutput> match_patterns(const std::string& path);

  std::optional<std::string> parsed_base_;
  std::optional<std::string> base_host_;
};

}  // namespace quenlow::seo_analyzer
