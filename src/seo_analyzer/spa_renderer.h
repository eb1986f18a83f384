// Rendering pages in a headless browser, for sites that build their pages
// with scripts (single-page applications).
//
// A crawl starts one browser (SharedBrowser, on first use) and renders each
// page in a renderer of its own: a fresh browser context of that browser,
// which shares no cookies, storage or cache with any other page, as if the
// browser had been started for this page alone. A page is rendered by
// opening a tab, navigating it, waiting for its load event and its body
// element, letting it settle, and reading the document's HTML.
//
//   SharedBrowser browser;
//   auto renderer = SPARenderer::create(browser);
//   auto page = (*renderer)->load_page("https://example.com/");   // {ttfb_millis, html}
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/platform/devtools_client.h"

namespace quenlow::seo_analyzer {

// The display text of a document that stays empty (the renderer's
// DOMNotFound error).
inline constexpr std::string_view DOM_NOT_FOUND_TEXT = "Could not extract DOM content";

// The waits of a rendering. The defaults are the program's; tests shorten
// the settling times.
struct SPARendererOptions {
  platform::BrowserLaunchOptions launch;
  // Waiting for the page's load event after the navigation.
  std::chrono::milliseconds load_timeout = platform::DEVTOOLS_COMMAND_TIMEOUT;
  // Waiting for a body element after the load event.
  std::chrono::milliseconds body_timeout{30000};
  // The load script's pause after the load event.
  std::chrono::milliseconds load_settle{2000};
  // The pause after the load script, for late network requests.
  std::chrono::milliseconds network_wait{2000};
  // Between two reads of an empty document.
  std::chrono::milliseconds dom_retry_pause{1000};
  std::uint32_t dom_attempts = 3;
};

// LOAD_IDLE_SCRIPT: an expression whose promise resolves `settle` after the
// page's load event (or after `settle` when the document is already complete).
std::string load_idle_script(std::chrono::milliseconds settle);
// DOM_HTML_SCRIPT: the document element, or null when the document has
// none. Its HTML is read with its shadow roots over the protocol.
std::string_view dom_html_script();

// The crawl's one browser: started on first use, started again when it has
// died, closed (process group ended, profile removed) by close() or with
// this object. Safe to use from many threads.
class SharedBrowser {
 public:
  explicit SharedBrowser(SPARendererOptions options = {});
  ~SharedBrowser();
  SharedBrowser(const SharedBrowser&) = delete;
  SharedBrowser& operator=(const SharedBrowser&) = delete;

  // The running browser, launching one when there is none or it has died.
  Result<std::shared_ptr<platform::DevToolsBrowser>> get();
  // Ends the browser; a later get() starts a new one.
  void close();
  const SPARendererOptions& options() const { return options_; }

 private:
  const SPARendererOptions options_;
  std::mutex mutex_;
  std::shared_ptr<platform::DevToolsBrowser> browser_;
};

// The renderer of one page: its own browser context in the crawl's browser.
// Releasing it logs "Cleaning up renderer" and disposes of the context with
// everything the page opened.
class SPARenderer {
 public:
  // A tab of the renderer, attached for commands.
  struct Tab {
    std::string target_id;
    std::unique_ptr<platform::DevToolsSession> session;
  };
  struct Rendering {
    std::uint64_t ttfb_millis = 0;  // the duration of the navigation command
    std::string html;
    // The encoding the browser read the page in, named as encoding_for_label names it.
    std::string_view encoding = "utf-8";
  };

  // Fails when no browser can be started or it refuses a new context.
  static Result<std::unique_ptr<SPARenderer>> create(SharedBrowser& browser);
  ~SPARenderer();
  SPARenderer(const SPARenderer&) = delete;
  SPARenderer& operator=(const SPARenderer&) = delete;

  // Opens a tab, navigates it to the URL (http and https only), waits for
  // the load event and a body element, lets the page settle, reads its HTML
  // and closes the tab. Fails on a navigation error, on a page that ends on
  // a response status outside 200-299 or on another scheme, on any time-out,
  // and when the document stays empty (DOM_NOT_FOUND_TEXT). A document that
  // the browser does not open as HTML or XML (an image, a PDF, a text file,
  // a download) fails with Error::not_a_page once it has loaded.
  Result<Rendering> load_page(const std::string& url);

  // Reads the document's HTML, its shadow roots written as declarative ones
  // (templates with a shadowrootmode), up to `max_attempts` times with the
  // retry pause between two attempts: an attempt fails when the document has
  // no element, or its HTML is blank. The last attempt's error when none
  // gives a document.
  Result<std::string> get_dom_content_with_retry(Tab& tab, std::uint32_t max_attempts);

 private:
  SPARenderer(std::shared_ptr<platform::DevToolsBrowser> browser, SPARendererOptions options,
              std::string context_id)
      : browser_(std::move(browser)), options_(std::move(options)), context_id_(std::move(context_id)) {}
  Result<Tab> new_tab();
  // The steps of load_page after the tab is open.
  Result<Rendering> render_in(Tab& tab, const std::string& url);

  std::shared_ptr<platform::DevToolsBrowser> browser_;
  SPARendererOptions options_;
  std::string context_id_;
};

}  // namespace quenlow::seo_analyzer
