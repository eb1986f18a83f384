#include "seo_analyzer/crawler/base.h"

#include <utility>

#include "seo_analyzer/crawler/browser_crawler.h"
#include "seo_analyzer/crawler/crawl_url.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/crawler/semantic_pass.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

namespace {

// Only http and https URLs are crawled: a start URL of another scheme
// (ftp://host/) would crawl nothing and end as an empty success.
Status check_start_scheme(const std::string& start_url) {
  if (requestable_host(start_url)) return {};
  return Error("Only http and https URLs can be crawled: " + start_url);
}

}  // namespace

Crawler::~Crawler() = default;

CrawlerState& Crawler::state() { return request_ ? request_->state() : browser_->state(); }

Status Crawler::crawl(const std::string& start_url) {
  return request_ ? crawl_with_requests(start_url) : crawl_with_browser(start_url);
}

Status Crawler::crawl_sitemap(const std::string& sitemap_url) {
  return request_ ? request_->crawl_sitemap(sitemap_url) : browser_->crawl_sitemap(sitemap_url);
}

Status Crawler::crawl_with_requests(const std::string& start_url) {
  log::info_with_params("log.fetching_url", {{"url", start_url}});
  const auto host = RequestCrawler::extract_domain(start_url);
  if (!host) return Error("Invalid URL");
  if (Status s = check_start_scheme(start_url); !s) return s;
  log::info_with_params("log.extracted_domain", {{"domain", *host}});
  CrawlerState& st = state();
  st.base_domain->write([&](auto& domain) { domain = *host; });
  st.url_stack->write([&](auto& stack) { stack.push_back(start_url); });
  log::info("log.starting_stack");

  problems_->start_url = start_url;
  return run_crawl_to_end(st, request_->fetch(), problems_, RequestCrawler::log_stack_complete, "");
}

Status Crawler::crawl_with_browser(const std::string& start_url) {
  log::info_text("BrowserCrawler: Attempting to extract domain from " + start_url);
  const auto host = BrowserCrawler::extract_domain(start_url);
  if (!host) return Error("Invalid URL");
  if (Status s = check_start_scheme(start_url); !s) return s;
  log::info_text("Extracted domain: " + *host);
  // Without a browser to run nothing can be crawled: the run fails at once.
  if (Status s = browser_->check_browser(); !s) return s;
  CrawlerState& st = state();
  st.base_domain->write([&](auto& domain) { domain = *host; });
  st.url_stack->write([&](auto& stack) { stack.push_back(start_url); });

  problems_->start_url = start_url;
  return run_crawl_to_end(st, browser_->fetch(problems_), problems_,
                          [this](CrawlerState& s) { browser_->after_stack(s); }, "_browser");
}

Status run_crawl_to_end(CrawlerState& st, FetchContent fetch, std::shared_ptr<CrawlProblems> problems,
                        const std::function<void(CrawlerState&)>& closing, std::string_view semantic_suffix) {
  if (Status s = process_stack(st, std::move(fetch), problems); !s) return s;
  closing(st);
  if (st.output_type == OutputType::HtmlFolder) {
    if (Status s = st.write_html_folder_output(); !s) return s;
  }
  const Status semantic_report = run_semantic_pass(st, semantic_suffix);

  // A run whose start page could not be crawled, or whose report could not
  // be written, has failed even though the loop ended normally.
  const bool no_pages = st.pages->read([](const auto& p) { return p.empty(); });
  if (auto error = problems->start_url_error.copy(); error && no_pages) {
    return Error("Failed to crawl the start URL " + problems->start_url + ": " + error->text());
  }
  if (auto error = problems->report_write_error.copy()) {
    return Error("Failed to write the report: " + error->text());
  }
  // Pages that could not be crawled because the browser would not start
  // are missing from the report for a reason that is no fault of the site.
  if (auto error = problems->browser_start_error.copy()) return std::move(*error);
  return semantic_report;
}

}  // namespace quenlow::seo_analyzer
