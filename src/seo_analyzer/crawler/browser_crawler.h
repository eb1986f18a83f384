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
  // Builds the crawl state (see CrawlerState::create); the user agent is
  // not used.
  static BrowserCrawler create(const CrawlerConfig& config, std::optional<int> report_fd = std::nullopt);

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
