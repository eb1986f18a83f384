// URL parsing and joining as the crawler does it for every link of a page.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "seo_analyzer/utils/url/url.h"

using quenlow::seo_analyzer::url::Url;

namespace {

// One link of each common kind: root, relative, parent, fragment, query only, absolute,
// protocol-relative and mailto.
const std::vector<std::string> LINKS = {
    "/", "/about/team", "../products/item-42.html?ref=nav", "#top", "?page=3&sort=asc",
    "https://cdn.example.net/assets/app.min.js?v=1a2b3c", "//static.example.com/img/logo.png",
    "contact.html", "mailto:info@example.com", "https://www.example.com/blog/2024/05/a-long-article-title/",
};

void BM_ParseAbsolute(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://www.example.com/blog/2024/05/a-long-article-title/?utm_source=x#comments");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseAbsolute);

void BM_JoinLinksOfAPage(benchmark::State& state) {
  // Dereferencing assumes this base always parses; it is parsed once, outside the timed loop.
  const Url base = *Url::parse("https://www.example.com/shop/category/page.html");
  for (auto _ : state) {
    for (const auto& link : LINKS) {
      // A failed join is kept like a success, so links that cannot be joined still cost their
      // attempt.
      auto url = base.join(link);
      benchmark::DoNotOptimize(url);
    }
  }
  // Counting every link as an item makes the reported rate per link rather than per page.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LINKS.size()));
}
BENCHMARK(BM_JoinLinksOfAPage);

void BM_ParseInternationalHost(benchmark::State& state) {
  for (auto _ : state) {
    // A non-ASCII host and path, unlike the plain ASCII of the other cases.
    auto url = Url::parse("https://bücher.example.de/straße");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalHost);

void BM_QueryPairs(benchmark::State& state) {
  // Parsed once, so only query_pairs is timed; the query mixes percent escapes, '+' and several
  // pairs.
  const Url url = *Url::parse("https://h/search?q=caf%C3%A9+au+lait&page=2&sort=price&lang=fr");
  for (auto _ : state) benchmark::DoNotOptimize(url.query_pairs());
}
BENCHMARK(BM_QueryPairs);

}  // namespace

BENCHMARK_MAIN();
