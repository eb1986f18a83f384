// Sentence-embedding throughput of the built-in model: sentences per second
// at batch sizes 1 and 32, with 8 and 2 inference threads.
//   build/bench/embedding_bench   (run with OMP_WAIT_POLICY=passive, as the program is)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "seo_analyzer/keyword_analyzer/model.h"

namespace ka = quenlow::seo_analyzer::keyword_analyzer;

namespace {

// Sixteen fixed sentences, built once on the first call and shared by every benchmark; callers
// index them modulo their count, so a batch of 32 holds each sentence twice.
const std::vector<std::string>& sentences() {
  static const std::vector<std::string> s = {
      "The weather is lovely today.",
      "It's so sunny outside!",
      "He drove to the stadium.",
      "Our team ships a new release of the crawler every two weeks.",
      "Search engines reward pages that load quickly and answer the question.",
      "The recipe needs flour, water, salt and a ripe sourdough starter.",
      "Canonical links tell crawlers which version of a page is the original.",
      "She bought a used bicycle and rode it along the river every morning.",
      "JSON is a lightweight data interchange format inspired by JavaScript.",
      "Most visitors leave a page that takes more than three seconds to load.",
      "The museum opens at nine and closes at six on weekdays.",
      "Structured data helps search engines understand the content of a page.",
      "A good title tag is short, specific and unique across the site.",
      "The library lends books, films and music to anyone with a card.",
      "Meta descriptions are not a ranking factor but affect click-through rates.",
      "The train to the airport leaves every fifteen minutes from platform four.",
  };
  return s;
}

// Loads the shared model on the first call only, so each benchmark pays the load before its timed
// loop and never inside it; the kernel description is printed once here.
const ka::SentenceEmbeddingModel& model() {
  static auto m = [] {
    auto r = ka::shared_sentence_model(ka::Device{ka::Device::Kind::Cpu, 0});
    if (!r) {
      std::fprintf(stderr, "model: %s\n", r.error().text().c_str());
      // Without a model no benchmark can run, so the whole process stops rather than reporting
      // skipped rows.
      std::exit(1);
    }
    std::printf("model kernels: %s\n", ka::kernels_description().c_str());
    return r.value();
  }();
  return *m;
}

// range(0) is the batch size and range(1) the inference thread count, set before the model is
// fetched and the batch is built.
void BM_Encode(benchmark::State& state) {
  const auto batch_size = static_cast<std::size_t>(state.range(0));
  ka::set_inference_threads(static_cast<int>(state.range(1)));
  const auto& m = model();
  std::vector<std::string> batch;
  for (std::size_t i = 0; i < batch_size; ++i) batch.push_back(sentences()[i % sentences().size()]);
  for (auto _ : state) {
    auto r = m.encode(batch);
    // A failed encode marks the run as skipped with the model's own message.
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Items count sentences, not calls: 100 iterations of a batch of 32 are 3200 sentences.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch_size));
  state.counters["sentences/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch_size), benchmark::Counter::kIsRate);
}

// A whole page text (256 tokens after truncation), one at a time.
void BM_EncodePageText(benchmark::State& state) {
  ka::set_inference_threads(static_cast<int>(state.range(0)));
  const auto& m = model();
  std::string page;
  // Forty sentences cycle the sixteen two and a half times, joined by spaces into one text.
  for (int i = 0; i < 40; ++i) page += sentences()[static_cast<std::size_t>(i) % sentences().size()] + " ";
  for (auto _ : state) {
    auto r = m.encode({page});
    benchmark::DoNotOptimize(r);
  }
  // Each call encodes one text, so texts/s is also calls per second.
  state.counters["texts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The keyword worker's shape of work on one core: a page's candidate
// phrases (two words, 4 to 6 tokens) and its text, in one call.
void BM_EncodeCandidatesOneThread(benchmark::State& state) {
  ka::set_inference_threads(1);
  const auto& m = model();
  std::vector<std::string> batch;
  std::string page;
  for (int i = 0; i < 40; ++i) page += sentences()[static_cast<std::size_t>(i) % sentences().size()] + " ";
  batch.push_back(page);
  // Each phrase joins an 8-character slice of sentence i%16 from offset i%10 and a 9-character
  // slice of sentence (7i+3)%16 from offset i%13; for i = 0 that is "The weat" and "Our team ", so
  // the batch holds 701 texts with the page first.
  for (std::size_t i = 0; i < 700; ++i) {
    const auto& a = sentences()[i % sentences().size()];
    const auto& b = sentences()[(i * 7 + 3) % sentences().size()];
    batch.push_back(a.substr(i % 10, 8) + " " + b.substr(i % 13, 9));
  }
  // Stats are taken before and after the loop so the counters cover only the timed calls, not the
  // warm-up or other benchmarks.
  const auto before = m.stats();
  for (auto _ : state) {
    auto r = m.encode(batch);
    benchmark::DoNotOptimize(r);
  }
  const auto after = m.stats();
  // Tokens are divided by the encoder's own CPU seconds, not by wall time.
  state.counters["tokens/CPU-s"] = static_cast<double>(after.tokens - before.tokens) / (after.cpu_seconds - before.cpu_seconds);
  state.counters["tokens/call"] = static_cast<double>(after.tokens - before.tokens) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_EncodeCandidatesOneThread)->Unit(benchmark::kMillisecond)->MinTime(3);
// Each Args pair is (batch, threads).
BENCHMARK(BM_Encode)->ArgNames({"batch", "threads"})->Args({1, 8})->Args({32, 8})->Args({1, 2})->Args({32, 2})->Args({1, 1})->Args({32, 1})->Args({256, 8})->Args({256, 4})->Args({256, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is used so the rate follows elapsed time while the inference threads work beside the
// benchmark thread.
BENCHMARK(BM_EncodePageText)->ArgName("threads")->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
