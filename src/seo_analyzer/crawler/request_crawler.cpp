/*
 * Implements the plain-HTTP fetches of pages and sitemaps, along with the client they share.
 * create builds one const client, retrying without the user agent if needed, and hands it with the
 * crawl state to the strategy. fetch() wraps fetch_content_with_client in a closure for the
 * URL-stack loop. Page and sitemap requests both go through get, which caps the time-out and
 * decides from the response head whether the body is read at all.
 */
#include "seo_analyzer/crawler/request_crawler.h"

#include <algorithm>
#include <chrono>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/net/gzip.h"
#include "seo_analyzer/utils/net/mime_sniff.h"

namespace quenlow::seo_analyzer {

namespace {

std::string elapsed_millis(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  // Negative differences are clamped to "0" rather than printed.
  return std::to_string(ms < 0 ? 0 : ms);
}

}  // namespace

net::HttpClientOptions RequestCrawler::client_options_for(std::string user_agent, std::size_t concurrent_requests,
                                                          net::HttpClientOptions base) {
  base.user_agent = std::move(user_agent);
  // The idle pool is twice the concurrency: 8 concurrent requests keep up to 16 idle handles.
  base.max_idle_handles = concurrent_requests * 2;
  return base;
}

Result<net::HttpClient> RequestCrawler::build_client(const CrawlerConfig& config, net::HttpClientOptions base) {
  auto options = client_options_for(config.user_agent, config.concurrent_requests, std::move(base));
  auto client = net::HttpClient::create(options);
  // Any failure of the first create, not only a bad user agent, triggers the retry; the second
  // attempt's result is returned either way.
  if (client) return client;
  options.user_agent.reset();
  return net::HttpClient::create(options);
}

RequestCrawler RequestCrawler::create(const CrawlerConfig& config, std::optional<int> report_fd,
                                      net::HttpClientOptions client_options) {
  auto client = build_client(config, std::move(client_options));
  if (!client) fatal("Failed to build the HTTP client", client.error());
  // Held as a shared_ptr to const, so every task's fetch closure uses the same client and
  // connection pool.
  auto shared_client = std::make_shared<const net::HttpClient>(std::move(client).value());

  return RequestCrawler(CrawlerState::create(config, report_fd), std::move(shared_client));
}

Result<net::HttpResponse> RequestCrawler::get(const std::string& url, const net::HttpClient& client,
                                              const std::function<bool(const net::HttpResponseHead&)>& on_head) {
  net::HttpRequest request;
  request.url = url;
  // The configured time-out, capped at 30 s: 5 s stays 5 s, and 60 s becomes 30 s.
  request.timeout = std::min<std::chrono::milliseconds>(client.options().request_timeout, std::chrono::seconds(30));
  return client.send(request, [&](const net::HttpResponseHead& head) {
    // on_head runs for every final head, error statuses included; the body is read only when
    // on_head agrees and the status is 2xx.
    const bool read_body = on_head ? on_head(head) : true;
    return read_body && head.is_success();
  });
}

namespace {

// The error of a response whose status is outside 200..299.
Error http_error(const std::string& url, int status) {
  return Error(i18n::tf("log.http_error", {{"status_code", net::status_text(status)}, {"url", url}}));
}

// The MIME type essence of a response's Content-Type lines, as the Fetch
// Standard reads them; none without one that parses.
std::optional<std::string> content_type_essence(const net::HttpResponseHead& head) {
  auto type = head.mime_type();
  if (!type) return std::nullopt;
  return std::move(type->essence);
}

// What made a response no page: its type, or, when that names none, its
// content.
std::string not_a_page_reason(const net::HttpResponseHead& head, const std::optional<std::string>& essence) {
  // An engaged optional means the type alone decided, so the type is given as the reason.
  if (net::is_html_or_xml_type(essence)) return "Content-Type " + *essence;
  const std::string content = "its content does not look like either";
  const auto value = head.header("content-type");
  if (!value) return "no Content-Type, and " + content;
  // Shows the parsed essence when there is one, otherwise the raw header that did not parse.
  return "Content-Type \"" + (essence ? *essence : *value) + "\" names no type, and " + content;
}

}  // namespace

Result<net::DecodedDocument> RequestCrawler::fetch_content_with_client(std::string url,
                                                                       std::shared_ptr<const net::HttpClient> client) {
  const auto start = std::chrono::steady_clock::now();
  auto response = get(url, *client, [&](const net::HttpResponseHead& head) {
    log::info_with_params("log.ttfb_info", {{"url", url}, {"time", elapsed_millis(start, head.headers_received)}});
    // A response whose type already says it is no page is not read.
    return net::is_html_or_xml_type(content_type_essence(head)).value_or(true);
  });
  if (!response) return response.take_error();
  // A non-2xx response still comes back with its head, so the status is checked here.
  if (!response->head.is_success()) return http_error(url, response->status());
  // A type rejected early fails here too, with the reason built from its head.
  if (const auto essence = content_type_essence(response->head); !net::is_html_or_xml(essence, response->body)) {
    return Error::not_a_page("not an HTML or XML page (" + not_a_page_reason(response->head, essence) + ")");
  }
  net::DecodedDocument page = std::move(*response).page_document();
  log::info_with_params("log.load_time_info",
                        {{"url", url}, {"time", elapsed_millis(start, std::chrono::steady_clock::now())}});
  return page;
}

// Unlike fetch_content_with_client, this logs its own request failures.
Result<std::string> RequestCrawler::fetch_url(const std::string& url) const {
  log::info_with_params("log.fetching_url", {{"url", url}});
  auto response = get(url, *client_);
  if (!response) {
    log::error_with_params("log.request_failed", {{"error", response.error().text()}});
    return response.take_error();
  }
  if (!response->head.is_success()) return http_error(url, response->status());
  // The client's body limit also caps the inflated sitemap.
  auto text = sitemap_text(std::move(response).value(), client_->options().max_body_bytes);
  if (!text) return text.take_error();
  log::info_with_params("log.content_fetched", {{"length", std::to_string(text->size())}});
  return text;
}

Result<std::string> RequestCrawler::sitemap_text(net::HttpResponse response, std::size_t max_bytes) {
  // gzip is detected from the body bytes, not from the headers.
  if (net::is_gzip(response.body)) {
    auto inflated = net::gunzip(response.body, max_bytes);
    if (!inflated) return Error("the gzip-compressed sitemap cannot be read: " + inflated.error().text());
    response.body = std::move(inflated).value();
  }
  // Decoding replaces what is not text (U+FFFD), so reading the text cannot fail.
  return response.xml_text();
}

FetchContent RequestCrawler::fetch() const {
  // The closure copies the shared_ptr, keeping the client alive as long as the fetch function
  // exists.
  return [client = client_](const std::string& url) { return fetch_content_with_client(url, client); };
}

void RequestCrawler::log_stack_complete(CrawlerState& state) {
  // Only the count is taken inside read.
  const auto visited = state.visited_urls->read([](const auto& v) { return v.size(); });
  log::info_with_params("log.stack_complete", {{"count", std::to_string(visited)}});
}

}  // namespace quenlow::seo_analyzer
