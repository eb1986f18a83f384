// The page's scripts: how external scripts are loaded (async/defer, type,
// preload hints, plain HTTP, Subresource Integrity on CDNs, crossorigin),
// what inline scripts contain (size, console output, document.write, eval,
// deprecated calls), inline event-handler attributes, and scripts from
// other domains. Reads the parsed document only; fetches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

class JavaScriptAnalyzer : public Analyzer {
 public:
  static constexpr std::uint64_t DEFAULT_MAX_INLINE_SCRIPT_SIZE = 5000;

  explicit JavaScriptAnalyzer(std::uint64_t max_inline_script_size = DEFAULT_MAX_INLINE_SCRIPT_SIZE,
                              bool check_deprecated_apis = true, bool check_cross_domain_scripts = true);

  // Findings of the external scripts (grouped per script), then of the
  // inline scripts, the inline event handlers and the foreign scripts.
  // Never fails.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // The page URL of the first run; kept by later runs.
  std::optional<std::string> page_url;
  // An inline script longer than this (in bytes) is reported.
  std::uint64_t max_inline_script_size;
  bool check_deprecated_apis;
  // Whether foreign scripts are reported (the comparison always runs).
  bool check_cross_domain_scripts;
};

}  // namespace quenlow::seo_analyzer
