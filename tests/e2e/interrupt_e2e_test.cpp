// A run interrupted by SIGINT or SIGTERM in the middle of a browser crawl, by
// the real executable with real Chromium: the browser is stopped, its profile
// folder (the crawled site's cookies and cache) is removed and nothing else of
// it stays in the temporary folder, the exit status is 128 + the signal's
// number, and no success line is printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/utils/platform/devtools_client.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace {

using quenlow::seo_analyzer::text::contains;
using quenlow::testing::entries_starting_with;
using quenlow::testing::LoopbackServer;
using quenlow::testing::processes_with_argument_containing;
using quenlow::testing::RunOptions;
using quenlow::testing::start_quenlow;
using quenlow::testing::TempDir;

// A page whose GET (the browser's navigation; the crawl's own HEAD request
// is answered at once) is held until the test lets it go, so that the crawl
// is surely in the middle of rendering it when the signal comes.
class HeldPage {
 public:
  void serve(LoopbackServer& srv) {
    srv.server().Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "GET") {
        std::unique_lock lock(mutex_);
        ++navigations_;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
      }
      res.set_content("<html><head><title>Tea</title></head><body><p>Green tea.</p></body></html>", "text/html");
    });
  }
  // Waits (bounded) until the browser asks for the page.
  bool wait_for_navigation() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return navigations_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int navigations_ = 0;
  bool released_ = false;
};

TEST(InterruptE2e, AnInterruptedBrowserCrawlLeavesNoBrowserAndNoProfileFolder) {
  if (!quenlow::seo_analyzer::platform::find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
  struct Case {
    const char* name;
    std::vector<int> signals;  // sent back to back
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"SIGINT", {SIGINT}, 130, "Interrupted by SIGINT"},
      {"SIGINT twice", {SIGINT, SIGINT}, 130, "Interrupted by SIGINT"},
      {"SIGTERM", {SIGTERM}, 143, "Interrupted by SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldPage page;  // outlives the server, whose threads wait on it
    LoopbackServer srv;
    page.serve(srv);
    srv.start();
    TempDir dir, tmp;  // the browser's profile goes into tmp
    RunOptions options;
    options.env["TMPDIR"] = tmp.path();
    auto run = start_quenlow({"--url-to-begin-crawl", srv.url("/"), "--spa", "--output-type", "jsonl",
                              "--output-file", dir.file("r.jsonl"), "--disable-external-links", "--rate-limit", "0"},
                             options);
    const bool navigating = page.wait_for_navigation();
    EXPECT_TRUE(navigating) << "the browser never asked for the page";
    if (navigating) {
      // The browser runs with its profile folder.
      EXPECT_FALSE(entries_starting_with(tmp.path(), "quenlow-browser-").empty());
      for (int signal : c.signals) run->signal(signal);
    }
    const auto r = run->wait();
    page.release();
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    EXPECT_FALSE(contains(r.out, "Crawl completed successfully")) << r.out;
    // Nothing of the browser is left in the temporary folder: neither its
    // profile nor the folder Chromium keeps its singleton socket in.
    EXPECT_TRUE(entries_starting_with(tmp.path(), "").empty())
        << ::testing::PrintToString(entries_starting_with(tmp.path(), ""));
    EXPECT_TRUE(processes_with_argument_containing(tmp.path()).empty());
  }
}

}  // namespace
