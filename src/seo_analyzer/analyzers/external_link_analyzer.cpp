/*
 * Finds the links of a page that lead to other domains and has up to ten of them checked. analyze
 * takes page_url from the page when it is unset, walks the link elements in document order and
 * keeps what resolve_external_link returns. check_external_links then turns error statuses and
 * failures into findings through the crawl's shared checker.
 */
#include "seo_analyzer/analyzers/external_link_analyzer.h"

#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/url_attribute.h"

namespace quenlow::seo_analyzer {

namespace {

// The URL's domain name without one leading "www."; "" for an IP address
// or no host.
std::string comparable_domain(const url::Url& url) {
  std::string domain = url.domain().value_or("");
  if (domain.starts_with("www.")) domain.erase(0, 4);
  return domain;
}

}  // namespace

ExternalLinkAnalyzer::ExternalLinkAnalyzer(std::optional<std::string> url, std::shared_ptr<ExternalLinkChecks> checks)
    : page_url(std::move(url)), checks_(std::move(checks)) {}

std::optional<std::string> ExternalLinkAnalyzer::resolve_external_link(const html::Node& element) {
  const auto href = html::link_address(element);
  if (!href) return std::nullopt;
  const std::string cleaned = html::clean_url_attribute(*href);
  if (!page_url) return cleaned;

  // The parsed page URL is cached by its text and parsed again only when page_url changes. The
  // reset first means a text that fails to parse leaves no stale value behind.
  if (parsed_text_ != page_url) {
    parsed_text_ = page_url;
    parsed_page_.reset();
    if (auto parsed = url::Url::parse(*page_url)) parsed_page_ = std::move(parsed.value());
  }
  // When the page URL does not parse, the link cannot be compared and counts as external.
  if (!parsed_page_) return cleaned;
  if (auto joined = parsed_page_->join(cleaned)) {
    // A joined link on the same comparable domain is internal; otherwise the resolved absolute
    // address is returned.
    if (comparable_domain(*joined) == comparable_domain(*parsed_page_)) return std::nullopt;
    return joined->href();
  }
  // Not resolvable against the page URL: the cleaned text, compared when it
  // is an absolute URL.
  auto absolute = url::Url::parse(cleaned);
  if (absolute && comparable_domain(*absolute) == comparable_domain(*parsed_page_)) return std::nullopt;
  return cleaned;
}

std::vector<WarningOutput> ExternalLinkAnalyzer::check_external_links(const std::vector<std::string>& links) {
  // Without a shared checker, one of its own is created on first use and kept for later runs.
  if (!checks_) checks_ = std::make_shared<ExternalLinkChecks>();
  std::vector<WarningOutput> findings;
  for (const std::string& link : links) {
    const LinkCheck answer = checks_->check(link);
    switch (answer.outcome) {
      case LinkCheck::Outcome::Success:
        break;
      case LinkCheck::Outcome::ErrorStatus:
        findings.push_back(i18n::create_warning("external_link.error_status", {{"url", link}}));
        break;
      case LinkCheck::Outcome::Failed:
        findings.push_back(
            i18n::create_warning("external_link.access_failed", {{"url", link}, {"error", answer.error}}));
        break;
    }
  }
  return findings;
}

Result<std::vector<WarningOutput>> ExternalLinkAnalyzer::analyze(const html::Document& document, const url::Url& url) {
  if (!page_url) page_url = url.href();
  std::vector<std::string> external;
  for (const html::Node& element : html::link_elements(document)) {
    if (auto link = resolve_external_link(element)) external.push_back(std::move(*link));
    // Only the first ones are requested; the rest need not be resolved.
    if (external.size() == MAX_EXTERNAL_LINKS_CHECKED) break;
  }
  if (external.empty()) return std::vector<WarningOutput>();
  return check_external_links(external);
}

}  // namespace quenlow::seo_analyzer
