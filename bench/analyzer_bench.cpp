// Rule-based analyzers over a folder of real pages: pages/s on one core for
// the HTML parse and for every analyzer, and each analyzer's share of the
// whole.
//
//   analyzer_bench [DIR] [benchmark flags]
//
// DIR (or QUENLOW_BENCH_HTML_DIR) is searched recursively for *.html files;
// the default is the Python documentation that Debian installs in
// /usr/share/doc/python3/html. Each page is parsed once up front; every
// analyzer is built fresh for every page, as the page driver builds it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace fs = std::filesystem;
using namespace quenlow::seo_analyzer;

namespace {

struct LoadedPage {
  std::string html;
  url::Url url;
};

std::vector<LoadedPage> g_pages;
std::vector<html::Document> g_documents;
size_t g_bytes = 0;

// One row per analyzer: its name and how the page driver builds it.
struct AnalyzerRow {
  const char* name;
  std::function<std::unique_ptr<Analyzer>()> make;
};

const std::vector<AnalyzerRow>& analyzer_rows() {
  static const std::vector<AnalyzerRow> rows = {
      // {"css", [] { return std::make_unique<CSSAnalyzer>(...); }},
  };
  return rows;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void load(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto url = url::Url::parse("http://127.0.0.1:8000/" + fs::relative(f, dir).generic_string());
    if (!url) continue;
    g_pages.push_back(LoadedPage{read_file(f), std::move(url.value())});
    g_bytes += g_pages.back().html.size();
  }
  for (const LoadedPage& page : g_pages) g_documents.push_back(html::Document::parse(page.html));
}

void report(benchmark::State& state) {
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * g_pages.size()), benchmark::Counter::kIsRate);
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state)
    for (const LoadedPage& page : g_pages) benchmark::DoNotOptimize(html::Document::parse(page.html).root());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
  report(state);
}

void BM_Analyzer(benchmark::State& state, const AnalyzerRow* row) {
  for (auto _ : state) {
    size_t findings = 0;
    for (size_t i = 0; i < g_pages.size(); ++i) {
      auto analyzer = row->make();
      auto result = analyzer->analyze(g_documents[i], g_pages[i].url);
      if (result) findings += result.value().size();
    }
    benchmark::DoNotOptimize(findings);
  }
  report(state);
}

void BM_AllAnalyzers(benchmark::State& state) {
  for (auto _ : state) {
    size_t findings = 0;
    for (size_t i = 0; i < g_pages.size(); ++i)
      for (const AnalyzerRow& row : analyzer_rows()) {
        auto result = row.make()->analyze(g_documents[i], g_pages[i].url);
        if (result) findings += result.value().size();
      }
    benchmark::DoNotOptimize(findings);
  }
  report(state);
}

// One timed pass over every page per analyzer, printed as a share table.
void print_shares() {
  using clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  double total = 0;
  for (const AnalyzerRow& row : analyzer_rows()) {
    const auto start = clock::now();
    for (size_t i = 0; i < g_pages.size(); ++i) (void)row.make()->analyze(g_documents[i], g_pages[i].url);
    seconds.push_back(std::chrono::duration<double>(clock::now() - start).count());
    total += seconds.back();
  }
  const auto start = clock::now();
  for (const LoadedPage& page : g_pages) benchmark::DoNotOptimize(html::Document::parse(page.html).root());
  const double parse = std::chrono::duration<double>(clock::now() - start).count();
  std::printf("%-24s %10s %8s %10s\n", "analyzer", "ms/page", "share", "pages/s");
  for (size_t i = 0; i < seconds.size(); ++i)
    std::printf("%-24s %10.3f %7.1f%% %10.0f\n", analyzer_rows()[i].name, 1e3 * seconds[i] / g_pages.size(),
                total > 0 ? 100.0 * seconds[i] / total : 0.0, g_pages.size() / std::max(seconds[i], 1e-9));
  std::printf("%-24s %10.3f %8s %10.0f\n", "all analyzers", 1e3 * total / g_pages.size(), "",
              g_pages.size() / std::max(total, 1e-9));
  std::printf("%-24s %10.3f %8s %10.0f\n", "html parse", 1e3 * parse / g_pages.size(), "",
              g_pages.size() / std::max(parse, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/usr/share/doc/python3/html";
  if (const char* env = std::getenv("QUENLOW_BENCH_HTML_DIR")) dir = env;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') dir = argv[i];
    else rest.push_back(argv[i]);
  }
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "no such folder: %s\n", dir.c_str());
    return 1;
  }
  load(dir);
  std::printf("%zu pages, %.1f MB from %s\n", g_pages.size(), static_cast<double>(g_bytes) / 1e6, dir.c_str());
  print_shares();
  benchmark::RegisterBenchmark("Parse", BM_Parse)->Unit(benchmark::kMillisecond);
  for (const AnalyzerRow& row : analyzer_rows())
    benchmark::RegisterBenchmark(row.name, BM_Analyzer, &row)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AllAnalyzers", BM_AllAnalyzers)->Unit(benchmark::kMillisecond);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
