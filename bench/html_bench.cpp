// HTML parsing and selector throughput over a folder of real pages.
//
//   html_bench [DIR] [benchmark flags]
//
// DIR (or the environment variable QUENLOW_BENCH_HTML_DIR) is searched
// recursively for *.html files; the default is the Python documentation
// that Debian installs in /usr/share/doc/python3/html. Every selector text
// the analyzers use (tests/fixtures/html/analyzer_selectors.txt) runs on
// every page. Figures: bytes_per_second (MB/s of HTML) and pages/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace fs = std::filesystem;
using namespace quenlow::seo_analyzer;

namespace {

// Filled once by load before any benchmark runs and only read afterwards.
std::vector<std::string> g_pages;
size_t g_bytes = 0;
std::vector<html::Selector> g_selectors;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Directory symlinks are followed and the paths sorted, so the page order is the same on every run
// over the same folder.
void load(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    g_pages.push_back(read_file(f));
    g_bytes += g_pages.back().size();
  }
  // The selector list comes from the source tree whose path is compiled in; if the file cannot be
  // opened the loop reads nothing and the select benchmarks run with no selectors.
  std::ifstream in(fs::path(QUENLOW_SOURCE_DIR) / "tests/fixtures/html/analyzer_selectors.txt");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) g_selectors.push_back(html::Selector::must(line));
}

// Bytes and pages scale with iterations: 10 iterations over 500 pages report 5000 pages and ten
// times the HTML size over the timed span.
void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * g_pages.size()), benchmark::Counter::kIsRate);
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : g_pages) {
      // The document is destroyed at the end of each page, so its teardown is timed along with the
      // parse.
      html::Document doc = html::Document::parse(page);
      // Using the root keeps the parse from being discarded as unused.
      benchmark::DoNotOptimize(doc.root());
    }
  }
  report(state);
}

void BM_SelectAll(benchmark::State& state) {
  std::vector<html::Document> docs;
  // Parsing happens before the loop, so only selection is timed.
  for (const std::string& page : g_pages) docs.push_back(html::Document::parse(page));
  for (auto _ : state) {
    size_t found = 0;
    for (const html::Document& doc : docs)
      for (const html::Selector& sel : g_selectors) found += doc.select(sel).size();
    benchmark::DoNotOptimize(found);
  }
  report(state);
}

// Parse and selection are both timed, the cost of a page seen fresh.
void BM_ParseAndSelectAll(benchmark::State& state) {
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& page : g_pages) {
      html::Document doc = html::Document::parse(page);
      for (const html::Selector& sel : g_selectors) found += doc.select(sel).size();
    }
    benchmark::DoNotOptimize(found);
  }
  report(state);
}

void BM_SerializeAndText(benchmark::State& state) {
  std::vector<html::Document> docs;
  for (const std::string& page : g_pages) docs.push_back(html::Document::parse(page));
  for (auto _ : state) {
    size_t n = 0;
    // Both the serialized HTML and the root's text are produced for every page on every iteration.
    for (const html::Document& doc : docs) n += doc.html().size() + doc.root().text().size();
    benchmark::DoNotOptimize(n);
  }
  report(state);
}

// Body text, collapsed, with word and sentence counts (as the content
// checks do it).
void BM_BodyTextWordsSentences(benchmark::State& state) {
  // Compiled once for all runs; only ASCII letters form words, so "it's" counts as two words and
  // an accented word is split at its accent.
  static const text::Regex word = text::Regex::must("\\b[a-zA-Z]+\\b");
  std::vector<html::Document> docs;
  for (const std::string& page : g_pages) docs.push_back(html::Document::parse(page));
  for (auto _ : state) {
    size_t n = 0;
    for (const html::Document& doc : docs) {
      // Pages without a body add nothing.
      if (!doc.body()) continue;
      std::string t = text::collapse_white_space(doc.body().text());
      n += word.count(t) + text::count_sentences(t);
    }
    benchmark::DoNotOptimize(n);
  }
  report(state);
}

// The word pattern alone over the collapsed body text of every page.
void BM_WordRegexOnText(benchmark::State& state) {
  static const text::Regex word = text::Regex::must("\\b[a-zA-Z]+\\b");
  // All body texts are joined with spaces into one string before the loop, so only the regex is
  // timed; its bytes are text bytes, not HTML, and no pages/s is reported.
  std::string all;
  for (const std::string& page : g_pages) {
    html::Document doc = html::Document::parse(page);
    if (doc.body()) all += text::collapse_white_space(doc.body().text()) + " ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(word.count(all));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

// Benchmarks run in this order unless a filter flag selects some.
BENCHMARK(BM_WordRegexOnText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndSelectAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeAndText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyTextWordsSentences)->Unit(benchmark::kMillisecond);

}  // namespace

// The default folder is replaced by the environment variable, and that by any argument not
// starting with '-'; the last such argument wins and every dash argument goes to the benchmark
// library.
int main(int argc, char** argv) {
  std::string dir = "/usr/share/doc/python3/html";
  if (const char* env = std::getenv("QUENLOW_BENCH_HTML_DIR")) dir = env;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') dir = argv[i];
    else rest.push_back(argv[i]);
  }
  // A missing folder ends the run before any loading or benchmark.
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "no such folder: %s\n", dir.c_str());
    return 1;
  }
  load(dir);
  std::printf("%zu pages, %.1f MB, %zu selectors from %s\n", g_pages.size(), static_cast<double>(g_bytes) / 1e6,
              g_selectors.size(), dir.c_str());
  // The count is passed by pointer because the library may remove the flags it recognises.
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
