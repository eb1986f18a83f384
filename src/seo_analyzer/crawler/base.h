// The crawl front: one crawler per run, fetching pages by plain HTTP or
// through a headless browser, chosen by the single-page-application switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

struct CrawlerState;
class RequestCrawler;
class BrowserCrawler;

class Crawler {
 public:
  // For the single-file formats: report_fd is the report file the run driver
  // created (the crawl state keeps its own duplicate; the caller may close it).
  static std::unique_ptr<Crawler> create(const CrawlerConfig& config, int report_fd);
  // For the two folder formats: single-file output goes to memory.
  static std::unique_ptr<Crawler> create_without_output_file(const CrawlerConfig& config);
  ~Crawler();
  Crawler(const Crawler&) = delete;
  Crawler& operator=(const Crawler&) = delete;

  // Crawls from the start URL. Fails with "Invalid URL" when it has no host,
  // when it is not an http or https URL, with the loop's or the index
  // page's error, and, after the whole crawl, when the start URL itself
  // could not be crawled (or is no page) or the report file or the semantic
  // report could not be written.
  Status crawl(const std::string& start_url);
  // Crawls the pages listed by a sitemap with the held strategy (see
  // RequestCrawler::crawl_sitemap and BrowserCrawler::crawl_sitemap).
  Status crawl_sitemap(const std::string& sitemap_url);

  // The crawl state of whichever strategy the front holds.
  CrawlerState& state();
  bool is_browser() const { return browser_ != nullptr; }

 private:
  Crawler() = default;
  static std::unique_ptr<Crawler> build(const CrawlerConfig& config, std::optional<int> report_fd);
  Status crawl_with_requests(const std::string& start_url);
  Status crawl_with_browser(const std::string& start_url);

  // Exactly one of the two is set.
  std::unique_ptr<RequestCrawler> request_;
  std::unique_ptr<BrowserCrawler> browser_;
  std::shared_ptr<CrawlProblems> problems_ = std::make_shared<CrawlProblems>();
};

// The rest of every crawl run once the URL stack is seeded: the URL-stack
// loop with the strategy's fetch, the strategy's closing step (`closing`),
// the index page of the HTML-folder format and the semantic pass with the
// run's key suffix. An error of the loop or of the index page ends the run
// there. After the pass the run fails when its start page (a page crawl's
// `problems->start_url`) could not be crawled and no page was kept, when the
// report file could not be written, when the browser could not be started
// for a page, or when the semantic report could not be written.
Status run_crawl_to_end(CrawlerState& state, FetchContent fetch, std::shared_ptr<CrawlProblems> problems,
                        const std::function<void(CrawlerState&)>& closing, std::string_view semantic_suffix);

}  // namespace quenlow::seo_analyzer
