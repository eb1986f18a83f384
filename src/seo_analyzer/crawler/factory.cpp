// Building the crawl front: the construction lines and the choice of the
// fetch strategy.
#include <utility>

#include "seo_analyzer/crawler/base.h"
#include "seo_analyzer/crawler/browser_crawler.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::unique_ptr<Crawler> Crawler::create(const CrawlerConfig& config, int report_fd) {
  return build(config, report_fd);
}

std::unique_ptr<Crawler> Crawler::create_without_output_file(const CrawlerConfig& config) {
  // Passes no descriptor, which also selects the log wording without "output file".
  return build(config, std::nullopt);
}

// Logs one configuration line, with the review switches in REVIEW_PROVIDERS order, then sets
// exactly one of browser_ or request_ according to config.spa.
std::unique_ptr<Crawler> Crawler::build(const CrawlerConfig& config, std::optional<int> report_fd) {
  // The wording separates runs with a report descriptor from runs without one in the log.
  std::string line = report_fd ? "Creating crawler with is_spa=" : "Creating crawler without output file, is_spa=";
  line += flag(config.spa);
  line += ", disable_external_links=";
  line += flag(config.disable_external_links);
  for (ReviewProvider provider : REVIEW_PROVIDERS) {
    line += ", ";
    line += review_switch_name(provider);
    line += '=';
    // Each provider's state is read from config.reviews, so the line lists every provider, enabled
    // or not.
    line += flag(config.reviews.enabled(provider));
  }
  line += ", user_agent=";
  line += config.user_agent;
  log::info_text(line);

  std::unique_ptr<Crawler> crawler(new Crawler());
  // config.spa alone decides the strategy; no other setting here affects it.
  if (config.spa) {
    log::info_text("Using BrowserCrawler");
    crawler->browser_ = std::make_unique<BrowserCrawler>(BrowserCrawler::create(config, report_fd));
  } else {
    log::info_text("Using RequestCrawler");
    crawler->request_ = std::make_unique<RequestCrawler>(RequestCrawler::create(config, report_fd));
  }
  return crawler;
}

}  // namespace quenlow::seo_analyzer
