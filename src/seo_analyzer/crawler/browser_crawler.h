// The headless-browser fetch strategy: the crawl state alone; every page is
// rendered by fetch_content_from_spa.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/crawler/web_crawler.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

class BrowserCrawler : public WebCrawler {
 public:
  // Builds the crawl state (see CrawlerState::create); the user agent is
  // not used.
  static BrowserCrawler create(const CrawlerConfig& config, std::optional<int> report_fd = std::nullopt);

  // Renders the page and returns its HTML.
  static Result<std::string> fetch_content_from_spa(const std::string& url);

  // Crawls the pages listed by a sitemap, rendering each in the browser.
  // The sitemap itself is one plain GET (30 s bound, the crawl's user
  // agent); its entries all go on the URL stack, those of a sitemap index
  // too. Any failure of that request or of reading the sitemap fails the
  // run. Then the URL-stack loop and the end of every crawl run (see
  // run_crawl_to_end).
  Status crawl_sitemap(const std::string& sitemap_url);

  // The page fetch of this crawler for the URL-stack loop.
  FetchContent fetch() const;
  // What a browser run does once its URL-stack loop has returned: the
  // closing line "Completed stack processing".
  void after_stack(CrawlerState& state);

  CrawlerState& state() { return state_; }

 private:
  explicit BrowserCrawler(CrawlerState state) : state_(std::move(state)) {}
  CrawlerState state_;
};

}  // namespace quenlow::seo_analyzer
