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
//
// The content analyzer's row is its own work without the model (its keyword
// requests get no keywords, no embedding is made). The model's cost of the
// content analyzer (keyword request and page embedding through the keyword
// worker) is measured after the table on the first QUENLOW_BENCH_MODEL_PAGES
// pages (default 20, 0 skips it), with CPU time per page and how often the
// content analyzer's keyword request is answered from the keyword front's
// cache. Run it with OMP_WAIT_POLICY=passive, as the program is run.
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

#include <time.h>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/analyzers/content_analyzer.h"
#include "seo_analyzer/analyzers/css_analyzer.h"
#include "seo_analyzer/analyzers/internationalization_analyzer.h"
#include "seo_analyzer/analyzers/javascript_analyzer.h"
#include "seo_analyzer/analyzers/metadata_analyzer.h"
#include "seo_analyzer/analyzers/performance_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/structured_data_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/keyword_analyzer/worker.h"
#include "seo_analyzer/page/content.h"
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
      {"css", [] { return std::make_unique<CSSAnalyzer>(); }},
      {"metadata", [] { return std::make_unique<MetadataAnalyzer>(); }},
      {"structured data", [] { return std::make_unique<StructuredDataAnalyzer>(StructuredDataAnalyzer::create()); }},
      // Twice per page: once for the page's web-vitals block, once in the analyzer list.
      {"web vitals (block)", [] { return std::make_unique<WebVitalsAnalyzer>(); }},
      {"web vitals (list)", [] { return std::make_unique<WebVitalsAnalyzer>(); }},
      {"content (without model)",
       [] {
         auto analyzer = std::make_unique<ContentAnalyzer>(nullptr, nullptr, nullptr, nullptr);
         analyzer->keywords_for_testing = [](const std::string&) {
           return Result<std::vector<KeywordAnalysis>>(std::vector<KeywordAnalysis>{});
         };
         return analyzer;
       }},
      {"url", [] { return std::make_unique<URLAnalyzer>(); }},
      {"internationalization", [] { return std::make_unique<InternationalizationAnalyzer>(); }},
      {"javascript", [] { return std::make_unique<JavaScriptAnalyzer>(); }},
      {"performance", [] { return std::make_unique<PerformanceAnalyzer>(); }},
      {"security", [] { return std::make_unique<SecurityAnalyzer>(); }},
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

double cpu_seconds(clockid_t clock_id = CLOCK_PROCESS_CPUTIME_ID) {
  timespec ts{};
  clock_gettime(clock_id, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// One timed pass over every page per analyzer, printed as a share table:
// wall time and this thread's CPU time (which a loaded machine disturbs
// less), the share of CPU time and pages per CPU second.
void print_shares() {
  using clock = std::chrono::steady_clock;
  struct Timing {
    double wall = 0, cpu = 0;
  };
  auto timed = [](auto&& work) {
    const auto start = clock::now();
    const double cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    work();
    return Timing{std::chrono::duration<double>(clock::now() - start).count(),
                  cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start};
  };
  std::vector<Timing> rows;
  Timing total;
  for (const AnalyzerRow& row : analyzer_rows()) {
    rows.push_back(timed([&] {
      for (size_t i = 0; i < g_pages.size(); ++i) (void)row.make()->analyze(g_documents[i], g_pages[i].url);
    }));
    total.wall += rows.back().wall;
    total.cpu += rows.back().cpu;
  }
  const Timing parse = timed([] {
    for (const LoadedPage& page : g_pages) benchmark::DoNotOptimize(html::Document::parse(page.html).root());
  });
  const double n = static_cast<double>(g_pages.size());
  auto line = [&](const char* name, const Timing& t, const std::string& share) {
    std::printf("%-24s %10.3f %10.3f %8s %10.0f\n", name, 1e3 * t.wall / n, 1e3 * t.cpu / n, share.c_str(),
                n / std::max(t.cpu, 1e-9));
  };
  std::printf("%-24s %10s %10s %8s %10s\n", "analyzer", "ms/page", "CPU ms/pg", "share", "pages/CPU s");
  for (size_t i = 0; i < rows.size(); ++i) {
    char share[16];
    std::snprintf(share, sizeof share, "%.1f%%", total.cpu > 0 ? 100.0 * rows[i].cpu / total.cpu : 0.0);
    line(analyzer_rows()[i].name, rows[i], share);
  }
  line("all analyzers", total, "");
  line("html parse", parse, "");
}

// The content analyzer with the real keyword worker and embedding
// generator, after the page record's own keyword request as in a crawl.
void print_model_cost(size_t max_pages) {
  using clock = std::chrono::steady_clock;
  const size_t n = std::min(max_pages, g_pages.size());
  if (n == 0) return;
  const auto config = std::make_shared<const CrawlerConfig>();
  auto generator = EmbeddingGenerator::create(*config);
  const fs::path folder = fs::temp_directory_path() / ("quenlow-analyzer-bench-" + std::to_string(::getpid()));
  auto store = VectorStore::create(folder.string(), 384);
  fs::remove_all(folder);
  if (!generator || !store) {
    std::fprintf(stderr, "cannot set up the model run\n");
    return;
  }
  auto vector_store = std::make_shared<Guarded<VectorStore>>(std::move(store.value()));
  auto site_keywords = std::make_shared<Guarded<ContentAnalyzer::SiteKeywords>>();
  // The first request builds the model; it is not part of the figures.
  (void)KeywordAnalyzer{}.analyze_keywords("warm up the model");

  auto answered_from_cache = [] {
    const auto stats = keyword_analyzer::model_worker_stats();
    return stats ? static_cast<size_t>(stats->keyword_answers.hits) : size_t{0};
  };
  double record_wall = 0, record_cpu = 0, content_wall = 0, content_cpu = 0;
  size_t hits_before = 0, hits = 0;
  for (size_t i = 0; i < n; ++i) {
    ContentData record = ContentData::create(true, true);
    auto t0 = clock::now();
    double c0 = cpu_seconds();
    (void)record.process(g_documents[i], *config);
    record_wall += std::chrono::duration<double>(clock::now() - t0).count();
    record_cpu += cpu_seconds() - c0;

    ContentAnalyzer analyzer(vector_store, config, site_keywords, generator.value());
    hits_before = answered_from_cache();
    t0 = clock::now();
    c0 = cpu_seconds();
    (void)analyzer.analyze(g_documents[i], g_pages[i].url);
    content_wall += std::chrono::duration<double>(clock::now() - t0).count();
    content_cpu += cpu_seconds() - c0;
    hits += answered_from_cache() - hits_before;
  }
  std::printf("\nwith the model, %zu pages:\n", n);
  std::printf("%-40s %10s %12s\n", "", "ms/page", "CPU s/page");
  std::printf("%-40s %10.1f %12.3f\n", "page record keywords", 1e3 * record_wall / n, record_cpu / n);
  std::printf("%-40s %10.1f %12.3f\n", "content analyzer (keywords + embedding)", 1e3 * content_wall / n,
              content_cpu / n);
  std::printf("content analyzer requests answered from the cache: %zu of %zu\n", hits, n);

  // What the cache saves on a text sent twice.
  // (A text not sent before: white space and case do not make a new one.)
  const std::string text = ContentAnalyzer::extract_content(g_documents[0]).text + " sent once more";
  auto t0 = clock::now();
  (void)KeywordAnalyzer{}.analyze_keywords(text);
  const double first = std::chrono::duration<double>(clock::now() - t0).count();
  t0 = clock::now();
  (void)KeywordAnalyzer{}.analyze_keywords(text);
  const double second = std::chrono::duration<double>(clock::now() - t0).count();
  std::printf("the same text sent twice: %.1f ms, then %.3f ms\n", 1e3 * first, 1e3 * second);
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
  // Findings are translated as in a crawl.
  if (!I18n::init("en")) std::fprintf(stderr, "message tables not available; findings show their keys\n");
  load(dir);
  std::printf("%zu pages, %.1f MB from %s\n", g_pages.size(), static_cast<double>(g_bytes) / 1e6, dir.c_str());
  print_shares();
  const char* model_pages = std::getenv("QUENLOW_BENCH_MODEL_PAGES");
  print_model_cost(model_pages ? std::strtoul(model_pages, nullptr, 10) : 20);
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
