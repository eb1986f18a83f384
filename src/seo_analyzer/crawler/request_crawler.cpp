#include "seo_analyzer/crawler/request_crawler.h"

#include <chrono>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

namespace {

std::string elapsed_millis(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

}  // namespace

net::HttpClientOptions RequestCrawler::client_options_for(std::string user_agent, std::size_t concurrent_requests,
                                                          net::HttpClientOptions base) {
  base.user_agent = std::move(user_agent);
  base.max_idle_handles = concurrent_requests * 2;
  return base;
}

RequestCrawler RequestCrawler::create(const CrawlerConfig& config, std::optional<int> report_fd,
                                      net::HttpClientOptions client_options) {
  auto options = client_options_for(config.user_agent, config.concurrent_requests, std::move(client_options));
  auto client = net::HttpClient::create(options);
  if (!client) {
    // The command line rejects user agents that are not valid header
    // values, so this is a last resort: the same bounded waits, without
    // the user agent.
    options.user_agent.reset();
    client = net::HttpClient::create(options);
    if (!client) fatal("Failed to build the HTTP client", client.error());
  }
  auto shared_client = std::make_shared<const net::HttpClient>(std::move(client).value());

  return RequestCrawler(CrawlerState::create(config, report_fd), std::move(shared_client));
}

Result<std::string> RequestCrawler::fetch_content_with_client(std::string url,
                                                              std::shared_ptr<const net::HttpClient> client) {
  const auto start = std::chrono::steady_clock::now();
  net::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  if (client->options().request_timeout < *request.timeout) request.timeout = client->options().request_timeout;

  auto response = client->send(request, [&](const net::HttpResponseHead& head) {
    log::info_with_params("log.ttfb_info", {{"url", url}, {"time", elapsed_millis(start, head.headers_received)}});
    return head.is_success();
  });
  if (!response) return response.take_error();
  if (!response->head.is_success()) {
    return Error(i18n::tf("log.http_error",
                          {{"status_code", net::status_text(response->status())}, {"url", url}}));
  }
  std::string text = response->text();
  log::info_with_params("log.load_time_info",
                        {{"url", url}, {"time", elapsed_millis(start, std::chrono::steady_clock::now())}});
  return text;
}

}  // namespace quenlow::seo_analyzer
