/*
 * Sends HEAD requests for external links through one HTTP client built at construction, and shares
 * the answers across a crawl. check normalizes the link, then either waits on an earlier request
 * for the same URL or registers its own under a mutex before asking.
 */
#include "seo_analyzer/analyzers/external_link_checks.h"

#include <utility>

#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

// The same timeout bounds both connecting and the whole request. If the client cannot be built,
// its error text is kept and every later check fails with it.
ExternalLinkChecks::ExternalLinkChecks(ExternalLinkCheckOptions options) : options_(options) {
  net::HttpClientOptions client_options;
  client_options.request_timeout = options_.timeout;
  client_options.connect_timeout = options_.timeout;
  client_options.max_redirects = options_.max_redirects;
  auto client = net::HttpClient::create(std::move(client_options));
  if (client)
    client_.emplace(std::move(client.value()));
  else
    client_error_ = client.error().text();
}

LinkCheck ExternalLinkChecks::request(const std::string& url) const {
  if (!client_) return {LinkCheck::Outcome::Failed, client_error_};
  auto response = client_->head(url);
  if (!response) return {LinkCheck::Outcome::Failed, response.error().text()};
  // Any answer outside the success range, including an unfollowed redirect, is an error status
  // rather than a failure.
  if (response->head.is_success()) return {LinkCheck::Outcome::Success, {}};
  return {LinkCheck::Outcome::ErrorStatus, {}};
}

LinkCheck ExternalLinkChecks::check(std::string_view link) {
  auto parsed = url::Url::parse(link);
  if (!parsed) return {LinkCheck::Outcome::Failed, "not an absolute URL: " + parsed.error().text()};
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https")
    return {LinkCheck::Outcome::Failed,
            "URL scheme \"" + scheme + "\" is not requested: only http and https links are checked"};
  // The server never sees the fragment.
  parsed->set_fragment(std::nullopt);
  const std::string& url = parsed->href();

  // Coalescing: the first caller for a URL stores its future under the lock and makes the request;
  // a caller that finds an entry waits on it. Once the table holds max_remembered entries, new
  // URLs get no entry and are requested every time.
  std::promise<LinkCheck> promise;
  std::shared_future<LinkCheck> earlier;
  bool remembered = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(url); it != answers_.end()) {
      earlier = it->second;
    } else if (answers_.size() < options_.max_remembered) {
      answers_.emplace(url, promise.get_future().share());
      remembered = true;
    }
  }
  // Another page's request for the same URL ends within its own bound.
  if (earlier.valid()) return earlier.get();
  LinkCheck answer = request(url);
  // The value is set only when a future was stored, so callers waiting on that future are released
  // with this answer.
  if (remembered) promise.set_value(answer);
  return answer;
}

}  // namespace quenlow::seo_analyzer
