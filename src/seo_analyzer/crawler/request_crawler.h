// The plain-HTTP fetch strategy: the crawl state and one HTTP client shared
// by every task of the crawl (and with it one pool of connections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/crawler/web_crawler.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/net/http_client.h"

namespace quenlow::seo_analyzer {

class RequestCrawler : public WebCrawler {
 public:
  // Builds the client (30 s request time-out, 30 s idle connections, twice
  // the concurrency limit of idle connections kept, the user agent) and
  // then the crawl state (see CrawlerState::create). `client_options` gives
  // the other client settings (tests use short time-outs); its user agent
  // and pool size are set here.
  static RequestCrawler create(const CrawlerConfig& config, std::optional<int> report_fd = std::nullopt,
                               net::HttpClientOptions client_options = {});

  // The client settings the strategy uses for a user agent and concurrency.
  static net::HttpClientOptions client_options_for(std::string user_agent, std::size_t concurrent_requests,
                                                   net::HttpClientOptions base = {});
  // A client with those settings for the crawl's user agent; one without a
  // user agent when that is no valid header value (the command line refuses
  // such values, so this is a last resort that keeps the bounded waits).
  static Result<net::HttpClient> build_client(const CrawlerConfig& config, net::HttpClientOptions base = {});

  // GETs the URL through the client, bounded to 30 s at most. A status
  // outside 200..299 ends the request without reading the body; `on_head`
  // sees the final response's headers first, and ends it there too when it
  // returns false.
  static Result<net::HttpResponse> get(const std::string& url, const net::HttpClient& client,
                                       const std::function<bool(const net::HttpResponseHead&)>& on_head = {});

  // GETs the page and returns it decoded as a browser decodes it
  // (HttpResponse::page_document): its text, the encoding it was read in,
  // and its bytes while that encoding is tentative.
  // Logs "log.ttfb_info" once the headers are in and "log.load_time_info"
  // after the body; a status outside 200..299 fails with the
  // "log.http_error" text without reading the body. A response that is no
  // HTML or XML document (net::is_html_or_xml: an image, a PDF, JSON, plain
  // text) fails with an Error::not_a_page that says what it is; when its
  // Content-Type already says so, its body is not read. Failures are not
  // logged here: the caller decides.
  static Result<net::DecodedDocument> fetch_content_with_client(std::string url,
                                                                 std::shared_ptr<const net::HttpClient> client);

  // The page fetch of this crawler for the URL-stack loop:
  // fetch_content_with_client with the crawler's client.
  FetchContent fetch() const;

  // A sitemap request: GETs the URL with the crawler's client and returns
  // the body as text (see sitemap_text). Logs "log.fetching_url" first,
  // "log.request_failed" when the request fails and "log.content_fetched"
  // with the text's length; a status outside 200..299 fails with the
  // "log.http_error" text.
  Result<std::string> fetch_url(const std::string& url) const;

  // The text of a sitemap response. A body that is a gzip file (a
  // sitemap.xml.gz is often served as it is, without Content-Encoding) is
  // decompressed first, failing once it grows past `max_bytes`; then the
  // bytes are decoded as an XML document (HttpResponse::xml_text).
  static Result<std::string> sitemap_text(net::HttpResponse response, std::size_t max_bytes);

  // Crawls the pages that the sitemap at `sitemap_url` lists, following the
  // sitemaps that a sitemap index lists (entries ending in ".xml"), each
  // read once. A start sitemap that cannot be fetched or read fails the run;
  // a child sitemap that cannot is logged and skipped. Then the URL-stack
  // loop and the end of every crawl run (see run_crawl_to_end).
  Status crawl_sitemap(const std::string& sitemap_url);

  // The closing line of a plain-HTTP run: "log.stack_complete" with the
  // number of visited URLs.
  static void log_stack_complete(CrawlerState& state);

  CrawlerState& state() { return state_; }
  const CrawlerState& state() const { return state_; }
  const std::shared_ptr<const net::HttpClient>& client() const { return client_; }

 private:
  RequestCrawler(CrawlerState state, std::shared_ptr<const net::HttpClient> client)
      : state_(std::move(state)), client_(std::move(client)) {}
  CrawlerState state_;
  std::shared_ptr<const net::HttpClient> client_;
};

}  // namespace quenlow::seo_analyzer
