/*
 * Checks that the crawl-state helper and RequestCrawler's static extract_domain give the same host
 * as the URL parser serialises it. That means lowercased, with no user info or port, IPv6 kept in
 * brackets, and an internationalised name in its ASCII "xn--" form. Inputs without a host give
 * nullopt from both functions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/crawler/request_crawler.h"

namespace quenlow::seo_analyzer {
namespace {

TEST(ExtractDomain, HostAsTheUrlParserSerialisesIt) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://Example.COM/a", "example.com"},
      {"http://www.example.com:8080/x?y", "www.example.com"},
      {"https://user:pw@example.com/", "example.com"},
      {"http://[::1]:9000/", "[::1]"},
      {"http://127.0.0.1:5000/", "127.0.0.1"},
      {"https://bücher.example/", "xn--bcher-kva.example"},
      {"/relative/path", std::nullopt},
      {"plain words", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"data:text/plain,hi", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"", std::nullopt},
  };
  // Each case goes to both functions so that they cannot drift apart, and streaming the input
  // names the case that fails.
  for (const auto& [url, host] : cases) {
    EXPECT_EQ(utils::extract_domain(url), host) << url;
    EXPECT_EQ(RequestCrawler::extract_domain(url), host) << url;
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
