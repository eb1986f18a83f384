// Cost of a language-model review on our side: building the prompt from a
// large page, reading a reply, and a whole review against a mock service on
// 127.0.0.1 that answers at once (worker thread, HTTP client, request of
// about 50 kB, reply parsing). Prints figures only.
//
//   cmake --build build --target review_bench && build/bench/review_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "seo_analyzer/analyzers/anthropic_analyzer.h"
#include "seo_analyzer/i18n.h"
#include "support/mock_api_service.h"

namespace {

using namespace quenlow::seo_analyzer;

// A page of about 120 kB: the prompt carries its first 50 000 bytes.
std::string large_page() {
  std::string page = "<html><head><title>Green tea</title></head><body>";
  while (page.size() < 120000)
    page += "<div class=\"card\"><h2>Brewing</h2><p>Steep the leaves for two minutes at 80 °C.</p>"
            "<a href=\"/tea/green\">More</a></div>";
  return page + "</body></html>";
}

std::string markdown_reply() {
  std::string reply = "Here are my recommendations:\n\n";
  for (int i = 0; i < 20; ++i) reply += "- **Item " + std::to_string(i) + "**: add a descriptive meta tag.\n";
  return reply;
}

void BM_BuildPrompt(benchmark::State& state) {
  (void)I18n::init("en");
  const html::Document document = html::Document::parse(large_page());
  for (auto _ : state) {
    std::string prompt = build_prompt(
        ANTHROPIC_SERVICE, "https://example.com/tea",
        cut_document(document.html(), ANTHROPIC_SERVICE.document_cut));
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BM_BuildPrompt)->Unit(benchmark::kMicrosecond);

void BM_ReplyFromText(benchmark::State& state) {
  const std::string reply = markdown_reply();
  for (auto _ : state) benchmark::DoNotOptimize(reply_from_text(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ReplyFromText)->Unit(benchmark::kMicrosecond);

void BM_ReviewAgainstLoopback(benchmark::State& state) {
  (void)I18n::init("en");
  ::unsetenv("ANTHROPIC_PROMPT");
  quenlow::testing::MockApiService service;
  service.script({{200, quenlow::testing::anthropic_reply(markdown_reply())}});
  ReviewSettings settings;
  settings.base_url = service.base_url();
  auto reviewer = AnthropicAnalyzer::create("sk-bench-0123456789", settings);
  if (!reviewer) {
    state.SkipWithError(reviewer.error().text().c_str());
    return;
  }
  const html::Document document = html::Document::parse(large_page());
  for (auto _ : state) {
    auto result = reviewer->analyze_page(document, "https://example.com/tea");
    if (!result) state.SkipWithError(result.error().text().c_str());
    benchmark::DoNotOptimize(result);
  }
}
// Process CPU time: the worker thread and the mock's thread count too.
BENCHMARK(BM_ReviewAgainstLoopback)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
