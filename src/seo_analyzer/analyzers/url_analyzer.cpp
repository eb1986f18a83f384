/*
 * Examines the URLs a page links to. analyze parses each link address once and runs examine on
 * each link that parses as an absolute URL. It keeps those links' paths for a second pass,
 * match_patterns, which records regex matches and reports pagination and category depth. examine
 * fills a URLInfo, collects that link's findings, and merges its query parameters into the
 * analyzer-wide query_params map. Own-host checks use base_host, which caches the parsed host of
 * base and parses again only when base changes. urls, patterns, query_params and found_patterns
 * grow across runs and are not cleared here.
 */
#include "seo_analyzer/analyzers/url_analyzer.h"

#include <algorithm>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/url/percent_encoding.h"

namespace quenlow::seo_analyzer {

namespace {

// Compiled once and in PATH_PATTERNS order, so entry i here belongs to PATH_PATTERNS[i] in
// match_patterns.
const std::vector<text::Regex>& path_regexes() {
  static const std::vector<text::Regex> regexes = [] {
    std::vector<text::Regex> built;
    for (const PathPattern& pattern : PATH_PATTERNS) built.push_back(text::Regex::must(pattern.expression));
    return built;
  }();
  return regexes;
}

// The non-empty pieces of a path between "/" characters.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The <= lets the loop reach the text after the last slash. For "/a//b/" the pieces are "a" and
  // "b"; the empty pieces between adjacent slashes or after a trailing slash are dropped, and
  // start = size + 1 ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Whether the text, with its percent escapes decoded, holds an upper-case
// letter (A-Z or any Unicode upper-case letter). The hex digits of an
// escape are not letters of the URL: "/caf%C3%A9" has none, "/caf%C3%89" one.
bool has_uppercase_letter(std::string_view encoded) {
  std::string decoded;
  url::append_percent_decoded(decoded, encoded);
  // ASCII-only text needs no regex; the Unicode class is consulted only when a byte of 0x80 or
  // above appears, since only then can \p{Lu} match beyond A-Z.
  bool ascii = true;
  for (unsigned char c : decoded) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 0x80) ascii = false;
  }
  if (ascii) return false;
  static const text::Regex upper = text::Regex::must(R"(\p{Lu})");
  return upper.is_match(decoded);
}

// Query pairs in the order their names first appear; a repeated name takes
// its last value.
std::vector<std::pair<std::string, std::string>> distinct_parameters(
    std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  std::unordered_map<std::string, std::size_t> index;
  for (auto& [name, value] : pairs) {
    // The first time a name is seen, try_emplace stores its slot index; later pairs with that name
    // overwrite the value in that slot. For a=1&b=2&a=3 the result is a=3, b=2.
    auto [it, inserted] = index.try_emplace(name, out.size());
    if (inserted)
      out.emplace_back(std::move(name), std::move(value));
    else
      out[it->second].second = std::move(value);
  }
  return out;
}

}  // namespace

Result<URLInfo> URLAnalyzer::analyze_url_structure(std::string_view href) {
  // The uncleaned href is what URLInfo.href keeps; a parse error is passed back unchanged.
  auto parsed = url::Url::parse(html::clean_url_attribute(href));
  if (!parsed) return parsed.take_error();
  return examine(href, *parsed);
}

URLInfo URLAnalyzer::examine(std::string_view href, const url::Url& parsed) {
  URLInfo info;
  info.href = std::string(href);
  info.scheme = parsed.scheme();
  info.host = parsed.host().value_or("");
  info.path = parsed.path();
  info.parameters = distinct_parameters(parsed.query_pairs());
  info.fragment = parsed.fragment();
  // The extension comes from the whole path, not from its last segment: for "/v1.2/page" it is
  // "2/page".
  const std::size_t dot = info.path.rfind('.');
  info.extension = text::to_lower(dot == std::string::npos ? info.path : info.path.substr(dot + 1));
  const std::vector<std::string_view> segments = path_segments(info.path);
  // Every finding for this link goes into info.warnings; analyze copies them into the page's
  // findings.
  auto report = [&](std::string_view key, i18n::Params params = {}) {
    info.warnings.push_back(i18n::create_warning(key, params));
  };

  if (info.scheme == "http") report("url.insecure_http");

  // With the default max_segments of 4, "/a/b/c/d/e" has five segments and is reported.
  if (segments.size() > max_segments)
    report("url.too_many_segments",
           {{"count", std::to_string(segments.size())}, {"max", std::to_string(max_segments)}});

  // Unsafe characters are reported once per character and link (a page
  // merges equal findings anyway; one per occurrence would let a long link
  // produce millions).
  std::string unsafe_seen;
  auto report_unsafe = [&](std::string_view text, std::string_view key) {
    for (char c : text) {
      // unsafe_seen lasts across all segments of the link, so "/a b/c d" gives a single finding
      // for the space.
      if (UNSAFE_URL_CHARS.find(c) == std::string_view::npos || unsafe_seen.find(c) != std::string::npos) continue;
      unsafe_seen += c;
      report(key, {{"char", std::string(1, c)}});
    }
  };
  for (std::string_view segment : segments) {
    if (segment.size() > URL_LIMITS.segment_length) report("url.segment_too_long", {{"segment", std::string(segment)}});
    report_unsafe(segment, "url.unsafe_character");
  }

  // Links to the page's own host (the same host text; no host on both
  // sides counts as the same).
  const std::optional<std::string>& own = base_host();
  // When base is unset or does not parse, own is empty and none of the own-host checks run. Host
  // texts are compared exactly.
  const bool own_host = own && *own == info.host;

  if (own_host && check_case) {
    for (std::string_view segment : segments) {
      // The text after the last dot is ignored, so an upper-case extension such as .JPG is not
      // reported; a segment like ".htaccess" leaves an empty part and is skipped.
      const std::size_t last_dot = segment.rfind('.');
      const std::string_view part = last_dot == std::string_view::npos ? segment : segment.substr(0, last_dot);
      if (part.empty()) continue;
      if (has_uppercase_letter(part)) {
        report("url.contains_uppercase", {{"url", info.href}});
        // At most one upper-case finding per link.
        break;
      }
    }
  }

  // size() > 1 excludes the root "/". When the last segment holds a dot, as in "/file.html/", the
  // link is not reported.
  if (own_host && info.path.size() > 1 && info.path.ends_with('/') &&
      (segments.empty() || segments.back().find('.') == std::string_view::npos))
    report("url.trailing_slash", {{"url", info.href}});

  // This runs for any host and matches anywhere in the path, so "/reindex.html" is reported too.
  if (info.path.find("index.") != std::string::npos) report("url.contains_index");

  // The parameters are counted after repeated names are merged, so a=1&a=2 counts as one.
  if (info.parameters.size() > 5) report("url.too_many_params", {{"count", std::to_string(info.parameters.size())}});

  for (const auto& [name, value] : info.parameters) {
    // query_params spans all links and runs, so the tracking flag is worked out only once per
    // name.
    auto [it, inserted] = query_params.try_emplace(name);
    QueryParameter& parameter = it->second;
    if (inserted) {
      parameter.name = name;
      parameter.is_tracking = TRACKING_PARAMS.contains(name);
    }
    // This warning goes only to the parameter record, not to the link's findings, and is added
    // again for every long value seen.
    if (value.size() > 100) parameter.warnings.push_back(i18n::create_warning("url.param_value_too_long", {}));
    // At most five distinct values are kept per name; further new values are dropped without a
    // finding.
    if (parameter.values.size() < 5 &&
        std::find(parameter.values.begin(), parameter.values.end(), value) == parameter.values.end())
      parameter.values.push_back(value);
    // Since the parameters are already distinct, each tracking name is reported once per link.
    if (parameter.is_tracking) report("url.tracking_param", {{"name", name}});
  }

  if (check_fragment && info.fragment) {
    if (info.fragment->size() > URL_LIMITS.fragment_length)
      report("url.fragment_too_long", {{"length", std::to_string(info.fragment->size())}});
    // Fragment characters are tracked apart from path characters, so a space in both is reported
    // under both keys.
    unsafe_seen.clear();
    report_unsafe(*info.fragment, "url.fragment_unsafe_char");
  }

  if (info.href.size() > URL_LIMITS.total_length)
    report("url.total_length_exceeded", {{"length", std::to_string(info.href.size())}});

  if (info.path.size() > URL_LIMITS.path_length)
    report("url.path_length_exceeded", {{"length", std::to_string(info.path.size())}});

  std::size_t query_length = 0;
  // This is a length estimate from the decoded pairs plus two bytes each for "=" and a separator:
  // for a=1&bb=22 it is 4 + 6 = 10, against 9 bytes as written.
  for (const auto& [name, value] : info.parameters) query_length += name.size() + value.size() + 2;
  if (query_length > URL_LIMITS.query_length)
    report("url.query_length_exceeded", {{"length", std::to_string(query_length)}});

  return info;
}

const std::optional<std::string>& URLAnalyzer::base_host() {
  // Any change in base, including to or from none, triggers a new parse; a base that does not
  // parse leaves base_host_ empty.
  if (base != parsed_base_) {
    parsed_base_ = base;
    base_host_.reset();
    if (base) {
      if (auto parsed = url::Url::parse(*base)) base_host_ = parsed->host().value_or("");
    }
  }
  return base_host_;
}

std::vector<WarningOutput> URLAnalyzer::match_patterns(const std::string& path) {
  std::vector<WarningOutput> findings;
  // Each matching pattern adds its own URLPattern record, so a pattern that many links match adds
  // one record per link.
  for (std::size_t i = 0; i < PATH_PATTERNS.size(); ++i) {
    if (!path_regexes()[i].is_match(path)) continue;
    patterns.push_back(
        URLPattern{std::string(PATH_PATTERNS[i].name), std::string(PATH_PATTERNS[i].expression), {path}, {}});
    found_patterns.emplace(PATH_PATTERNS[i].name);
  }
  // Only one rule applies: a path containing /page/ is never checked for category depth.
  if (path.find("/page/") != std::string::npos) {
    // "/page/10" counts as a first page too.
    if (path.find("/page/1") == std::string::npos)
      findings.push_back(i18n::create_warning("url.pagination_missing_first", {}));
  } else if (path.find("/category/") != std::string::npos && std::count(path.begin(), path.end(), '/') > 3) {
    findings.push_back(i18n::create_warning("url.category_too_deep", {}));
  }
  return findings;
}

Result<std::vector<WarningOutput>> URLAnalyzer::analyze(const html::Document& document, const url::Url& page_url) {
  // base is set only on the first run, so later pages are compared against the first page's host.
  if (!base) base = page_url.href();

  // Each link is parsed once; the pattern pass reads the paths of the
  // links that parsed, in link order.
  std::vector<WarningOutput> findings;
  std::vector<std::string> paths;
  for (const html::Node& link : html::link_elements(document)) {
    // This takes link_address as present for every element that link_elements yields.
    const std::string_view href = *html::link_address(link);
    auto parsed = url::Url::parse(html::clean_url_attribute(href));
    // Without a base, relative links do not parse and are skipped without a finding.
    if (!parsed) continue;
    URLInfo info = examine(href, *parsed);
    findings.insert(findings.end(), info.warnings.begin(), info.warnings.end());
    // The path is copied before info is moved into urls, so the pattern pass reads only this list.
    if (check_patterns) paths.push_back(info.path);
    urls.push_back(std::move(info));
  }

  for (const std::string& path : paths) {
    auto pattern_findings = match_patterns(path);
    findings.insert(findings.end(), pattern_findings.begin(), pattern_findings.end());
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
