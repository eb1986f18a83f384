// The end-of-crawl semantic pass, shared by every crawl run: the pages close
// to other pages and the pages of low relevance to the site, logged and
// written to the semantic report file when its path is set.
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/semantic_report.h"

namespace quenlow::seo_analyzer {

struct CrawlerState;

// Runs both calculations over the crawl's vector store with the thresholds
// of the settings and logs their outcome; `suffix` is the suffix of the log
// keys: "", "_browser", "_sitemap" or "_browser_sitemap". A calculation that
// fails is logged and leaves its list absent. Fails only when the semantic
// report was asked for and could not be serialised, created or written.
Status run_semantic_pass(CrawlerState& state, std::string_view suffix);

// The report file's text: pretty JSON, two-space indentation, no final
// line break.
Result<std::string> semantic_report_text(const SemanticReport& report);

}  // namespace quenlow::seo_analyzer
