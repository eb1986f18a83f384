/*
 * Builds the HTML-folder report: one file per page under pages/, plus index.html with totals,
 * pages ranked by issue count, pages ordered by path depth, and summed keyword scores.
 * write_page_html_file takes the page's file stem from report_files and renders page_file.html.
 * write_html_folder_output gathers per-page inputs under the pages and report_files locks, builds
 * an IndexView and renders index_file.html. The view types turn their fields into TemplateValues
 * for the templates.
 */
#include "seo_analyzer/crawler/crawler_state/html_output.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/utils/html/template_values.h"
#include "seo_analyzer/utils/platform/files.h"
#include "seo_analyzer/utils/platform/local_time.h"
#include "seo_analyzer/utils/url/percent_encoding.h"

namespace quenlow::seo_analyzer {

namespace {

using formatters::html::KeywordView;
using formatters::html::LinkView;
using formatters::html::TemplateValues;

constexpr const char* DATE_FORMAT = "%Y-%m-%d %H:%M:%S";

// A link is given only when the page was assigned a file stem; otherwise the index lists the URL
// without one.
IndexEntryView entry_of(const IndexPageInput& page) {
  IndexEntryView e{std::string(page.url), std::to_string(page.issues), std::nullopt};
  if (page.file_stem) e.href = page_file_href(*page.file_stem);
  return e;
}

// Ordering key of a summed keyword score: a total that is not a number goes
// last instead of breaking the sort.
double sort_key(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

}  // namespace

std::size_t path_depth(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    rest = url.substr(scheme_end + 3);
    if (const auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  rest = rest.substr(0, rest.find('?'));
  return static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/'));
}

// A missing title becomes "Untitled", and slashes and backslashes become underscores. An empty
// title stays empty.
std::string page_file_title(const std::optional<std::string>& title) {
  std::string out = title.value_or("Untitled");
  std::replace(out.begin(), out.end(), '/', '_');
  std::replace(out.begin(), out.end(), '\\', '_');
  return out;
}

std::string page_file_href(std::string_view stem) {
  std::string out = "pages/";
  url::append_percent_encoded(out, stem, url::UserinfoSet);
  out += ".html";
  return out;
}

TemplateValues IndexEntryView::to_values() const {
  TemplateValues v = html::object_value();
  v["url"] = url;
  v["issues"] = issues;
  // This is true only when the issue count text is exactly "0".
  v["no_issues"] = TemplateValues(issues == "0");
  v["href"] = html::optional_text(href);
  return v;
}

PageFileView PageFileView::make(std::string_view url, const std::string& title, std::string page_content) {
  // An empty title is shown as "N/A". A missing title has already become "Untitled" in
  // page_file_title.
  return PageFileView{LinkView::of(url), title.empty() ? std::string("N/A") : title, std::move(page_content)};
}

TemplateValues PageFileView::to_values() const {
  TemplateValues v = html::object_value();
  v["page"] = page.to_values();
  v["heading_title"] = heading_title;
  v["page_content"] = page_content;
  return v;
}

IndexView IndexView::build(const std::vector<IndexPageInput>& pages, std::string date) {
  IndexView v;
  v.date = std::move(date);
  v.total_pages = pages.size();
  for (const auto& p : pages) v.total_issues += p.issues;
  // An empty page list averages to 0 instead of dividing by zero. For example, 3 pages with 7
  // issues give 2.333…, which is rounded to 2 places.
  const double avg =
      pages.empty() ? 0.0 : static_cast<double>(v.total_issues) / static_cast<double>(pages.size());
  v.avg_issues = formatters::html::round_number(avg, 2);

  std::vector<std::size_t> order(pages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts by issues, highest first. The stable sort keeps the input order for ties, and at most
  // INDEX_TOP_PAGES entries are kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pages[a].issues > pages[b].issues; });
  for (std::size_t i = 0; i < order.size() && i < INDEX_TOP_PAGES; ++i) v.top_pages.push_back(entry_of(pages[order[i]]));

  std::vector<std::size_t> depth(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) depth[i] = path_depth(pages[i].url);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Shallower pages come first; pages of equal depth are ordered by URL string.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (depth[a] != depth[b]) return depth[a] < depth[b];
    return pages[a].url < pages[b].url;
  });
  v.pages_by_depth.reserve(pages.size());
  for (std::size_t i : order) v.pages_by_depth.push_back(entry_of(pages[i]));

  // The same keyword on several pages is summed into one total, keyed by its exact text.
  std::unordered_map<std::string, double> totals;
  for (const auto& p : pages) {
    if (!p.keywords) continue;
    for (const auto& k : *p.keywords) totals[k.keyword] += k.score;
  }
  std::vector<KeywordAnalysis> summed;
  summed.reserve(totals.size());
  for (auto& [keyword, score] : totals) summed.push_back({keyword, score});
  // Only the first `keep` entries are ordered. A NaN total sorts last through sort_key. Ties are
  // broken by keyword, so the result does not depend on the unordered_map's iteration order.
  const std::size_t keep = std::min(INDEX_KEYWORDS, summed.size());
  std::partial_sort(summed.begin(), summed.begin() + static_cast<std::ptrdiff_t>(keep), summed.end(),
                    [](const KeywordAnalysis& a, const KeywordAnalysis& b) {
                      const double ka = sort_key(a.score);
                      const double kb = sort_key(b.score);
                      if (ka != kb) return ka > kb;
                      return a.keyword < b.keyword;
                    });
  summed.resize(keep);
  v.keywords = formatters::html::keyword_rows(summed, INDEX_KEYWORDS);
  return v;
}

TemplateValues IndexView::to_values() const {
  TemplateValues v = html::object_value();
  v["date"] = date;
  v["total_pages"] = std::to_string(total_pages);
  v["total_issues"] = std::to_string(total_issues);
  v["avg_issues"] = avg_issues;
  v["has_top_pages"] = TemplateValues(!top_pages.empty());
  v["top_pages"] = html::value_list(top_pages);
  v["has_pages"] = TemplateValues(!pages_by_depth.empty());
  v["pages_by_depth"] = html::value_list(pages_by_depth);
  v["has_keywords"] = TemplateValues(!keywords.empty());
  v["keywords"] = html::value_list(keywords);
  return v;
}

Status CrawlerState::write_page_html_file(const std::filesystem::path& pages_dir, const Page& page) const {
  // The stem is assigned under the report_files lock, so pages written from different threads take
  // their names from one registry. The index later looks the same names up.
  const std::string stem = report_files->write([&](utils::ReportFileNames& names) { return names.assign(page.url); });
  const std::string title = page_file_title(page.metadata.title);
  const std::string path = (pages_dir / (stem + ".html")).string();
  log::info_text("Writing page HTML file: " + path);

  // The page is first turned into HTML, then embedded in page_file.html, all under the templates
  // read lock. Without an engine, no file is written.
  auto rendered = templates->read([&](const std::optional<html::TemplateEngine>& engine) -> Result<std::string> {
    if (!engine) return Error("The template engine is not initialized");
    auto content = formatters::html::to_html(page.to_output());
    if (!content) return content.take_error();
    auto text = engine->render("page_file.html", PageFileView::make(page.url, title, std::move(*content)).to_values());
    if (!text) return Error("Failed to render page template: " + text.error().debug());
    return text;
  });
  if (!rendered) return rendered.take_error();
  return platform::write_file(path, *rendered);
}

Status CrawlerState::write_html_folder_output() const {
  const std::tm now = platform::local_now();
  // Without an output folder, the folder name comes from the base domain and the same `now` used
  // for the date, so the two agree.
  const std::string folder = html_output_dir->copy().value_or(utils::fallback_report_folder(base_domain->copy(), now));
  const std::string date = platform::format_time(now, DATE_FORMAT);

  // The inputs point into each page's keywords, so IndexView::build must run while the pages lock
  // is held. The lock order here is pages, then report_files.
  IndexView view = pages->read([&](const std::vector<std::shared_ptr<Page>>& list) {
    std::vector<IndexPageInput> inputs;
    inputs.reserve(list.size());
    report_files->read([&](const utils::ReportFileNames& names) {
      for (const auto& page : list) {
        inputs.push_back({page->url, page->warnings.size(), &page->content.keywords, names.find(page->url)});
      }
    });
    return IndexView::build(inputs, date);
  });

  // The index goes at the folder root, while pages go under pages/, which matches the "pages/…"
  // links built by page_file_href.
  const std::string path = (std::filesystem::path(folder) / "index.html").string();
  log::info_text("Writing index HTML file: " + path);
  auto rendered = templates->read([&](const std::optional<html::TemplateEngine>& engine) -> Result<std::string> {
    if (!engine) return Error("The template engine is not initialized");
    auto text = engine->render("index_file.html", view.to_values());
    if (!text) return Error("Failed to render index template: " + text.error().debug());
    return text;
  });
  if (!rendered) return rendered.take_error();
  if (Status st = platform::write_file(path, *rendered); !st) {
    return Error("Cannot write the index page " + path + ": " + st.error().text());
  }
  log::info_text("HTML folder output generated successfully");
  return {};
}

}  // namespace quenlow::seo_analyzer
