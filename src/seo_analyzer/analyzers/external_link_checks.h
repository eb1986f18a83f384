// The answers to HEAD requests for the external links of one crawl. Sites
// repeat the same links (a footer, a menu) on every page: each link is
// requested once per crawl, and a page that meets a link another page is
// still asking for waits for that answer instead of asking again. Shared
// by every page of a crawl; safe to use from any number of threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "seo_analyzer/utils/net/http_client.h"

namespace quenlow::seo_analyzer {

struct LinkCheck {
  enum class Outcome {
    Success,      // a status from 200 to 299
    ErrorStatus,  // any other status, a redirect that is not followed included
    Failed,       // no answer: see `error`
  };
  Outcome outcome = Outcome::Success;
  std::string error;  // Failed: why, as the HTTP client says it

  bool operator==(const LinkCheck&) const = default;
};

struct ExternalLinkCheckOptions {
  // The whole request, redirects included.
  std::chrono::milliseconds timeout{std::chrono::seconds(3)};
  // Redirects followed; one more fails the request.
  std::size_t max_redirects = 2;
  // Links whose answers are remembered; beyond that, links are requested
  // each time they are met.
  std::size_t max_remembered = 10000;
};

class ExternalLinkChecks {
 public:
  explicit ExternalLinkChecks(ExternalLinkCheckOptions options = {});
  ExternalLinkChecks(const ExternalLinkChecks&) = delete;
  ExternalLinkChecks& operator=(const ExternalLinkChecks&) = delete;

  // Sends a HEAD request to the link, or returns the answer an earlier
  // request of this crawl for the same URL (fragments aside) got. Only
  // http and https URLs are requested: anything else, and a text that is
  // not an absolute URL, fails without touching the network.
  LinkCheck check(std::string_view link);

 private:
  LinkCheck request(const std::string& url) const;

  ExternalLinkCheckOptions options_;
  std::optional<net::HttpClient> client_;
  std::string client_error_;  // why there is no client
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_future<LinkCheck>> answers_;
};

}  // namespace quenlow::seo_analyzer
