// The "html-folder" report: one page document per finished page in
// "pages/" (CrawlerState::write_page_html_file) and the summary page
// "index.html" written after the crawl (CrawlerState::write_html_folder_output).
// The view models below take every decision the two templates show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/keyword_analysis.h"
#include "seo_analyzer/page/formatters/html.h"

namespace quenlow::seo_analyzer {

inline constexpr std::size_t INDEX_TOP_PAGES = 10;
inline constexpr std::size_t INDEX_KEYWORDS = 500;

// The depth of a URL's path for the index page's order: the "/" characters
// of the text after the first "://" (up to a second "://", if any), or of the
// whole text without one, counted before the first "?". "h/x/y?q=/z" has 2.
std::size_t path_depth(std::string_view url);

// The title a page document shows: the page's title, or "Untitled" when it
// has none; every "/" and "\" replaced by "_".
std::string page_file_title(const std::optional<std::string>& title);

// The address of a page file from the index page: "pages/" + stem + ".html",
// percent-encoded so that no character of the stem changes the path.
std::string page_file_href(std::string_view stem);

// The values of the page document "page_file.html".
struct PageFileView {
  formatters::html::LinkView page;  // the page URL
  std::string heading_title;        // the title, "N/A" when empty
  std::string page_content;         // the rendered page section, inserted as it is

  static PageFileView make(std::string_view url, const std::string& title, std::string page_content);
  formatters::html::TemplateValues to_values() const;
};

// What the index page reads of one page of the page list.
struct IndexPageInput {
  std::string_view url;
  std::size_t issues = 0;                              // its number of findings
  const std::vector<KeywordAnalysis>* keywords = nullptr;
  std::optional<std::string> file_stem;                // none when no page file was written
};

struct IndexEntryView {
  std::string url;
  std::string issues;                // the number of findings
  std::optional<std::string> href;   // the page file, when one was written

  formatters::html::TemplateValues to_values() const;
};

// The values of the summary page "index_file.html".
struct IndexView {
  std::string date;
  std::size_t total_pages = 0;
  std::size_t total_issues = 0;
  std::string avg_issues;  // rounded to 2 decimals; 0 without pages
  // At most 10 pages, most findings first; equal counts in page-list order.
  std::vector<IndexEntryView> top_pages;
  // Every page, by path depth, then by URL bytes.
  std::vector<IndexEntryView> pages_by_depth;
  // Each keyword's scores summed over the pages; the 500 highest totals,
  // highest first (equal totals by keyword text).
  std::vector<formatters::html::KeywordView> keywords;

  static IndexView build(const std::vector<IndexPageInput>& pages, std::string date);
  formatters::html::TemplateValues to_values() const;
};

}  // namespace quenlow::seo_analyzer
