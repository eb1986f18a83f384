// The plain-HTTP fetch strategy: the crawl state and one HTTP client shared
// by every task of the crawl (and with it one pool of connections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/net/http_client.h"

namespace quenlow::seo_analyzer {

class RequestCrawler {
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

  // GETs the page and returns its body as text (decoded by its charset).
  // Logs "log.ttfb_info" once the headers are in and "log.load_time_info"
  // after the body; a status outside 200..299 fails with the
  // "log.http_error" text without reading the body. Failures are not
  // logged here: the caller decides.
  static Result<std::string> fetch_content_with_client(std::string url,
                                                       std::shared_ptr<const net::HttpClient> client);

  // The host of a URL (see utils::extract_domain).
  static std::optional<std::string> extract_domain(std::string_view url) { return utils::extract_domain(url); }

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
