// Rendering real pages of a loopback site in real Chromium: one browser for
// the whole suite, as in a crawl, with short settling times.
#include "seo_analyzer/spa_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/logging.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::entries_starting_with;
using quenlow::testing::LoopbackServer;
using quenlow::testing::processes_with_argument_containing;
using quenlow::testing::TempDir;
using std::chrono::milliseconds;

// The only translation these tests need, used for the HTTP error expected from a 404 page.
constexpr std::string_view MESSAGES = R"({"locale": "en", "messages": {
  "log.http_error": "HTTP error {status_code} for URL: {url}"
}})";

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Every page carries a doctype, which the rendering checks expect to be absent from the start of
// the output.
std::string page(const std::string& body) { return "<!doctype html><html><head><title>t</title></head><body>" + body + "</body></html>"; }

// Short settling times for tests. The time-outs stay the program's, so that
// a loaded machine cannot fail a page that does load.
SPARendererOptions test_options(const std::string& profile_parent) {
  SPARendererOptions o;
  // Browser profiles are created under this directory, so suite teardown can check that none
  // remain.
  o.launch.profile_parent = profile_parent;
  o.load_settle = milliseconds(50);
  o.network_wait = milliseconds(50);
  o.dom_retry_pause = milliseconds(50);
  return o;
}

class SPARendererTest : public ::testing::Test {
 protected:
  // One browser serves every test in the suite; if no browser executable is found it stays null
  // and SetUp skips each test.
  static void SetUpTestSuite() {
    if (!platform::find_browser_executable()) return;
    profiles_ = new TempDir();
    browser_ = new SharedBrowser(test_options(profiles_->path()));
  }
  static void TearDownTestSuite() {
    if (!browser_) return;
    // close must finish before the checks below, which look for leftover processes and profile
    // entries under the parent directory.
    browser_->close();
    // The browser and every helper of it have ended; its profile is gone.
    EXPECT_TRUE(processes_with_argument_containing(profiles_->path()).empty());
    EXPECT_TRUE(entries_starting_with(profiles_->path(), "quenlow-browser-").empty());
    // The browser is deleted before the directory it used as its profile parent.
    delete browser_;
    delete profiles_;
    browser_ = nullptr;
    profiles_ = nullptr;
  }

  void SetUp() override {
    if (!browser_) GTEST_SKIP() << "no Chromium installed";
    // Each test gets the minimal translation table and a sink that discards records, so renderer
    // messages can be built without printing anything.
    ASSERT_TRUE(I18n::init_from("en", {{"en", MESSAGES}}, {{"en", "{}"}}));
    logging::set_sink_for_testing([](logging::Level, std::string_view) {});
    // srv_ is a fixture member, so routes are registered on a fresh server for each test, and
    // start runs only after all of them are in place.
    auto& s = srv_.server();
    auto html = [](std::string body) {
      return [body](const httplib::Request&, httplib::Response& res) { res.set_content(page(body), "text/html"); };
    };
    s.Get("/built", html("<div id=app></div><script>document.getElementById('app').innerHTML = "
                         "'<h1>Built by script</h1>';</script>"));
    // alert, confirm and prompt block a page until answered, so this output shows whether and how
    // the renderer answers them.
    s.Get("/dialogs", html("<script>alert('a'); const c = confirm('b'); const p = prompt('c', 'dflt');"
                           "document.body.append('confirm=' + c + ' prompt=' + p);</script>"));
    // Fifty thousand paragraphs make a large document; the expected tail shows it was read to the
    // end.
    s.Get("/huge", html("<script>const f = document.createDocumentFragment();"
                        "for (let i = 0; i < 50000; i++) { const p = document.createElement('p');"
                        "p.textContent = 'item ' + i; f.appendChild(p); } document.body.appendChild(f);</script>"));
    // After C++ unescaping, the script holds a lone high surrogate, which cannot be turned into
    // UTF-8 as it stands.
    s.Get("/surrogate", html("<script>document.body.append('x\\ud800y');</script>"));
    s.Get("/late", html("<script>addEventListener('load', () => setTimeout(() => "
                        "document.body.append('late text'), 10));</script>"));
    // An error status with a body, unlike /missing-empty, which has none; the two are expected to
    // fail with different messages.
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(page("<h1>Not here</h1>"), "text/html");
    });
    s.Get("/missing-empty", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The image request never completes, so this page's load event never fires.
    s.Get("/never-loads", html("<p>text</p><img src=/stall>"));
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/png", [this](size_t, httplib::DataSink&) {
        // The provider blocks until the server is stopping and then returns false, so the image
        // response stays open for the whole test.
        srv_.wait_until_stopping();
        return false;
      });
    });
    // An attachment response, which the renderer is expected to refuse rather than save.
    s.Get("/download", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=report.bin");
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    // An endless loop occupies the page's main thread, so the load event is never handled.
    s.Get("/busy", html("<script>for (;;) {}</script>"));
    // Navigates to about:blank after loading, so the final document is not an http or https page.
    s.Get("/leaves", html("<script>addEventListener('load', () => { location.href = 'about:blank'; });</script>"));
    // A document that has lost its element by the time it is read: the page
    // takes it away once the renderer has looked for the body.
    s.Get("/emptied", html("<script>const find = Document.prototype.querySelector;"
                           "Document.prototype.querySelector = function (s) { const found = find.call(this, s);"
                           "if (s === 'body') setTimeout(() => document.documentElement.remove(), 0);"
                           "return found; };</script>"));
    // Shadow roots that scripts attach, open and closed, beside a declarative
    // one and elements whose own shadow roots are the browser's.
    s.Get("/shadow", html("<x-open><i>light</i></x-open><x-closed></x-closed><div><template shadowrootmode=open>"
                          "<b>declared</b></template></div><input value=1><video controls></video><script>"
                          "document.querySelector('x-open').attachShadow({mode: 'open'}).innerHTML = "
                          "'<h2>Open root</h2><slot></slot>';"
                          "document.querySelector('x-closed').attachShadow({mode: 'closed'}).innerHTML = "
                          "'<a href=\"/shop\">Closed root</a>';</script>"));
    // Reads storage and cookies, then sets both; a later rendering would see these values only if
    // state carried over between pages.
    s.Get("/store", html("<script>document.body.append('seen=' + localStorage.getItem('seen') + ' cookie=' + "
                         "document.cookie); localStorage.setItem('seen', '1'); "
                         "document.cookie = 'visit=1; max-age=3600';</script>"));
    srv_.start();
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  // A renderer is created for each call; paths without "://" become loopback URLs, while full
  // URLs, including non-http ones, are passed through unchanged.
  Result<SPARenderer::Rendering> render(const std::string& path) {
    auto renderer = SPARenderer::create(*browser_);
    if (!renderer) return renderer.take_error();
    return (*renderer)->load_page(path.find("://") == std::string::npos ? srv_.url(path) : path);
  }

  static TempDir* profiles_;
  static SharedBrowser* browser_;
  LoopbackServer srv_;
};

TempDir* SPARendererTest::profiles_ = nullptr;
SharedBrowser* SPARendererTest::browser_ = nullptr;

TEST_F(SPARendererTest, RendersWhatTheScriptsBuild) {
  struct Case {
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
      {"/built", "<h1>Built by script</h1>"},
      // Dialogs are answered (accepted, with the default prompt text).
      {"/dialogs", "confirm=true prompt=dflt"},
      {"/huge", "<p>item 49999</p></body>"},
      // A lone UTF-16 surrogate in the page text becomes U+FFFD.
      {"/surrogate", "x\xEF\xBF\xBDy"},
      // What the page adds in the settling time after its load event.
      {"/late", "late text"},
      // Shadow roots come as declarative ones, the browser's own do not.
      {"/shadow",
       "<x-open><template shadowrootmode=\"open\"><h2>Open root</h2><slot></slot></template><i>light</i></x-open>"
       "<x-closed><template shadowrootmode=\"closed\"><a href=\"/shop\">Closed root</a></template></x-closed>"
       "<div><template shadowrootmode=\"open\"><b>declared</b></template></div><input value=\"1\">"
       "<video controls=\"\"></video>"},
  };
  for (const Case& c : cases) {
    auto r = render(c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().text();
    EXPECT_TRUE(contains(r->html, c.expected)) << c.path << ": " << r->html.substr(0, 300);
    EXPECT_EQ(r->html.rfind("<html>", 0), 0u) << c.path;  // the document element, not the doctype
  }
}

TEST_F(SPARendererTest, FailuresAreErrorsAndNeverTheBrowsersOwnPages) {
  struct Case {
    std::string url;
    std::string error;
  };
  // The expected texts are matched as substrings, so each "net::ERR_" case accepts any network
  // error code.
  const Case cases[] = {
      {srv_.url("/missing"), "HTTP error 404 Not Found for URL: " + srv_.url("/missing")},
      {srv_.url("/missing-empty"), "Navigation to " + srv_.url("/missing-empty") + " failed: net::ERR_"},
      {"http://127.0.0.1:9/", "Navigation to http://127.0.0.1:9/ failed: net::ERR_"},
      {srv_.url("/leaves"), "ended on about:blank, not an http or https page"},
      {srv_.url("/emptied"), std::string(DOM_NOT_FOUND_TEXT)},
      // Refused: nothing is written to disk.
      {srv_.url("/download"), "Navigation to " + srv_.url("/download") + " failed: net::ERR_ABORTED"},
      {"file:///etc/passwd", "Only http and https URLs are rendered: file:///etc/passwd"},
      {"javascript:alert(1)", "Only http and https URLs are rendered"},
  };
  for (const Case& c : cases) {
    auto r = render(c.url);
    // The streamed message reads r->html, and it is evaluated only when the assertion fails, which
    // is when r holds a rendering.
    ASSERT_FALSE(r) << c.url << " rendered: " << r->html.substr(0, 300);
    EXPECT_TRUE(contains(r.error().text(), c.error)) << c.url << ": " << r.error().text();
  }
}

TEST_F(SPARendererTest, PagesThatNeverLoadFailInBoundedTimeAndTheBrowserGoesOn) {
  // A browser of its own with a short load time-out, which only these pages reach.
  SPARendererOptions options = test_options(profiles_->path());
  // Five seconds; the expected error quotes this value as 5000 ms.
  options.load_timeout = milliseconds(5000);
  // A second browser, using the same profile parent as the suite's browser; it is destroyed when
  // this test ends.
  SharedBrowser browser(options);
  auto render_with = [&](const std::string& path) -> Result<SPARenderer::Rendering> {
    auto renderer = SPARenderer::create(browser);
    if (!renderer) return renderer.take_error();
    return (*renderer)->load_page(srv_.url(path));
  };
  // /never-loads waits on the stalled image and /busy never yields its main thread; both must hit
  // the load time-out.
  for (const char* path : {"/never-loads", "/busy"}) {
    auto r = render_with(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().text(), "Waiting for the load event of " + srv_.url(path) + " failed: timed out after 5000 ms");
  }
  // The same browser must still render an ordinary page after two timed-out ones.
  auto next = render_with("/built");
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(contains(next->html, "Built by script"));
}

TEST_F(SPARendererTest, EveryPageStartsWithoutStorageOrCookiesOfAnother) {
  for (int i = 0; i < 2; ++i) {
    auto r = render("/store");
    ASSERT_TRUE(r) << r.error().text();
    // "cookie=<" holds only when document.cookie was empty, because the closing tag follows the
    // appended text directly.
    EXPECT_TRUE(contains(r->html, "seen=null cookie=<")) << "rendering " << i << ": " << r->html;
  }
}

TEST_F(SPARendererTest, ADeadBrowserIsReplacedForTheNextPage) {
  // get hands out the browser process currently in use; killing it means the next render needs a
  // new one.
  auto first = browser_->get();
  ASSERT_TRUE(first);
  (*first)->kill();
  auto r = render("/built");
  ASSERT_TRUE(r) << r.error().text();
  auto second = browser_->get();
  ASSERT_TRUE(second);
  // The replacement must be a different object from the killed one.
  EXPECT_NE(first->get(), second->get());
}

TEST_F(SPARendererTest, DomReadsAreRetriedOnlyAsOftenAsAsked) {
  auto renderer = SPARenderer::create(*browser_);
  ASSERT_TRUE(renderer);
  // No attempt at all: the document is not read.
  SPARenderer::Tab none;
  // A default Tab with zero attempts: nothing is read, and the result is the not-found error.
  auto zero = (*renderer)->get_dom_content_with_retry(none, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), DOM_NOT_FOUND_TEXT);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
