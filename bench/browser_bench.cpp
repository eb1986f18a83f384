// Browser rendering: one shared browser with a fresh context per page (what
// a crawl does) against a browser launched for every page, over real pages
// of a site served on 127.0.0.1. Reports pages per second and the CPU time
// per page of this process and its children (the browsers included).
//
// bench/crawl_bench.sh --browser serves the Python documentation and runs
// this; by hand:
//   BENCH_SITE=/usr/share/doc/python3/html BENCH_SITE_URL=http://127.0.0.1:8000 \
//     build/bench/browser_bench
// BENCH_PAGES (default 24) sets the number of pages rendered per run.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/logging.h"
#include "seo_analyzer/spa_renderer.h"

namespace {

using namespace quenlow::seo_analyzer;

enum Mode { Shared = 0, LaunchPerPage = 1 };

std::vector<std::string> page_urls() {
  const char* site = std::getenv("BENCH_SITE");
  const char* base = std::getenv("BENCH_SITE_URL");
  if (!site || !base) return {};
  const char* count_text = std::getenv("BENCH_PAGES");
  const std::size_t count = count_text ? std::strtoul(count_text, nullptr, 10) : 24;
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(site) / "library")) {
    if (entry.path().extension() == ".html") paths.push_back("library/" + entry.path().filename().string());
  }
  std::sort(paths.begin(), paths.end());
  if (paths.size() > count) paths.resize(count);
  for (auto& p : paths) p = std::string(base) + "/" + p;
  return paths;
}

double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// Args: mode, concurrency, settle (1: the program's fixed waits, 0: none).
void BM_Render(benchmark::State& state) {
  const auto urls = page_urls();
  if (urls.empty()) {
    state.SkipWithError("set BENCH_SITE and BENCH_SITE_URL (see the file's comment)");
    return;
  }
  logging::set_sink_for_testing([](logging::Level, std::string_view) {});
  const Mode mode = static_cast<Mode>(state.range(0));
  const auto concurrency = static_cast<std::size_t>(state.range(1));
  SPARendererOptions options;
  if (state.range(2) == 0) {
    options.load_settle = std::chrono::milliseconds(0);
    options.network_wait = std::chrono::milliseconds(0);
  }
  std::atomic<std::size_t> failures{0};
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    {
      SharedBrowser shared(options);
      std::atomic<std::size_t> next{0};
      std::vector<std::thread> workers;
      for (std::size_t w = 0; w < concurrency; ++w) {
        workers.emplace_back([&] {
          for (std::size_t i = next++; i < urls.size(); i = next++) {
            SharedBrowser own(options);
            SharedBrowser& browser = mode == Shared ? shared : own;
            auto renderer = SPARenderer::create(browser);
            if (!renderer || !(*renderer)->load_page(urls[i])) ++failures;
            renderer = Error("released");
            own.close();
          }
        });
      }
      for (auto& t : workers) t.join();
      shared.close();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += cpu_seconds() - cpu_start;
  }
  const double pages = static_cast<double>(urls.size() * state.iterations());
  state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["cpu_s/page"] = cpu / pages;
  state.counters["failed"] = static_cast<double>(failures.load());
  logging::reset_for_testing();
}

BENCHMARK(BM_Render)
    ->ArgNames({"launch_per_page", "concurrency", "settle"})
    ->ArgsProduct({{Shared, LaunchPerPage}, {4}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
