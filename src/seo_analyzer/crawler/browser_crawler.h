// The headless-browser fetch strategy: the crawl state and the crawl's one
// browser. Every page is rendered by fetch_content_from_spa in a fresh
// browser context of that browser (see spa_renderer.h), started on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/crawler/web_crawler.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/spa_renderer.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

class BrowserCrawler : public WebCrawler {
 public:
  // Builds the crawl state (see CrawlerState::create); the user agent is
  // not used. `renderer_options` sets the browser and the waits of a
  // rendering (tests shorten them).
  static BrowserCrawler create(const CrawlerConfig& config, std::optional<int> report_fd = std::nullopt,
                               SPARendererOptions renderer_options = {});

  // Starts the crawl's browser (see SharedBrowser::get), so that a run whose
  // browser cannot be found, exits at once or never answers ends before it
  // crawls anything. The browser then serves the crawl's first pages.
  Status check_browser() const;

  // Renders one URL in the crawl's browser and returns the rendering
  // wrapper (utils::build_rendering_wrapper: time to first byte, total load
  // time, HTML), or the rendering's error. Safe to call from many threads.
  Result<std::string> fetch_content_from_spa(std::string url) const;
  // The same as a fetch operation for the URL-stack loop; it keeps the
  // browser alive for as long as it is held. A page for which the browser
  // cannot be started is logged, and the first such error is kept in
  // `problems` (when given), which then fails the run (run_crawl_to_end).
  FetchContent fetch(std::shared_ptr<CrawlProblems> problems = nullptr) const;

  // Ends the browser (process group and profile folder); a later fetch
  // starts a new one.
  void close_browser();

  // Crawls the pages listed by a sitemap, rendering each in the browser.
  // The sitemap itself is one plain GET (30 s bound, the crawl's user
  // agent); its entries all go on the URL stack, those of a sitemap index
  // too. A browser that cannot be started, and any failure of that request
  // or of reading the sitemap, fail the run. Then the URL-stack loop and the
  // end of every crawl run (see run_crawl_to_end).
  Status crawl_sitemap(const std::string& sitemap_url);

  // What a browser run does once its URL-stack loop has returned: the
  // browser ends and the closing line "Completed stack processing".
  void after_stack(CrawlerState& state);

  CrawlerState& state() { return state_; }

 private:
  BrowserCrawler(CrawlerState state, std::shared_ptr<SharedBrowser> browser)
      : state_(std::move(state)), browser_(std::move(browser)) {}
  // The rendering wrapper and the encoding the browser read the page in.
  static Result<net::DecodedDocument> render(SharedBrowser& browser, const std::string& url,
                                             CrawlProblems* problems);

  CrawlerState state_;
  std::shared_ptr<SharedBrowser> browser_;
};

}  // namespace quenlow::seo_analyzer
