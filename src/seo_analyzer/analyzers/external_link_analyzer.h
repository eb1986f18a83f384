// Whether the links of a page that lead to other domains still answer: the
// first ten external links in document order get a HEAD request each (3 s,
// at most two redirects); a link that cannot be reached or answers with a
// status outside 200-299 is reported.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/analyzers/external_link_checks.h"

namespace quenlow::seo_analyzer {

// External links requested per page.
inline constexpr std::size_t MAX_EXTERNAL_LINKS_CHECKED = 10;

class ExternalLinkAnalyzer : public Analyzer {
 public:
  // `checks` is the crawl's shared record of answers; without one the
  // analyzer asks through its own.
  explicit ExternalLinkAnalyzer(std::optional<std::string> page_url = std::nullopt,
                                std::shared_ptr<ExternalLinkChecks> checks = nullptr);

  // Findings in link order. Never fails: a link that cannot be requested
  // is a finding.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // The link's address (html::link_address), cleaned and resolved against
  // the page URL, when it leads to another domain, or when it cannot be
  // compared (no page URL, or a link or page URL that is not absolute);
  // none otherwise. Domains are compared without a leading "www."; scheme
  // and port do not count.
  std::optional<std::string> resolve_external_link(const html::Node& element);

  // The requests for the links, one after another, and their findings.
  std::vector<WarningOutput> check_external_links(const std::vector<std::string>& links);

  std::optional<std::string> page_url;

 private:
  std::shared_ptr<ExternalLinkChecks> checks_;
  // page_url parsed, for as long as it stays the same.
  std::optional<std::string> parsed_text_;
  std::optional<url::Url> parsed_page_;
};

}  // namespace quenlow::seo_analyzer
