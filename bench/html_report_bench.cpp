// Writing the HTML folder report: milliseconds per page file (the page
// section rendered from its template, put into the page document and
// written) and for the index page over all pages, wall and CPU time.
//
//   html_report_bench [REPORT.jsonl | --site DIR] [--pages N] [--links N] [--keep DIR] [benchmark flags]
//
// REPORT.jsonl is a JSON Lines report of a crawl (bench/crawl_bench.sh
// writes one); its pages are read back into output records. --site takes the
// *.html files of a folder (e.g. /usr/share/doc/python3/html) with their
// real metadata and links, and 50 keywords and 10 findings made up for each
// (no model needed). Without either, made-up pages (200 by default) with
// many findings, keywords and links are used (150 internal links each by
// default; a site index has thousands). With
// --keep the report folder is written to DIR and left there (to look at it,
// e.g. with scripts/screenshot.sh); otherwise into a temporary folder.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/html_output.h"
#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/page/metadata.h"
#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/page/formatters/html.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/utils/html/template_values.h"
#include "seo_analyzer/utils/platform/files.h"

namespace fs = std::filesystem;
using namespace quenlow::seo_analyzer;
using Json = nlohmann::json;

namespace {

// Shared state filled once in main before any timing. g_pages and g_stems run in parallel:
// g_stems[i] is the file stem for g_pages[i], so both must keep the same length and order. Every
// write goes under g_folder.
std::vector<PageOutput> g_pages;
std::vector<std::string> g_stems;
fs::path g_folder;
// Holds the page_file.html and index_file.html templates that main adds before the first render;
// page_file_text and write_index render only these two names.
html::TemplateEngine g_engine;

// Gives nullopt both when the key is missing and when it holds a non-string such as null, so a
// JSON null becomes an absent field.
std::optional<std::string> opt_text(const Json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
}

// A missing or non-array key yields an empty list; each element must be a string for
// get<std::string> to succeed.
std::vector<std::string> texts(const Json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key) && j[key].is_array())
    for (const auto& v : j[key]) out.push_back(v.get<std::string>());
  return out;
}

// Pairs each JSON key with a pointer to the optional-string member it fills, so from_json sets all
// eleven through opt_text in one loop; another optional text field needs only a row here.
const std::pair<const char*, std::optional<std::string> PageOutput::*> OPTIONAL_TEXTS[] = {
    {"title", &PageOutput::title},
    {"description", &PageOutput::description},
    {"author", &PageOutput::author},
    {"hostname", &PageOutput::hostname},
    {"og_title", &PageOutput::og_title},
    {"og_description", &PageOutput::og_description},
    {"og_image", &PageOutput::og_image},
    {"twitter_title", &PageOutput::twitter_title},
    {"twitter_description", &PageOutput::twitter_description},
    {"twitter_image", &PageOutput::twitter_image},
    {"ssl_expiration_date", &PageOutput::ssl_expiration_date},
};

// The fields of a page's JSON form that the HTML report shows.
PageOutput from_json(const Json& j) {
  PageOutput o;
  // A missing url or base_domain becomes an empty string.
  o.url = j.value("url", "");
  o.base_domain = j.value("base_domain", "");
  for (const auto& [key, member] : OPTIONAL_TEXTS) o.*member = opt_text(j, key);
  // A score that is absent from a present keyword object or is not a number, e.g. null, is read as
  // 0.0.
  for (const auto& k : j.value("keyword_analysis", Json::array()))
    o.keyword_analysis.push_back({k.value("keyword", ""), k["score"].is_number() ? k["score"].get<double>() : 0.0});
  for (const auto& w : j.value("warnings", Json::array()))
    o.warnings.push_back({w.value("message", ""), opt_text(w, "key")});
  o.internal_links = texts(j, "internal_links");
  o.external_links = texts(j, "external_links");
  o.stylesheets = texts(j, "stylesheets");
  o.scripts = texts(j, "scripts");
  o.images = texts(j, "images");
  // The 0ull default makes value() read the word count as an unsigned long long.
  o.total_word_count = j.value("total_word_count", 0ull);
  // web_vitals_score stays unset unless the key holds a number.
  if (j.contains("web_vitals_score") && j["web_vitals_score"].is_number())
    o.web_vitals_score = j["web_vitals_score"].get<double>();
  o.web_vitals_recommendations = texts(j, "web_vitals_recommendations");
  // The analysis block is set only when it is a JSON object; its recommendations follow the texts
  // rule, and a missing raw_response becomes empty.
  if (j.contains("anthropic_analysis") && j["anthropic_analysis"].is_object())
    o.anthropic_analysis =
        AnthropicAnalysisResult{texts(j["anthropic_analysis"], "recommendations"),
                                j["anthropic_analysis"].value("raw_response", "")};
  return o;
}

// A page with more of everything than a typical one.
PageOutput made_up_page(int n, int links) {
  // The nullptr is a sixth entry picked by i % 6, so findings 5, 11, 17, 23, 29 and 35 (6 of 40)
  // carry no key and the report also shows findings without one.
  static const char* FINDING_KEYS[] = {"css.important_usage", "meta.missing_essential", "perf.image_dimensions",
                                "security.missing_csp", "content.too_short", nullptr};
  PageOutput o;
  // n % 17 spreads pages over 17 section folders, e.g. page 20 lands in section-3/page-20.html.
  o.url = "https://docs.example.org/section-" + std::to_string(n % 17) + "/page-" + std::to_string(n) + ".html";
  o.base_domain = "https://docs.example.org/";
  // The title and description carry characters that are special in HTML (&, <, >, quotes), so the
  // rendered output has to deal with them.
  o.title = "Page " + std::to_string(n) + " – Reference & Guide <v2>";
  o.description = "A description of page " + std::to_string(n) + " with \"quotes\" and 'apostrophes'.";
  o.hostname = "docs.example.org";
  o.og_title = o.title;
  o.og_image = "https://docs.example.org/img/" + std::to_string(n) + ".png";
  // 120 keywords per page rotate over 900 names starting at (7n) % 900, e.g. page 2 has keyword 14
  // through keyword 133, with scores falling as 1/(1+i).
  for (int i = 0; i < 120; ++i)
    o.keyword_analysis.push_back({"keyword " + std::to_string((n * 7 + i) % 900), 1.0 / (1 + i)});
  for (int i = 0; i < 40; ++i) {
    const char* key = FINDING_KEYS[i % 6];
    o.warnings.push_back({"Finding " + std::to_string(i) + " on this page: <img> without alt text",
                          key ? std::optional<std::string>(key) : std::nullopt});
  }
  // links comes from --links (150 by default). These URLs do not depend on n, so every page links
  // to the same section-0 … section-(links-1) set.
  for (int i = 0; i < links; ++i) o.internal_links.push_back(o.base_domain + "section-" + std::to_string(i) + ".html");
  for (int i = 0; i < 30; ++i) o.external_links.push_back("https://other" + std::to_string(i) + ".example.com/x?a=1&b=2");
  for (int i = 0; i < 5; ++i) o.stylesheets.push_back(o.base_domain + "css/" + std::to_string(i) + ".css");
  for (int i = 0; i < 8; ++i) o.scripts.push_back(o.base_domain + "js/" + std::to_string(i) + ".js");
  for (int i = 0; i < 20; ++i) o.images.push_back(o.base_domain + "img/" + std::to_string(i) + ".png");
  o.total_word_count = 2500;
  o.web_vitals_score = 72.5;
  o.web_vitals_recommendations = {"Defer non-critical JavaScript", "Add width and height to images"};
  o.ssl_expiration_date = "2030-01-01 00:00:00 UTC";
  return o;
}

// A page of a local site: its own metadata and links, made-up keywords and
// findings in the numbers a crawl gives.
std::optional<PageOutput> site_page(const fs::path& file, const fs::path& root) {
  // The file is read as raw bytes; one that cannot be opened yields an empty string here.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string url = "http://127.0.0.1:8000/" + fs::relative(file, root).generic_string();
  auto page_url = url::Url::parse(url);
  auto base = url::Url::parse("http://127.0.0.1:8000/");
  // Either URL failing to parse drops the page; main skips every page for which this returns
  // nullopt.
  if (!page_url || !base) return std::nullopt;
  const html::Document doc = html::Document::parse(ss.str());
  PageMetadata metadata;
  ResourceData resources(*base);
  // A page whose metadata or resources cannot be extracted is left out rather than ending the run.
  if (!metadata.extract(doc, url) || !resources.extract(doc, *page_url)) return std::nullopt;
  PageOutput o;
  o.url = url;
  o.base_domain = base->href();
  o.title = metadata.title;
  o.description = metadata.description;
  o.author = metadata.author;
  o.hostname = metadata.hostname;
  o.og_title = metadata.og_title;
  o.og_description = metadata.og_description;
  o.og_image = metadata.og_image;
  // The lists are moved out because resources is discarded on return.
  o.internal_links = std::move(resources.internal_links);
  o.external_links = std::move(resources.external_links);
  o.stylesheets = std::move(resources.stylesheets);
  o.scripts = std::move(resources.scripts);
  o.images = std::move(resources.images);
  // The 50 keywords and 10 findings, all with the same key, are identical on every page, so only
  // real metadata and links differ between files.
  for (int i = 0; i < 50; ++i) o.keyword_analysis.push_back({"keyword " + std::to_string(i), 1.0 / (1 + i)});
  for (int i = 0; i < 10; ++i) {
    o.warnings.push_back({"Finding " + std::to_string(i), std::optional<std::string>("css.important_usage")});
  }
  return o;
}

// Renders the page section with the HTML formatter, then wraps it in page_file.html with the URL
// and the title from page_file_title. A formatter error is passed up and nothing is rendered.
Result<std::string> page_file_text(const PageOutput& o) {
  auto content = formatters::html::to_html(o);
  if (!content) return content.take_error();
  return g_engine.render("page_file.html",
                         PageFileView::make(o.url, page_file_title(o.title), std::move(*content)).to_values());
}

// Writes pages/<stem>.html under g_folder, so pages/ must already exist, which main ensures. Any
// render or write failure aborts the whole process, so no timing is printed for output that was
// not written.
void write_page(std::size_t i) {
  auto text = page_file_text(g_pages[i]);
  if (!text || !platform::write_file((g_folder / "pages" / (g_stems[i] + ".html")).string(), *text)) std::abort();
}

void write_index() {
  // One input per page: its URL, warning count, a pointer to its keyword list inside g_pages and
  // its stem. The pointers stay valid because g_pages is not changed after main fills it.
  std::vector<IndexPageInput> inputs;
  inputs.reserve(g_pages.size());
  for (std::size_t i = 0; i < g_pages.size(); ++i)
    inputs.push_back({g_pages[i].url, g_pages[i].warnings.size(), &g_pages[i].keyword_analysis, g_stems[i]});
  // The build time passed in is fixed, so every pass renders the same index text.
  auto text = g_engine.render("index_file.html", IndexView::build(inputs, "2025-01-01 00:00:00").to_values());
  if (!text || !platform::write_file((g_folder / "index.html").string(), *text)) std::abort();
}

// CPU time of the calling thread only, so time spent blocked on I/O is left out; the summary
// prints it beside wall time.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One timed pass: every page file, then the index.
void print_summary() {
  using clock = std::chrono::steady_clock;
  // The two phases are timed separately and back to back; the index is written after all page
  // files.
  auto t0 = clock::now();
  double c0 = thread_cpu_seconds();
  for (std::size_t i = 0; i < g_pages.size(); ++i) write_page(i);
  const double page_wall = std::chrono::duration<double>(clock::now() - t0).count();
  const double page_cpu = thread_cpu_seconds() - c0;
  t0 = clock::now();
  c0 = thread_cpu_seconds();
  write_index();
  const double index_wall = std::chrono::duration<double>(clock::now() - t0).count();
  const double index_cpu = thread_cpu_seconds() - c0;
  // Page figures are per page: total seconds divided by the page count and scaled to ms, e.g. 2.0
  // s over 200 pages prints 10.000 ms. The division is safe because main returns before this when
  // g_pages is empty.
  std::printf("HTML report: page file %.3f ms (CPU %.3f ms) per page over %zu pages; "
              "index %.1f ms (CPU %.1f ms)\n",
              1e3 * page_wall / static_cast<double>(g_pages.size()), 1e3 * page_cpu / static_cast<double>(g_pages.size()),
              g_pages.size(), 1e3 * index_wall, 1e3 * index_cpu);
}

void BM_PageSection(benchmark::State& state) {
  // Cycles through the pages, wrapping with %, so all pages are rendered about equally often. Only
  // the section is timed, without the template or the file write.
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatters::html::to_html(g_pages[i]));
    i = (i + 1) % g_pages.size();
  }
}

// Includes template rendering and the file write; each pass writes the same paths again.
void BM_PageFile(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    write_page(i);
    i = (i + 1) % g_pages.size();
  }
}

void BM_Index(benchmark::State& state) {
  // The pages counter records how many pages each index covers.
  for (auto _ : state) write_index();
  state.counters["pages"] = static_cast<double>(g_pages.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string report;
  std::string keep;
  std::string site;
  int links = 150;
  int made_up = 200;
  // Arguments this program does not consume are collected behind argv[0] and handed to
  // benchmark::Initialize, so flags such as --benchmark_filter=X still reach the library.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A flag that takes a value consumes it only when one follows; a trailing --keep falls through
    // to the last branch and is passed on. Any argument not starting with '-' becomes the report
    // path, the last one winning, and atoi gives 0 for a non-number.
    if (arg == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (arg == "--site" && i + 1 < argc) site = argv[++i];
    else if (arg == "--links" && i + 1 < argc) links = std::atoi(argv[++i]);
    else if (arg == "--pages" && i + 1 < argc) made_up = std::atoi(argv[++i]);
    else if (arg[0] != '-') report = arg;
    else rest.push_back(argv[i]);
  }
  // Translations and templates must be ready before any page is rendered; a failure in either ends
  // the program with status 1.
  if (!I18n::init("en")) return 1;
  html::TemplateEngine::NamedTemplates templates;
  for (const char* name : {"page_file.html", "index_file.html"})
    templates.emplace_back(name, std::string(*resources::find(std::string("templates/") + name)));
  if (!g_engine.add_raw_templates(templates)) return 1;

  // --site takes precedence over a report path, and made-up pages are used only when neither is
  // given.
  if (!site.empty()) {
    std::vector<fs::path> files;
    // Symlinked directories are followed. Files are sorted so that page order, and with it stem
    // assignment, is the same on every run.
    for (const auto& e : fs::recursive_directory_iterator(site, fs::directory_options::follow_directory_symlink))
      if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
      if (auto page = site_page(f, site)) g_pages.push_back(std::move(*page));
  } else if (!report.empty()) {
    std::ifstream in(report);
    // Each non-empty line is one page record; Json::parse throws on a malformed line, and nothing
    // here catches it.
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) g_pages.push_back(from_json(Json::parse(line)));
  } else {
    for (int n = 0; n < made_up; ++n) g_pages.push_back(made_up_page(n, links));
  }
  // An empty site folder, a report with no records, or --pages 0 or less all end here with status
  // 1.
  if (g_pages.empty()) {
    std::fprintf(stderr, "no pages in %s\n", report.c_str());
    return 1;
  }
  // One ReportFileNames assigns stems in page order, and the same stems name the page files and go
  // into the index inputs.
  utils::ReportFileNames names;
  for (const auto& p : g_pages) g_stems.push_back(names.assign(p.url));

  const bool temporary = keep.empty();
  // Without --keep, the folder is named after the process id under the system temp directory and
  // removed at the end; with --keep, it is left in place.
  g_folder = temporary ? fs::temp_directory_path() / ("html-report-bench-" + std::to_string(::getpid())) : fs::path(keep);
  // This also creates g_folder itself. pages/ must exist before write_page runs.
  fs::create_directories(g_folder / "pages");

  // The summary pass runs before the registered benchmarks and writes every page file and the
  // index once, so a kept folder holds a whole report even when a filter skips the benchmarks.
  print_summary();
  benchmark::RegisterBenchmark("PageSection", BM_PageSection)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PageFile", BM_PageFile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Index", BM_Index)->Unit(benchmark::kMillisecond);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The temporary folder is removed only after a normal finish; an abort in write_page leaves it
  // behind.
  if (temporary) fs::remove_all(g_folder);
  return 0;
}
