// Keyword extraction throughput over real pages' text (the Python
// documentation pages installed by python3-doc): pages per second, with a
// cold embedding cache per page (worst case) and with the process-wide cache
// that a crawl of one site enjoys, and through the worker with its text
// preparation.
//   build/bench/keyword_bench   (run with OMP_WAIT_POLICY=passive, as the program is)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/model/page_text.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/normalizers.h"
#include "seo_analyzer/keyword_analyzer/worker.h"

namespace ka = quenlow::seo_analyzer::keyword_analyzer;

namespace {

constexpr const char* DOCS = "/usr/share/doc/python3/html/library";

// Up to 40 pages, in name order, prepared as the worker prepares them; only
// pages of 300 to 3000 words, the size of a typical web page.
const std::vector<std::string>& pages() {
  static const std::vector<std::string> p = [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(DOCS)) {
      if (e.path().extension() == ".html") names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    std::size_t words = 0;
    for (const auto& n : names) {
      std::string text = ka::normalize_text(ka::testing::crude_page_text(ka::testing::read_file(n)));
      const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') + 1);
      if (count < 300 || count > 3000) continue;
      out.push_back(ka::lowercase_text(text));
      words += count;
      if (out.size() == 40) break;
    }
    std::printf("pages: %zu, %zu words on average\n", out.size(), out.empty() ? 0 : words / out.size());
    std::printf("model kernels: %s\n", ka::kernels_description().c_str());
    return out;
  }();
  return p;
}

std::shared_ptr<const ka::SentenceEmbeddingModel> model() {
  static auto m = ka::shared_sentence_model(ka::Device{ka::Device::Kind::Cpu, 0});
  if (!m) {
    std::fprintf(stderr, "model: %s\n", m.error().text().c_str());
    std::exit(1);
  }
  return m.value();
}

void BM_KeywordsColdCache(benchmark::State& state) {
  ka::set_inference_threads(static_cast<int>(state.range(0)));
  const auto& p = pages();
  std::size_t i = 0;
  std::size_t candidates = 0;
  for (auto _ : state) {
    ka::KeywordExtractor extractor(model(), {50, {1, 2}}, std::make_shared<ka::EmbeddingCache>(20000));
    candidates += ka::candidate_phrases(p[i % p.size()], {1, 2}).size();
    auto r = extractor.predict({p[i++ % p.size()]});
    benchmark::DoNotOptimize(r);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["candidates/page"] = static_cast<double>(candidates) / static_cast<double>(state.iterations());
}

void BM_KeywordsSharedCache(benchmark::State& state) {
  ka::set_inference_threads(static_cast<int>(state.range(0)));
  const auto& p = pages();
  auto cache = std::make_shared<ka::EmbeddingCache>(20000);
  ka::KeywordExtractor extractor(model(), {50, {1, 2}}, cache);
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = extractor.predict({p[i++ % p.size()]});
    benchmark::DoNotOptimize(r);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Through a worker (queue, text preparation, post-processing), one page per
// request, as the page analysis sends them.
void BM_KeywordsThroughWorker(benchmark::State& state) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  const auto& p = pages();
  ka::ModelWorker worker;
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = ka::request_keywords(worker.sender(), {p[i++ % p.size()]}, {50, {1, 2}});
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_KeywordsColdCache)->ArgName("threads")->Arg(8)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeywordsSharedCache)->ArgName("threads")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeywordsThroughWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
