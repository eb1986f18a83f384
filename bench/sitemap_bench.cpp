// Reading sitemaps: WebCrawler::parse_sitemap over a URL set of 50 000
// entries (the most one sitemap may list), with the usual optional elements
// and image entries, plain and with escaped ampersands in every URL.
#include <benchmark/benchmark.h>

#include <string>

#include "seo_analyzer/crawler/web_crawler.h"

using quenlow::seo_analyzer::WebCrawler;

namespace {

// Also the exact count that run expects every parse to return.
constexpr int ENTRIES = 50000;

// Locations differ by item number but share 97 category prefixes. Every fourth entry carries an
// image, 12 500 in all.
std::string urlset(bool escaped_queries) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
      "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n";
  for (int i = 0; i < ENTRIES; ++i) {
    const std::string n = std::to_string(i);
    doc += "  <url>\n    <loc>https://www.example.com/products/category-" + std::to_string(i % 97) + "/item-" + n;
    // The escaped variant puts an &amp; entity in every location, which the parser must decode.
    doc += escaped_queries ? "?colour=green&amp;size=m</loc>\n" : "</loc>\n";
    doc += "    <lastmod>2024-05-01T10:00:00+00:00</lastmod>\n    <changefreq>weekly</changefreq>\n"
           "    <priority>0.8</priority>\n";
    if (i % 4 == 0) {
      doc += "    <image:image><image:loc>https://cdn.example.com/img/" + n + ".jpg</image:loc></image:image>\n";
    }
    doc += "  </url>\n";
  }
  return doc + "</urlset>\n";
}

void run(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    auto entries = WebCrawler::parse_sitemap(doc);
    // A failed parse or a wrong count marks the benchmark as failed instead of timing bad output.
    if (!entries || entries->size() != ENTRIES) state.SkipWithError("wrong entries");
    benchmark::DoNotOptimize(entries);
  }
  // Bytes and items per iteration give throughput in document bytes and in sitemap entries.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void BM_ParseSitemap(benchmark::State& state) {
  // A static is built on the first call and reused afterward, so building the 50 000 entries stays
  // out of the timing.
  static const std::string doc = urlset(false);
  run(state, doc);
}
BENCHMARK(BM_ParseSitemap)->Unit(benchmark::kMillisecond);

void BM_ParseSitemapWithEscapedQueries(benchmark::State& state) {
  static const std::string doc = urlset(true);
  run(state, doc);
}
BENCHMARK(BM_ParseSitemapWithEscapedQueries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
