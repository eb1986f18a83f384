// The per-URL task of a crawl: one URL in, one analysed page and its links
// out. It runs on a worker thread of the URL-stack loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/types.h"
#include "seo_analyzer/utils/net/http_client.h"

namespace quenlow::seo_analyzer {

// What every task of a crawl shares: the fetch and handles of the crawl state.
struct CrawlTaskContext {
  FetchContent fetch;
  std::shared_ptr<Guarded<std::optional<std::string>>> base_domain;
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> content_hashes;
  PageHandles page_handles;
  OutputType output_type = OutputType::HtmlFolder;
  // Settings of the client that makes each task's header request.
  net::HttpClientOptions header_client_options;

  static CrawlTaskContext from_state(const CrawlerState& state, FetchContent fetch);
};

using PageOutcome = CrawlOutcome<std::shared_ptr<Page>>;

// The host of an http or https URL; none for other URLs and texts that are
// not URLs (the task drops those without a request).
std::optional<std::string> requestable_host(const std::string& url);
// Whether the task of this URL will request it: an http or https URL on the
// crawl's host.
bool is_requested(const std::string& url, const std::optional<std::string>& base_domain);

// Crawls one URL: host check, header request, fetch, duplicate check by the
// SHA-1 of the content, page analysis, and the page's text for the single
// report file. A URL of another host, a repeated body or a failed analysis
// give the URL with no links and no page; a failed request gives an error
// (a failed header request is logged here, "log.warn.head_request_failed"),
// and so does a response that is no page (Error::Kind::NotAPage, logged
// here as "Skipping <url>: ...").
Result<PageOutcome> crawl_url(const std::string& url, const CrawlTaskContext& context);

// True when every byte is visible ASCII (0x20..0x7E) or a horizontal tab.
bool is_visible_ascii(std::string_view text);

}  // namespace quenlow::seo_analyzer
