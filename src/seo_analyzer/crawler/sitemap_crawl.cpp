// The sitemap crawl of both fetch strategies: the page URLs that a sitemap
// lists go on the URL stack, and the run goes on as every crawl run does.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/crawler/base.h"
#include "seo_analyzer/crawler/browser_crawler.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

namespace {

// Only absolute http and https entries are followed; any other (javascript:,
// file: or ftp: URLs, relative paths, empty entries) is skipped with a
// warning.
bool is_followed(const std::string& entry) {
  if (auto parsed = url::Url::parse(entry); parsed && parsed->is_http_or_https()) return true;
  log::warn_with_params("log.sitemap_url_skipped", {{"url", entry}});
  return false;
}

// Appends the page URLs that are not visited yet at the back of the URL
// stack, in list order, and returns how many. The visited set is read and
// released before the stack is written.
std::size_t add_to_stack(CrawlerState& state, std::vector<std::string> urls) {
  state.visited_urls->read([&](const auto& visited) {
    std::erase_if(urls, [&](const std::string& url) { return visited.contains(url); });
  });
  state.url_stack->write([&](auto& stack) {
    for (std::string& url : urls) stack.push_back(std::move(url));
  });
  return urls.size();
}

// The entries of a sitemap text (decoded: no byte order mark is left). A
// text that cannot be XML at all (a gzip file that was not decompressed, a
// plain list of URLs, JSON) is an error, where parse_sitemap would read it
// as a sitemap without entries; an empty text is an empty sitemap.
Result<std::vector<std::string>> read_sitemap(std::string_view text) {
  const std::string_view content = text::trim_ascii(text, " \t\r\n");
  if (!content.empty() && content.front() != '<')
    return Error("the document is not XML (a sitemap is an XML file, plain or compressed with gzip)");
  return WebCrawler::parse_sitemap(text);
}

}  // namespace

Status RequestCrawler::crawl_sitemap(const std::string& sitemap_url) {
  log::info_with_params("log.extracting_domain", {{"url", sitemap_url}});
  const auto host = extract_domain(sitemap_url);
  if (!host) return Error(i18n::t("log.invalid_sitemap_url"));
  log::info_with_params("log.extracted_domain", {{"domain", *host}});
  state_.base_domain->write([&](auto& domain) { domain = *host; });

  // The sitemaps still to read, last in first out, and those already taken:
  // an index that lists itself, or two that list each other, are read once.
  // Child sitemaps may be on any host.
  std::vector<std::string> work{sitemap_url};
  std::unordered_set<std::string> processed;
  while (!work.empty()) {
    std::string url = std::move(work.back());
    work.pop_back();
    if (!processed.insert(url).second) continue;
    const bool is_start = processed.size() == 1;

    log::info_with_params("log.fetching_sitemap", {{"url", url}});
    auto body = fetch_url(url);
    if (!body) {
      log::error_with_params("log.sitemap_fetch_failed", {{"error", body.error().text()}});
      if (is_start) return Error("Failed to fetch the sitemap " + url + ": " + body.error().text());
      continue;
    }
    log::info_with_params("log.sitemap_fetched", {{"length", std::to_string(body->size())}});
    log::info("log.parsing_sitemap");
    auto entries = read_sitemap(*body);
    if (!entries) {
      log::error_with_params("log.sitemap_parse_failed", {{"error", entries.error().text()}});
      if (is_start) return Error("Failed to read the sitemap " + url + ": " + entries.error().text());
      continue;
    }
    log::info_with_params("log.sitemap_parsed", {{"count", std::to_string(entries->size())}});
    log::info("log.adding_urls_to_stack");

    // An entry ending in ".xml" is a further sitemap; any other is a page.
    std::vector<std::string> pages;
    for (std::string& entry : *entries) {
      if (!is_followed(entry)) continue;
      if (entry.ends_with(".xml")) {
        work.push_back(std::move(entry));
      } else {
        pages.push_back(std::move(entry));
      }
    }
    const std::size_t added = add_to_stack(state_, std::move(pages));
    log::info_with_params("log.urls_added_to_stack", {{"count", std::to_string(added)}});
  }

  log::info("log.starting_stack");
  return run_crawl_to_end(state_, fetch(), std::make_shared<CrawlProblems>(), log_stack_complete, "_sitemap");
}

Status BrowserCrawler::crawl_sitemap(const std::string& sitemap_url) {
  log::info_text("BrowserCrawler: Attempting to extract domain from " + sitemap_url);
  const auto host = extract_domain(sitemap_url);
  if (!host) return Error("Invalid sitemap URL");
  log::info_text("Extracted domain: " + *host);
  // Without a browser to run nothing can be crawled: the run fails at once.
  if (Status s = check_browser(); !s) return s;
  state_.base_domain->write([&](auto& domain) { domain = *host; });

  // The sitemap is one plain request, with the bounds and the user agent of
  // the plain-HTTP crawler.
  log::info_text("Fetching sitemap...");
  auto client = RequestCrawler::build_client(*state_.config);
  if (!client) return client.take_error();
  auto response = RequestCrawler::get(sitemap_url, *client);
  if (!response) return response.take_error();
  if (!response->head.is_success()) return Error("HTTP error: " + net::status_text(response->status()));
  auto body = RequestCrawler::sitemap_text(std::move(response).value(), client->options().max_body_bytes);
  if (!body) return body.take_error();
  log::info_text("Successfully fetched sitemap. Content length: " + std::to_string(body->size()));

  log::info_text("Parsing sitemap...");
  auto entries = read_sitemap(*body);
  if (!entries) {
    log::info_text("Failed to parse sitemap: " + entries.error().text());
    return entries.take_error();
  }
  log::info_text("Successfully parsed sitemap. Found " + std::to_string(entries->size()) + " URLs");

  // Every entry is a page here, the sitemaps of an index too.
  log::info_text("Adding URLs to stack...");
  std::vector<std::string> pages;
  for (std::string& entry : *entries) {
    if (is_followed(entry)) pages.push_back(std::move(entry));
  }
  const std::size_t added = add_to_stack(state_, std::move(pages));
  log::info_text("Added " + std::to_string(added) + " new URLs to stack");

  auto problems = std::make_shared<CrawlProblems>();
  return run_crawl_to_end(state_, fetch(problems), problems, [this](CrawlerState& s) { after_stack(s); },
                          "_browser_sitemap");
}

}  // namespace quenlow::seo_analyzer
