// The browser fetch strategy with real Chromium on a loopback site: the
// rendering wrapper and its lines, crawls through the URL-stack loop, and a
// browser that dies in the middle of a crawl.
#include "seo_analyzer/crawler/browser_crawler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/logging.h"
#include "seo_analyzer/page/page.h"
#include "support/loopback_server.h"
#include "support/mock_api_service.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::entries_starting_with;
using quenlow::testing::LoopbackServer;
using quenlow::testing::processes_with_argument_containing;
using quenlow::testing::TempDir;
using std::chrono::milliseconds;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::string html_page(const std::string& body) {
  return "<!doctype html><html><head><meta charset=utf-8><title>t</title></head><body>" + body + "</body></html>";
}

// The main process of a browser whose profile lies under `folder` (its
// helpers carry a --type= argument).
pid_t browser_main_process(const std::string& folder) {
  for (pid_t pid : processes_with_argument_containing(folder)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (contains(cmdline, "--remote-debugging-pipe") && !contains(cmdline, "--type=")) return pid;
  }
  return -1;
}

// Kills that process as a crash would; false when there is none.
bool kill_browser_main_process(const std::string& folder) {
  const pid_t pid = browser_main_process(folder);
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

// An executable shell script in `dir`.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  quenlow::testing::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Responses that the browser opens as documents of their own type, and
// one it sniffs as HTML.
struct ServedFile {
  const char* path;
  const char* content_type;  // none: no Content-Type header
  std::string body;
  const char* not_a_page;  // the error's text, none for a page
};
const ServedFile SERVED_FILES[] = {
    {"/logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
     "not an HTML or XML page (the browser opened it as image/png)"},
    {"/notes.txt", "text/plain", "<p>Notes</p>", "not an HTML or XML page (the browser opened it as text/plain)"},
    {"/data.json", "application/json", "{\"a\": 1}",
     "not an HTML or XML page (the browser opened it as application/json)"},
    {"/untyped-page", nullptr, html_page("<div id=untyped></div>"), nullptr},
};

class BrowserCrawlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
    ASSERT_TRUE(I18n::init_from("en", {{"en", R"({"locale": "en", "messages": {}})"}}, {{"en", "{}"}}));
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) {
      std::lock_guard lock(lines_mutex_);
      lines_.emplace_back(text);
    });
    auto& s = srv_.server();
    // Quotes, backslashes, tabs, line breaks and a control character must
    // survive the wrapper unchanged.
    s.Get("/tricky", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(html_page("<p title='say \"hi\"'>back\\slash\ttab\r\nline \x01 caf\xC3\xA9</p>"), "text/html");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(html_page("gone"), "text/html");
    });
    // A single-page application: the link and the elements exist only once
    // its script has run. (No text: this test program has no keyword model.)
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(html_page("<div id=app></div><script>document.getElementById('app').innerHTML = "
                                "'<div id=rendered-home></div><a href=\"/app/one\"></a>';</script>"),
                      "text/html");
    });
    // Its header's label, which wins over the page's meta, names windows-1252.
    s.Get("/app/one", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(html_page("<script>document.body.insertAdjacentHTML('beforeend', "
                                "'<div id=rendered-one></div>');</script>"),
                      "text/html; charset=latin1");
    });
    for (const ServedFile& file : SERVED_FILES) {
      if (!file.content_type) continue;  // served by a service of its own
      s.Get(file.path, [&file](const httplib::Request&, httplib::Response& res) {
        res.set_content(file.body, file.content_type);
      });
    }
    srv_.start();
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
    if (profiles_) {
      EXPECT_TRUE(processes_with_argument_containing(profiles_->path()).empty());
      EXPECT_TRUE(entries_starting_with(profiles_->path(), "quenlow-browser-").empty());
    }
  }

  BrowserCrawler crawler(std::size_t concurrency = 2, std::optional<std::string> executable = std::nullopt) {
    profiles_ = std::make_unique<TempDir>();
    CrawlerConfig config;
    config.spa = true;
    config.rate_limit = 0;
    config.concurrent_requests = concurrency;
    config.disable_external_links = true;
    SPARendererOptions options;
    options.launch.profile_parent = profiles_->path();
    options.launch.executable = std::move(executable);
    options.load_settle = milliseconds(50);
    options.network_wait = milliseconds(50);
    options.dom_retry_pause = milliseconds(50);
    return BrowserCrawler::create(config, std::nullopt, options);
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }

  // Crawls from "/" with the given fetch and returns the kept pages by URL.
  static std::map<std::string, std::shared_ptr<Page>> crawl(CrawlerState& state, FetchContent fetch,
                                                            const std::string& start) {
    state.base_domain->write([](auto& d) { d = "127.0.0.1"; });
    state.url_stack->write([&](auto& s) { s.push_back(start); });
    EXPECT_TRUE(process_stack(state, std::move(fetch)));
    std::map<std::string, std::shared_ptr<Page>> out;
    for (const auto& p : state.pages->copy()) out[p->url] = p;
    return out;
  }

  LoopbackServer srv_;
  std::unique_ptr<TempDir> profiles_;
  std::atomic<bool> killed_{false};
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

TEST_F(BrowserCrawlerTest, FetchWrapsTheRenderedPageWithBothTimings) {
  BrowserCrawler c = crawler();
  {
    std::lock_guard lock(lines_mutex_);
    lines_.clear();
  }
  const std::string url = srv_.url("/tricky");
  auto wrapper = c.fetch_content_from_spa(url);
  ASSERT_TRUE(wrapper) << wrapper.error().text();
  const auto metrics = utils::extract_performance_metrics(*wrapper);
  ASSERT_TRUE(metrics.ttfb_millis && metrics.total_load_time_millis) << *wrapper;
  EXPECT_LE(*metrics.ttfb_millis, *metrics.total_load_time_millis);
  EXPECT_TRUE(contains(metrics.content,
                       "<p title=\"say &quot;hi&quot;\">back\\slash\ttab\nline \x01 caf\xC3\xA9</p>"))
      << metrics.content;

  // The lines of one rendering, in order.
  std::vector<std::string> got = lines();
  for (auto& line : got) {
    for (const char* timed : {"TTFB for ", "Total load time for "}) {
      if (line.rfind(timed, 0) == 0) line = timed + url + ": N ms";
    }
    if (line.rfind("SPA response received successfully (length: ", 0) == 0) line = "SPA response received (N)";
  }
  const std::vector<std::string> expected = {
      "Creating SPA renderer for URL: " + url, "SPA renderer created successfully", "Fetching SPA content from: " + url,
      "Starting page load for: " + url, "Navigating to URL", "TTFB for " + url + ": N ms",
      "Initial navigation complete", "Waiting for body element", "Body element found", "Waiting for network idle",
      "Load event complete, waiting for network", "Network wait complete", "Extracting DOM content",
      "DOM content extracted successfully", "Tab closed", "SPA response received (N)",
      "Total load time for " + url + ": N ms", "Cleaning up renderer"};
  // Running as root adds one line about the sandbox before the first page.
  got.erase(std::remove(got.begin(), got.end(), "Running as root: the browser's sandbox is turned off"), got.end());
  EXPECT_EQ(got, expected);
  c.close_browser();
}

TEST_F(BrowserCrawlerTest, AFailedRenderingReleasesItsRenderer) {
  BrowserCrawler c = crawler();
  auto wrapper = c.fetch_content_from_spa(srv_.url("/missing"));
  ASSERT_FALSE(wrapper);
  EXPECT_EQ(wrapper.error().text(), "log.http_error");  // the key: no text in this test's table
  const auto got = lines();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "Cleaning up renderer");
  c.close_browser();
}

// The browser opens images, text and JSON too: by the type it gives the
// document, only HTML (or XML) is a page; it sniffs a response without a
// Content-Type as it always does.
TEST_F(BrowserCrawlerTest, WhatTheBrowserDoesNotOpenAsHtmlIsNoPage) {
  BrowserCrawler browser = crawler();
  for (const ServedFile& file : SERVED_FILES) {
    // The loopback server always sends a Content-Type.
    std::optional<quenlow::testing::HeadRecordingService> untyped;
    if (!file.content_type) untyped.emplace(quenlow::testing::CannedReply{200, file.body, ""});
    auto wrapper = browser.fetch_content_from_spa(untyped ? untyped->base_url() + file.path : srv_.url(file.path));
    if (!file.not_a_page) {
      ASSERT_TRUE(wrapper) << file.path << ": " << wrapper.error().text();
      EXPECT_TRUE(contains(utils::extract_performance_metrics(*wrapper).content, "<div id=\"untyped\">")) << *wrapper;
      continue;
    }
    ASSERT_FALSE(wrapper) << file.path;
    EXPECT_EQ(wrapper.error().kind(), Error::Kind::NotAPage) << file.path;
    EXPECT_EQ(wrapper.error().text(), file.not_a_page) << file.path;
  }
  browser.close_browser();
}

TEST_F(BrowserCrawlerTest, ACrawlSeesWhatScriptsBuildAndPlainHttpDoesNot) {
  // The HTML the crawl's fetch handed to page analysis (the page list lets
  // go of it once a page is written), out of the browser's wrapper.
  std::mutex bodies_mutex;
  std::map<std::string, std::string> bodies;
  auto recording = [&](FetchContent fetch) -> FetchContent {
    return [&, fetch](const std::string& url) {
      auto body = fetch(url);
      std::lock_guard lock(bodies_mutex);
      if (body) bodies[url] = utils::extract_performance_metrics(body->text).content;
      return body;
    };
  };
  BrowserCrawler c = crawler();
  auto pages = crawl(c.state(), recording(c.fetch()), srv_.url("/"));
  c.close_browser();
  ASSERT_EQ(pages.size(), 2u);
  const auto& home = pages.at(srv_.url("/"));
  const auto& one = pages.at(srv_.url("/app/one"));
  EXPECT_TRUE(contains(bodies[srv_.url("/")], "<div id=\"rendered-home\"></div>"));
  EXPECT_TRUE(contains(bodies[srv_.url("/app/one")], "<div id=\"rendered-one\"></div>"));
  for (const auto& page : {home, one}) {
    ASSERT_TRUE(page->ttfb_millis && page->total_load_time_millis) << page->url;
    EXPECT_LE(*page->ttfb_millis, *page->total_load_time_millis);
  }
  // The records name the encoding the browser read each page in.
  EXPECT_EQ(home->encoding, "utf-8");
  EXPECT_EQ(one->encoding, "windows-1252");

  CrawlerConfig plain_config;
  plain_config.disable_external_links = true;
  RequestCrawler plain = RequestCrawler::create(plain_config);
  auto client = plain.client();
  bodies.clear();
  auto plain_pages = crawl(plain.state(), recording([client](const std::string& u) {
                             return RequestCrawler::fetch_content_with_client(u, client);
                           }),
                           srv_.url("/"));
  ASSERT_EQ(plain_pages.size(), 1u);
  const auto& plain_home = plain_pages.begin()->second;
  EXPECT_FALSE(contains(bodies[srv_.url("/")], "<div id=\"rendered-home\">"));
  EXPECT_FALSE(plain_home->ttfb_millis);
}

TEST_F(BrowserCrawlerTest, ABrowserKilledMidCrawlIsReplacedAndLeavesNothingBehind) {
  std::string links;
  for (int i = 1; i <= 6; ++i) {
    const std::string path = "/p" + std::to_string(i);
    links += "<a href=\"" + path + "\"></a>";
    srv_.server().Get(path, [this, i](const httplib::Request& req, httplib::Response& res) {
      // The browser dies (as in a crash) while it loads the third page (the
      // task's own HEAD request comes first).
      if (i == 3 && req.method == "GET" && !killed_.exchange(true)) kill_browser_main_process(profiles_->path());
      res.set_content(html_page("<div id=page-" + std::to_string(i) + "></div>"), "text/html");
    });
  }
  srv_.server().Get("/links", [links](const httplib::Request&, httplib::Response& res) {
    res.set_content(html_page(links), "text/html");
  });
  BrowserCrawler c = crawler(2);
  auto pages = crawl(c.state(), c.fetch(), srv_.url("/links"));
  EXPECT_TRUE(killed_);
  // The stack is last in, first out: /p1 is rendered last, by the new browser.
  EXPECT_TRUE(pages.count(srv_.url("/p1"))) << "pages: " << pages.size();
  EXPECT_FALSE(pages.count(srv_.url("/p3")));
  c.close_browser();
  // TearDown: no process of either browser and no profile folder is left.
}

// The browser starts for the crawl, then ends while the sitemap is read and
// cannot be started again: every page says so, and the sitemap run fails
// instead of reporting success with an empty report.
TEST_F(BrowserCrawlerTest, ABrowserThatCannotBeStartedAgainFailsTheSitemapRun) {
  auto chromium = platform::find_browser_executable();
  ASSERT_TRUE(chromium);
  TempDir bin;
  // The real browser the first time, then a browser that exits at once.
  const std::string started_once = bin.file("started-once");
  const std::string browser = write_script(
      bin, "browser", "if [ -e '" + started_once + "' ]; then exit 1; fi\ntouch '" + started_once + "'\nexec '" +
                          *chromium + "' \"$@\"\n");
  BrowserCrawler c = crawler(2, browser);
  c.state().output_type = OutputType::Jsonl;  // into memory: no report folder
  std::atomic<bool> was_running{false};
  srv_.server().Get("/sitemap.xml", [&](const httplib::Request&, httplib::Response& res) {
    was_running = browser_main_process(profiles_->path()) > 0;
    c.close_browser();
    res.set_content("<urlset><url><loc>" + srv_.url("/") + "</loc></url><url><loc>" + srv_.url("/app/one") +
                        "</loc></url></urlset>",
                    "application/xml");
  });
  const Status result = c.crawl_sitemap(srv_.url("/sitemap.xml"));
  EXPECT_TRUE(was_running) << "the browser did not run when the sitemap was read";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text().rfind("The browser " + browser + " did not start: ", 0), 0u)
      << result.error().text();
  EXPECT_TRUE(c.state().pages->read([](const auto& p) { return p.empty(); }));
  const auto got = lines();
  for (const char* path : {"/", "/app/one"}) {
    const std::string line = "Failed to start the browser for " + srv_.url(path) + ": The browser " + browser;
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
        << line;
  }
}

TEST_F(BrowserCrawlerTest, NoBrowserToRunIsAClearError) {
  BrowserCrawler c = crawler();
  const char* old = std::getenv("CHROME_PATH");
  const std::string saved = old ? old : "";
  ::setenv("CHROME_PATH", "/nonexistent/chrome", 1);
  const Status found = c.check_browser();
  if (old) ::setenv("CHROME_PATH", saved.c_str(), 1);
  else ::unsetenv("CHROME_PATH");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "CHROME_PATH names no executable file: /nonexistent/chrome");
}

// A browser that exits at once or never answers on its pipe: a sitemap run
// ends with the browser's error before anything is requested, a page's
// fetch says which page could not be rendered and why, and nothing of the
// browser is left behind. (A fake browser; no Chromium needed.)
class BrowserStartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init_from("en", {{"en", R"({"locale": "en", "messages": {}})"}}, {{"en", "{}"}}));
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      std::lock_guard lock(mutex_);
      if (level == logging::Level::Error) errors_.emplace_back(text);
    });
    srv_.server().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv_.server().Get("/sitemap.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("<urlset><url><loc>" + srv_.url("/page") + "</loc></url></urlset>", "application/xml");
    });
    srv_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>page</body></html>", "text/html");
    });
    srv_.start();
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  LoopbackServer srv_;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

// A browser that exits at once or never answers on its pipe: a sitemap run
// ends with the browser's error before anything is requested, a page's
// fetch logs which page could not be rendered and why, and nothing of the
// browser is left behind. (Fake browsers; no Chromium needed.)
TEST_F(BrowserStartFailureTest, EndsTheRunBeforeAnyRequestAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* script;
    const char* error;  // after "The browser <path> did not start: " (the pipe's end may be seen
                        // when the first command is written or when its reply is read)
  };
  const Case cases[] = {
      {"exits at once", "exit 0\n", "Browser.getVersion failed: the browser"},
      {"never speaks", "exec sleep 60\n", "Browser.getVersion timed out after 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin, profiles;
    const std::string browser = write_script(bin, "browser", c.script);
    const std::string error = "The browser " + browser + " did not start: " + c.error;
    CrawlerConfig config;
    config.spa = true;
    config.rate_limit = 0;
    config.disable_external_links = true;
    SPARendererOptions options;
    options.launch.executable = browser;
    options.launch.profile_parent = profiles.path();
    options.launch.command_timeout = milliseconds(300);
    {
      BrowserCrawler crawler = BrowserCrawler::create(config, std::nullopt, options);
      const Status result = crawler.crawl_sitemap(srv_.url("/sitemap.xml"));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text().substr(0, error.size()), error);
      EXPECT_EQ(requests_.load(), 0);

      auto page = crawler.fetch_content_from_spa(srv_.url("/page"));
      ASSERT_FALSE(page);
      const std::string line = "Failed to start the browser for " + srv_.url("/page") + ": " + error;
      const auto got = errors();
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
          << line;
    }
    EXPECT_TRUE(processes_with_argument_containing(profiles.path()).empty());
    EXPECT_TRUE(entries_starting_with(profiles.path(), "quenlow-browser-").empty());
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
