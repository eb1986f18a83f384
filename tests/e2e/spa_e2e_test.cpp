// Whole crawls with --spa by the real executable: a loopback single-page
// application rendered in real Chromium, compared with a plain-HTTP crawl of
// the same site, and a run without a browser to start.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "seo_analyzer/utils/platform/devtools_client.h"
#include "support/json_values.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::entries_starting_with;
using quenlow::testing::LoopbackServer;
using quenlow::testing::pages_by_url;
using quenlow::testing::processes_with_argument_containing;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

// True when needle occurs anywhere in hay; an empty needle always matches, since find then returns
// 0.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A two-page loopback site whose visible text and only link are written by an inline script into
// an empty app div. Only a crawl that runs the script can find the oolong page. Every request the
// server receives is counted.
class SpaE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv_.server();
    // Runs before routing for every request and returns Unhandled, so the Get routes below still
    // answer; the count lets tests prove the crawler fetched nothing.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The served HTML holds only the title and an empty div; the heading, text and link appear
    // only once the script has run.
    auto page = [](const std::string& title, const std::string& script) {
      return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
             "</title></head><body><div id=app></div><script>" + script + "</script></body></html>";
    };
    // The link to /app/oolong exists only in this script string, so a crawl that does not render
    // the page never sees it.
    const std::string home = page("Tea shop", "document.getElementById('app').innerHTML = "
                                              "'<h1>Rendered green tea guide</h1><p>Brewing green tea at the right "
                                              "temperature keeps it sweet.</p><a href=\"/app/oolong\">Oolong</a>';");
    const std::string oolong = page("Oolong", "document.getElementById('app').innerHTML = "
                                              "'<h1>Rendered oolong notes</h1><p>Oolong tea sits between green "
                                              "and black tea.</p>';");
    s.Get("/", [home](const httplib::Request&, httplib::Response& res) { res.set_content(home, "text/html"); });
    s.Get("/app/oolong",
          [oolong](const httplib::Request&, httplib::Response& res) { res.set_content(oolong, "text/html"); });
    srv_.start();
  }

  LoopbackServer srv_;
  // Atomic because the pre-routing handler runs on the server's threads while the test body reads
  // the value.
  std::atomic<int> requests_{0};
};

TEST_F(SpaE2eTest, TheReportHoldsTheRenderedContentAndBothTimings) {
  if (!quenlow::seo_analyzer::platform::find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
  TempDir dir;
  TempDir tmp;  // the browser's profile goes here
  RunOptions options;
  // The browser's profile goes under TMPDIR, so pointing it at tmp lets the checks below see
  // whether a profile folder is left behind.
  options.env["TMPDIR"] = tmp.path();

  const std::string report = dir.file("spa.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", srv_.url("/"), "--spa", "--output-type", "jsonl", "--output-file",
                        report, "--disable-external-links", "--rate-limit", "0", "--concurrent-requests", "4"},
                       options);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto pages = pages_by_url(read_file(report));
  // Two pages: the home page and the oolong page, reachable only through the link the script
  // built.
  ASSERT_EQ(pages.size(), 2u) << r.out;
  const auto& home = pages.at(srv_.url("/"));
  EXPECT_TRUE(contains(home.dump(), "Rendered green tea guide")) << home.dump();
  EXPECT_TRUE(contains(pages.at(srv_.url("/app/oolong")).dump(), "Rendered oolong notes"));
  for (const auto& [url, page] : pages) {
    // In a --spa run both timings must be unsigned numbers. The time to first byte must be above
    // zero and no later than the total load time.
    ASSERT_TRUE(page.at("ttfb_millis").is_number_unsigned()) << url;
    ASSERT_TRUE(page.at("total_load_time_millis").is_number_unsigned()) << url;
    EXPECT_GT(page.at("ttfb_millis").get<std::uint64_t>(), 0u) << url;
    EXPECT_LE(page.at("ttfb_millis").get<std::uint64_t>(), page.at("total_load_time_millis").get<std::uint64_t>());
  }
  // No browser process and no profile folder outlive the run.
  EXPECT_TRUE(processes_with_argument_containing(tmp.path()).empty());
  EXPECT_TRUE(entries_starting_with(tmp.path(), "quenlow-browser-").empty());

  // Plain HTTP sees neither the built text nor the built link, and no timings.
  const std::string plain_report = dir.file("plain.jsonl");
  // The same site crawled without --spa, for comparison.
  auto plain = run_quenlow({"--url-to-begin-crawl", srv_.url("/"), "--output-type", "jsonl", "--output-file",
                            plain_report, "--disable-external-links", "--rate-limit", "0"});
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  auto plain_pages = pages_by_url(read_file(plain_report));
  // One page only, because the served HTML has no link to follow.
  ASSERT_EQ(plain_pages.size(), 1u);
  EXPECT_FALSE(contains(plain_pages.begin()->second.dump(), "Rendered green tea guide"));
  EXPECT_TRUE(plain_pages.begin()->second.at("ttfb_millis").is_null());
}

TEST_F(SpaE2eTest, NoBrowserEndsTheRunBeforeCrawling) {
  TempDir dir;
  RunOptions options;
  // A CHROME_PATH that names no file must end the run before any request is made, which the zero
  // count at the end confirms.
  options.env["CHROME_PATH"] = "/nonexistent/chromium";
  auto r = run_quenlow({"--url-to-begin-crawl", srv_.url("/"), "--spa", "--output-type", "jsonl", "--output-file",
                        dir.file("r.jsonl")},
                       options);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "CHROME_PATH names no executable file: /nonexistent/chromium")) << r.err;
  EXPECT_EQ(requests_.load(), 0);
}

// A browser that exits as soon as it starts (CHROME_PATH=/bin/true) fails
// every kind of browser run, a sitemap crawl as well as a page crawl: status
// 1, the browser's error on the "Error: " line, no success line, nothing
// requested of the site, and no profile folder left.
TEST_F(SpaE2eTest, ABrowserThatCannotStartFailsEveryBrowserRun) {
  // Registered on this test's server only: a one-entry sitemap listing the home page, so the
  // sitemap case has a valid start.
  srv_.server().Get("/sitemap.xml", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("<urlset><url><loc>" + srv_.url("/") + "</loc></url></urlset>", "application/xml");
  });
  struct Case {
    const char* name;
    std::vector<std::string> start;
  };
  const Case cases[] = {
      {"page crawl", {"--url-to-begin-crawl", srv_.url("/")}},
      {"sitemap crawl", {"--url-to-begin-crawl", srv_.url("/sitemap.xml"), "--is-sitemap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, tmp;
    RunOptions options;
    // /bin/true exits at once, so the browser never comes up for either kind of crawl.
    options.env["CHROME_PATH"] = "/bin/true";
    options.env["TMPDIR"] = tmp.path();
    std::vector<std::string> args = c.start;
    for (const char* a : {"--spa", "--output-type", "jsonl", "--disable-external-links"}) args.emplace_back(a);
    args.insert(args.end(), {"--output-file", dir.file("r.jsonl")});
    // The counter is shared by both cases in the loop, so each case compares against its own
    // snapshot; an unchanged count means not even the sitemap was fetched.
    const int before = requests_.load();
    auto r = run_quenlow(args, options);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Error: \"The browser /bin/true did not start: ")) << r.err;
    EXPECT_FALSE(contains(r.out, "Crawl completed successfully")) << r.out;
    EXPECT_EQ(requests_.load(), before);
    // The profile folder must be removed even when the browser failed to start.
    EXPECT_TRUE(entries_starting_with(tmp.path(), "quenlow-browser-").empty());
  }
}

}  // namespace
