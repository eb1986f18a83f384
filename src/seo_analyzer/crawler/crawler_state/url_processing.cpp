#include "seo_analyzer/crawler/crawler_state/url_processing.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "seo_analyzer/crawler/crawl_url.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

namespace {

// Keeps the first failed write of the report; the run then ends with an
// error. Returns true for that first failure.
bool keep_write_error(Guarded<std::optional<Error>>& write_error, const Error& error) {
  return write_error.write([&](std::optional<Error>& slot) {
    if (slot) return false;
    slot = error;
    return true;
  });
}

// Writes a kept page's text to the single report file under one acquisition
// of the output lock (for JSON Lines the line break travels with the text).
// The first failure is logged and kept.
void write_report_output(CrawlerState& state, const std::string& text, Guarded<std::optional<Error>>& write_error) {
  Status st = state.output->write([&](OutputFile& out) { return out.write_all(text); });
  if (st) return;
  if (keep_write_error(write_error, st.error())) log::error_text("Error writing the report file: " + st.error().text());
}

// Writes the file of the page just stored, for the folder formats. A page
// file that cannot be written is logged and the crawl goes on; the first
// such failure is kept for the end of the run.
void write_folder_output(CrawlerState& state, const std::string& url, Guarded<std::optional<Error>>& write_error) {
  auto failed = [&](std::string what) {
    log::info_text(what);
    keep_write_error(write_error, Error(std::move(what)));
  };
  if (state.output_type == OutputType::JsonFiles) {
    Status st = state.pages->read([&](const auto& pages) { return state.write_page_json(*pages.back()); });
    if (!st) failed("Error writing JSON file for page " + url + ": " + st.error().text());
  } else if (state.output_type == OutputType::HtmlFolder) {
    const std::optional<std::string> dir = state.html_output_dir->copy();
    if (!dir) return;
    const std::filesystem::path pages_dir = std::filesystem::path(*dir) / "pages";
    std::error_code ec;
    std::filesystem::create_directories(pages_dir, ec);
    if (ec) {
      failed("Error creating pages directory: " + Error::from_error_code(ec).text());
      return;
    }
    Status st = state.pages->read([&](const auto& pages) { return state.write_page_html_file(pages_dir, *pages.back()); });
    if (!st) failed("Error writing HTML file for page " + url + ": " + st.error().text());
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
    write_folder_output(s, outcome.url, problems->report_write_error);
  };
  return run_url_stack_loop(state, task, on_page_stored);
}

}  // namespace quenlow::seo_analyzer
