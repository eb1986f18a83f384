#include "seo_analyzer/crawler/browser_crawler.h"

#include <utility>

namespace quenlow::seo_analyzer {

BrowserCrawler BrowserCrawler::create(const CrawlerConfig& config, std::optional<int> report_fd) {
  return BrowserCrawler(CrawlerState::create(config, report_fd));
}

Result<std::string> BrowserCrawler::fetch_content_from_spa(const std::string&) {
  return Error("headless browser rendering is not available in this build");
}

Status BrowserCrawler::crawl_sitemap(const std::string&) {
  return Error("sitemap crawling is not available in this build");
}

}  // namespace quenlow::seo_analyzer
