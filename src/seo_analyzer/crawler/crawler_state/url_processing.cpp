#include "seo_analyzer/crawler/crawler_state/url_processing.h"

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

// Once a page's report output is written, the page list keeps only what a
// later step reads: the HTML folder's index page reads every page at the end
// of the crawl, but not its body or its analyzers; the other formats read
// nothing of a page again, so its entry stays (the number of pages
// analysed) but lets go of the page. Memory then stays flat however many
// pages a crawl has.
void keep_what_later_steps_read(CrawlerState& state) {
  state.pages->write([&](std::vector<std::shared_ptr<Page>>& pages) {
    std::shared_ptr<Page>& page = pages.back();
    if (!page) return;
    if (state.output_type == OutputType::HtmlFolder) {
      page->html.reset();
      page->analyzers.clear();
    } else {
      page.reset();
    }
  });
}

}  // namespace

Status process_stack(CrawlerState& state, FetchContent fetch, std::shared_ptr<CrawlProblems> problems) {
  if (!problems) problems = std::make_shared<CrawlProblems>();
  const CrawlTaskContext context = CrawlTaskContext::from_state(state, std::move(fetch));
  // The loop crawls URLs without their fragments, the start URL too.
  const std::string start_url(url::without_fragment(problems->start_url));
  auto task = [&context, &problems, &start_url](const std::string& url) {
    auto result = crawl_url(url, context);
    if (!result && !start_url.empty() && url == start_url) {
      problems->start_url_error.write([&](std::optional<Error>& slot) {
        if (!slot) slot = result.error();
      });
    }
    return result;
  };
  auto on_page_stored = [&problems](CrawlerState& s, const PageOutcome& outcome) {
    if (!outcome.output.empty()) write_report_output(s, outcome.output, problems->report_write_error);
    auto failure = s.pages->read([&](const auto& pages) { return s.write_folder_page(*pages.back()); });
    if (failure) keep_write_error(problems->report_write_error, Error(std::move(*failure)));
    keep_what_later_steps_read(s);
  };
  // URLs of other hosts end in their task before any request: their starts
  // do not wait the rate-limit delay.
  auto requested = [&state](const std::string& url) { return is_requested(url, state.base_domain->copy()); };
  return run_url_stack_loop(state, task, on_page_stored, requested);
}

}  // namespace quenlow::seo_analyzer
