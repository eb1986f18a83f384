#include "seo_analyzer/spa_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/utils/net/charset.h"
#include "seo_analyzer/utils/net/http_client.h"
#include "seo_analyzer/utils/net/mime_sniff.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the body element is looked for.
constexpr milliseconds BODY_POLL_INTERVAL{100};
constexpr const char* BODY_PRESENT_SCRIPT = "document.querySelector('body') !== null";
// The MIME type the browser gave the document: an image, a PDF or a text
// file opens in a document of its own type.
constexpr const char* DOCUMENT_TYPE_SCRIPT = "document.contentType";
// The status of the response the document came from (0 when unknown).
constexpr const char* RESPONSE_STATUS_SCRIPT =
    "(() => { const n = performance.getEntriesByType('navigation')[0]; return n ? n.responseStatus || 0 : 0; })()";
// The encoding the browser read the document in.
constexpr const char* CHARACTER_SET_SCRIPT = "document.characterSet";

std::string_view builtin_script(std::string_view name) {
  const auto text = resources::find(name);
  if (!text) {
    // Only a broken build lacks it.
    std::fprintf(stderr, "fatal: built-in browser script missing: %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *text;
}

bool is_web_scheme(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return false;
  const std::string scheme = parsed->scheme();
  return scheme == "http" || scheme == "https";
}

std::string string_member(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The main frame of a Page.getFrameTree reply (an empty object when missing).
json main_frame_of(const json& tree) {
  auto frame_tree = tree.find("frameTree");
  if (frame_tree == tree.end() || !frame_tree->is_object()) return json::object();
  auto frame = frame_tree->find("frame");
  return frame != frame_tree->end() && frame->is_object() ? *frame : json::object();
}

// Evaluates an expression in the page and returns its value as a remote
// object ({"type": ..., "value": ...}, or with `by_reference` an
// "objectId" in place of an object's value); an exception in the page is an
// error.
Result<json> evaluate(platform::DevToolsSession& session, const std::string& expression, bool await_promise,
                      std::optional<milliseconds> timeout = std::nullopt, bool by_reference = false) {
  auto reply = session.command(
      "Runtime.evaluate",
      {{"expression", expression}, {"returnByValue", !by_reference}, {"awaitPromise", await_promise}}, timeout);
  if (!reply) return reply.take_error();
  if (auto ex = reply->find("exceptionDetails"); ex != reply->end() && ex->is_object()) {
    std::string text = "Script failed in the page";
    std::string detail;
    if (auto exc = ex->find("exception"); exc != ex->end() && exc->is_object()) detail = string_member(*exc, "description");
    if (detail.empty()) detail = string_member(*ex, "text");
    if (!detail.empty()) text += ": " + detail.substr(0, detail.find('\n'));
    return Error(text);
  }
  auto result = reply->find("result");
  if (result == reply->end() || !result->is_object()) return json::object();
  return std::move(*result);
}

void log_root_sandbox_once() {
  static std::once_flag once;
  std::call_once(once, [] { log::info_text("Running as root: the browser's sandbox is turned off"); });
}

}  // namespace

std::string load_idle_script(milliseconds settle) {
  return "(" + std::string(builtin_script("browser/load_idle.js")) + "\n)(" + std::to_string(settle.count()) + ")";
}

std::string_view dom_html_script() { return builtin_script("browser/dom_html.js"); }

// ---- the crawl's browser ----

SharedBrowser::SharedBrowser(SPARendererOptions options) : options_(std::move(options)) {}

SharedBrowser::~SharedBrowser() { close(); }

Result<std::shared_ptr<platform::DevToolsBrowser>> SharedBrowser::get() {
  std::shared_ptr<platform::DevToolsBrowser> dead;  // ended outside the lock
  std::lock_guard lock(mutex_);
  if (browser_ && browser_->alive()) return browser_;
  dead = std::move(browser_);
  if (!options_.launch.sandbox && !platform::browser_sandbox_available()) log_root_sandbox_once();
  auto launched = platform::DevToolsBrowser::launch(options_.launch);
  if (!launched) return launched.take_error();
  browser_ = std::move(*launched);
  return browser_;
}

void SharedBrowser::close() {
  std::shared_ptr<platform::DevToolsBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    browser = std::move(browser_);
  }
  if (browser) browser->close();
}

// ---- one page's renderer ----

Result<std::unique_ptr<SPARenderer>> SPARenderer::create(SharedBrowser& shared) {
  auto browser = shared.get();
  if (!browser) return browser.take_error();
  auto context = (*browser)->command("Target.createBrowserContext");
  if (!context) return context.take_error();
  const std::string context_id = string_member(*context, "browserContextId");
  if (context_id.empty()) return Error("Target.createBrowserContext gave no context id");
  // A page never writes files: downloads are refused.
  auto denied =
      (*browser)->command("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", context_id}});
  if (!denied) {
    (void)(*browser)->command("Target.disposeBrowserContext", {{"browserContextId", context_id}});
    return denied.take_error();
  }
  return std::unique_ptr<SPARenderer>(new SPARenderer(std::move(*browser), shared.options(), context_id));
}

SPARenderer::~SPARenderer() {
  log::info_text("Cleaning up renderer");
  // Closes every tab and popup of the page with it.
  (void)browser_->command("Target.disposeBrowserContext", {{"browserContextId", context_id_}});
}

Result<SPARenderer::Tab> SPARenderer::new_tab() {
  auto target = browser_->command("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context_id_}});
  if (!target) return target.take_error();
  Tab tab;
  tab.target_id = string_member(*target, "targetId");
  if (tab.target_id.empty()) return Error("Target.createTarget gave no target id");
  auto session = platform::DevToolsSession::attach(browser_, tab.target_id);
  if (!session) return session.take_error();
  tab.session = std::move(*session);
  for (const char* method : {"Page.enable", "Page.setLifecycleEventsEnabled"}) {
    json params = json::object();
    if (std::string_view(method) == "Page.setLifecycleEventsEnabled") params["enabled"] = true;
    if (auto r = tab.session->command(method, std::move(params)); !r) return r.take_error();
  }
  return tab;
}

Result<SPARenderer::Rendering> SPARenderer::load_page(const std::string& url) {
  log::info_text("Starting page load for: " + url);
  if (!is_web_scheme(url)) return Error("Only http and https URLs are rendered: " + url);
  auto tab = new_tab();
  if (!tab) return tab.take_error();
  return render_in(*tab, url);
}

Result<SPARenderer::Rendering> SPARenderer::render_in(Tab& tab, const std::string& url) {
  platform::DevToolsSession& session = *tab.session;

  // The blank page's own load must not count as the load of the URL.
  auto tree = session.command("Page.getFrameTree");
  if (!tree) return tree.take_error();
  const json frame = main_frame_of(*tree);
  const std::string main_frame = string_member(frame, "id");
  const std::string blank_loader = string_member(frame, "loaderId");
  session.clear_events();

  log::info_text("Navigating to URL");
  const auto navigation_start = Clock::now();
  auto navigated = session.command("Page.navigate", {{"url", url}});
  if (!navigated) return navigated.take_error();
  // A failed navigation shows the browser's own error page, which is no
  // page of the site.
  if (const std::string error = string_member(*navigated, "errorText"); !error.empty()) {
    return Error("Navigation to " + url + " failed: " + error);
  }
  if (auto d = navigated->find("isDownload"); d != navigated->end() && d->is_boolean() && d->get<bool>()) {
    return Error::not_a_page("not an HTML or XML page (the browser took it for a download)");
  }
  Rendering rendering;
  rendering.ttfb_millis =
      static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(Clock::now() - navigation_start).count());
  log::info_text("TTFB for " + url + ": " + std::to_string(rendering.ttfb_millis) + " ms");

  auto loaded = session.wait_for_event(
      [&](const platform::DevToolsEvent& e) {
        return e.method == "Page.lifecycleEvent" && string_member(e.params, "name") == "load" &&
               string_member(e.params, "frameId") == main_frame &&
               string_member(e.params, "loaderId") != blank_loader;
      },
      options_.load_timeout);
  if (!loaded) return Error("Waiting for the load event of " + url + " failed: " + loaded.error().text());
  // Only an HTML or XML document is a page, by the type the browser gave it.
  auto type = evaluate(session, DOCUMENT_TYPE_SCRIPT, false);
  if (!type) return type.take_error();
  if (const json v = type->value("value", json()); v.is_string()) {
    const std::string essence = net::media_type_essence(v.get<std::string>());
    if (!net::is_html_or_xml(essence, {})) {
      return Error::not_a_page("not an HTML or XML page (the browser opened it as " + essence + ")");
    }
  }
  log::info_text("Initial navigation complete");
  log::info_text("Waiting for body element");

  const auto body_deadline = Clock::now() + options_.body_timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<milliseconds>(body_deadline - Clock::now());
    if (left.count() <= 0) {
      return Error("No body element in " + url + " within " + std::to_string(options_.body_timeout.count()) + " ms");
    }
    auto found = evaluate(session, BODY_PRESENT_SCRIPT, false, std::min(left, browser_->command_timeout()));
    if (!found) return found.take_error();
    if (found->value("value", json()) == true) break;
    std::this_thread::sleep_for(std::min(BODY_POLL_INTERVAL, left));
  }
  log::info_text("Body element found");
  log::info_text("Waiting for network idle");

  if (auto idle = evaluate(session, load_idle_script(options_.load_settle), true); !idle) return idle.take_error();
  log::info_text("Load event complete, waiting for network");
  std::this_thread::sleep_for(options_.network_wait);
  log::info_text("Network wait complete");
  log::info_text("Extracting DOM content");

  auto html = get_dom_content_with_retry(tab, options_.dom_attempts);
  if (!html) return html.take_error();

  // The page the document belongs to must still be a page of the web, and
  // one that its server delivered as a success, as for a plain request.
  auto final_tree = session.command("Page.getFrameTree");
  if (!final_tree) return final_tree.take_error();
  const std::string final_url = string_member(main_frame_of(*final_tree), "url");
  if (!is_web_scheme(final_url)) {
    return Error("Navigation to " + url + " ended on " + final_url + ", not an http or https page");
  }
  auto status = evaluate(session, RESPONSE_STATUS_SCRIPT, false);
  if (!status) return status.take_error();
  if (const json v = status->value("value", json()); v.is_number_integer()) {
    const int code = v.get<int>();
    if (code != 0 && (code < 200 || code > 299)) {
      return Error(i18n::tf("log.http_error", {{"status_code", net::status_text(code)}, {"url", url}}));
    }
  }
  auto character_set = evaluate(session, CHARACTER_SET_SCRIPT, false);
  if (!character_set) return character_set.take_error();
  rendering.encoding = net::encoding_for_label(string_member(*character_set, "value")).value_or("utf-8");
  if (const std::size_t limit = net::HttpClientOptions{}.max_body_bytes; html->size() > limit) {
    return Error("rendered document for url (" + url + ") exceeds the limit of " + std::to_string(limit) + " bytes");
  }
  log::info_text("DOM content extracted successfully");

  if (auto closed = browser_->command("Target.closeTarget", {{"targetId", tab.target_id}}); !closed) {
    return closed.take_error();
  }
  log::info_text("Tab closed");
  rendering.html = std::move(*html);
  return rendering;
}

Result<std::string> SPARenderer::get_dom_content_with_retry(Tab& tab, std::uint32_t max_attempts) {
  Error last(std::string{DOM_NOT_FOUND_TEXT});
  for (std::uint32_t attempt = 0; attempt < max_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(options_.dom_retry_pause);
    auto root = evaluate(*tab.session, std::string(dom_html_script()), false, std::nullopt, true);
    if (!root) {
      last = root.take_error();
      continue;
    }
    const std::string root_id = string_member(*root, "objectId");
    if (!root_id.empty()) {
      // The document element's HTML with every shadow root in it, open or
      // closed, written as a declarative one: the page is then read with
      // its shadow roots, as a page fetched by plain HTTP is.
      auto html = tab.session->command("DOM.getOuterHTML", {{"objectId", root_id}, {"includeShadowDOM", true}});
      if (!html) {
        last = html.take_error();
        continue;
      }
      std::string text = string_member(*html, "outerHTML");
      if (!text::trim(text).empty()) return text;
    }
    last = Error(std::string{DOM_NOT_FOUND_TEXT});
  }
  return last;
}

}  // namespace quenlow::seo_analyzer
