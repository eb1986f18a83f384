/*
 * The headless-browser fetch strategy. create pairs a new crawl state with one SharedBrowser held
 * by shared pointer, so the crawler and every fetch closure it hands to the URL-stack loop use the
 * same browser. Each fetch goes through render, which gets or restarts the browser, opens a
 * renderer for the page, loads it and wraps the HTML with its time to first byte and total load
 * time. check_browser starts the browser before the stack is seeded, and after_stack closes it
 * once the loop has returned.
 */
#include "seo_analyzer/crawler/browser_crawler.h"

#include <chrono>
#include <utility>

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

BrowserCrawler BrowserCrawler::create(const CrawlerConfig& config, std::optional<int> report_fd,
                                      SPARendererOptions renderer_options) {
  return BrowserCrawler(CrawlerState::create(config, report_fd),
                        std::make_shared<SharedBrowser>(std::move(renderer_options)));
}

Status BrowserCrawler::check_browser() const {
  // get starts the browser when none runs; its error is returned unchanged, so crawl_with_browser
  // fails before any URL goes on the stack.
  auto started = browser_->get();
  if (!started) return started.take_error();
  return {};
}

Result<std::string> BrowserCrawler::fetch_content_from_spa(std::string url) const {
  // No problems record is passed, so a browser start failure is only logged here. Only the wrapper
  // text is returned; the encoding is dropped.
  auto rendered = render(*browser_, url, nullptr);
  if (!rendered) return rendered.take_error();
  return std::move(rendered->text);
}

FetchContent BrowserCrawler::fetch(std::shared_ptr<CrawlProblems> problems) const {
  // The closure holds its own copies of both shared pointers, so the browser and the problems
  // record stay alive while the loop holds the fetch. The raw pointer given to render is valid for
  // as long as the closure lives.
  return [browser = browser_, problems](const std::string& url) { return render(*browser, url, problems.get()); };
}

void BrowserCrawler::close_browser() { browser_->close(); }

Result<net::DecodedDocument> BrowserCrawler::render(SharedBrowser& browser, const std::string& url,
                                                    CrawlProblems* problems) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;

  log::info_text("Creating SPA renderer for URL: " + url);
  // The browser runs already, or is started (again) here. A browser that
  // cannot be started is no fault of the page: it is said for every page,
  // and the run fails.
  if (auto started = browser.get(); !started) {
    log::error_text("Failed to start the browser for " + url + ": " + started.error().text());
    if (problems) {
      // Many workers render at once, so the slot is written under its lock. Only the first start
      // failure is kept: later failures leave it as it is, and the run reports the earliest one.
      problems->browser_start_error.write([&](std::optional<Error>& slot) {
        if (!slot) slot = started.error();
      });
    }
    return started.take_error();
  }
  auto renderer = SPARenderer::create(browser);
  if (!renderer) return renderer.take_error();
  log::info_text("SPA renderer created successfully");
  // The clock starts after the renderer exists, so the total covers the page load only, not the
  // browser start or the renderer creation.
  const auto start = std::chrono::steady_clock::now();
  log::info_text("Fetching SPA content from: " + url);

  // Every way out releases the renderer ("Cleaning up renderer"), which
  // disposes of the page's browser context.
  auto rendering = (*renderer)->load_page(url);
  if (!rendering) return rendering.take_error();
  log::info_text("SPA response received successfully (length: " + std::to_string(rendering->html.size()) + ")");
  const auto total = static_cast<std::uint64_t>(
      duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count());
  log::info_text("Total load time for " + url + ": " + std::to_string(total) + " ms");
  // crawl_url strips this wrapper again with utils::extract_performance_metrics, recovering the
  // two timings and the HTML.
  std::string wrapper = utils::build_rendering_wrapper(rendering->ttfb_millis, total, rendering->html);
  renderer->reset();
  // There are no tentative bytes because the browser's encoding is final, so crawl_url's duplicate
  // check hashes the text.
  return net::DecodedDocument{std::move(wrapper), rendering->encoding, std::nullopt};
}

void BrowserCrawler::after_stack(CrawlerState&) {
  close_browser();
  log::info_text("Completed stack processing");
}

}  // namespace quenlow::seo_analyzer
