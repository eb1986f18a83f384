#include "seo_analyzer/crawler/crawler_state/url_processing.h"

#include <filesystem>
#include <utility>

#include "seo_analyzer/crawler/crawl_url.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/files.h"

namespace quenlow::seo_analyzer {

namespace {

// The per-page files of the two folder formats are written by the report
// writers; until they are part of the build the pages are only kept.
Status write_page_json(CrawlerState&, const Page&) { return {}; }
Status write_page_html_file(CrawlerState&, const std::filesystem::path&, const Page&) { return {}; }

// Writes a kept page's text to the single report file under one acquisition
// of the output lock (for JSON Lines the line break travels with the text).
// The first failure is logged and kept: the run then ends with an error.
void write_report_output(CrawlerState& state, const std::string& text, Guarded<std::optional<Error>>& write_error) {
  Status st = state.output->write([&](OutputFile& out) { return out.write_all(text); });
  if (st) return;
  const bool first = write_error.write([&](std::optional<Error>& slot) {
    if (slot) return false;
    slot = st.error();
    return true;
  });
  if (first) log::error_text("Error writing the report file: " + st.error().text());
}

// Writes the file of the page just stored, for the folder formats.
void write_folder_output(CrawlerState& state, const std::string& url) {
  if (state.output_type == OutputType::JsonFiles) {
    Status st = state.pages->read([&](const auto& pages) { return write_page_json(state, *pages.back()); });
    if (!st) log::info_text("Error writing JSON file for page " + url + ": " + st.error().text());
  } else if (state.output_type == OutputType::HtmlFolder) {
    state.html_output_dir->read([&](const std::optional<std::string>& dir) {
      if (!dir) return;
      const std::filesystem::path pages_dir = std::filesystem::path(*dir) / "pages";
      if (Status created = platform::create_dir_all(pages_dir.string()); !created) {
        log::info_text("Error creating pages directory: " + created.error().text());
        return;
      }
      Status st = state.pages->read(
          [&](const auto& pages) { return write_page_html_file(state, pages_dir, *pages.back()); });
      if (!st) log::info_text("Error writing HTML file for page " + url + ": " + st.error().text());
    });
  }
}

}  // namespace

Status process_stack(CrawlerState& state, FetchContent fetch, std::shared_ptr<CrawlProblems> problems) {
  if (!problems) problems = std::make_shared<CrawlProblems>();
  const CrawlTaskContext context = CrawlTaskContext::from_state(state, std::move(fetch));
  auto task = [&context, &problems](const std::string& url) {
    auto result = crawl_url(url, context);
    if (!result && !problems->start_url.empty() && url == problems->start_url) {
      problems->start_url_error.write([&](std::optional<Error>& slot) {
        if (!slot) slot = result.error();
      });
    }
    return result;
  };
  auto on_page_stored = [&problems](CrawlerState& s, const PageOutcome& outcome) {
    if (!outcome.output.empty()) write_report_output(s, outcome.output, problems->report_write_error);
    write_folder_output(s, outcome.url);
  };
  return run_url_stack_loop(state, task, on_page_stored);
}

}  // namespace quenlow::seo_analyzer
