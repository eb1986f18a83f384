#include "seo_analyzer/crawler/browser_crawler.h"

#include <utility>

#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

BrowserCrawler BrowserCrawler::create(const CrawlerConfig& config, std::optional<int> report_fd) {
  return BrowserCrawler(CrawlerState::create(config, report_fd));
}

Result<std::string> BrowserCrawler::fetch_content_from_spa(const std::string&) {
  return Error("headless browser rendering is not available in this build");
}

FetchContent BrowserCrawler::fetch() const {
  return [](const std::string& url) { return fetch_content_from_spa(url); };
}

void BrowserCrawler::after_stack(CrawlerState&) { log::info_text("Completed stack processing"); }

}  // namespace quenlow::seo_analyzer
