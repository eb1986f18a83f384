// The headless-browser fetch strategy: the crawl state alone; every page is
// rendered by fetch_content_from_spa.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

class BrowserCrawler {
 public:
  static BrowserCrawler create(std::uint64_t rate_limit_ms, std::size_t concurrent_requests,
                               std::optional<int> report_fd, OutputType output_type,
                               std::optional<std::size_t> max_pages, bool disable_external_links,
                               float semantic_similarity_threshold, float semantic_relevance_threshold,
                               bool use_anthropic_analyzer, bool use_deepseek_analyzer, bool use_openai_analyzer,
                               bool use_gemini_analyzer, std::optional<std::string> semantic_report_path);

  // Renders the page and returns its HTML.
  static Result<std::string> fetch_content_from_spa(const std::string& url);

  // Crawls the pages listed by a sitemap, rendering each in the browser.
  Status crawl_sitemap(const std::string& sitemap_url);

  CrawlerState& state() { return state_; }

 private:
  explicit BrowserCrawler(CrawlerState state) : state_(std::move(state)) {}
  CrawlerState state_;
};

}  // namespace quenlow::seo_analyzer
