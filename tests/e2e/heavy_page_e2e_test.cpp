// Small pages crawled beside a heavy one reach the report while the heavy one
// is still being analysed, by the real executable with its real model. The
// start page links the small pages and the heavy one, which the crawl starts
// first, on the thread that has just analysed the start page: every page is
// fetched at once, on a task thread of its own, and the heavy page's keyword
// request reaches the model first (the small pages are served only once the
// model has taken it), so that every model thread works on it when the small
// pages' requests come.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/utils/text/unicode.h"
#include "support/loopback_server.h"
#include "support/made_up_words.h"
#include "support/run_binary.h"

namespace {

using quenlow::seo_analyzer::text::contains;
using quenlow::testing::LoopbackServer;
using quenlow::testing::made_up_words;
using quenlow::testing::read_file;
using quenlow::testing::RunOptions;
using quenlow::testing::start_quenlow;
using quenlow::testing::TempDir;

constexpr int SMALL_PAGES = 10;
// The heavy page's words (four syllables each): made up and all different,
// so that none of its candidate phrases is computed for another page. Its
// keywords take the model more than a minute of one core: far longer than
// ten small pages.
constexpr std::size_t HEAVY_WORDS = 20000;

// Holds each request until `expected` of them have come, so that they are
// answered only when all of them are in flight at once. After 20 s of
// waiting (only a guard against a hang, within the crawl's 30 s time-out for
// a request) it holds none any more.
class AllAtOnce {
 public:
  explicit AllAtOnce(std::size_t expected) : expected_(expected) {}
  void arrive() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) all_in_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return all_in_ || gave_up_; })) gave_up_ = true;
    changed_.notify_all();
  }
  bool all_in() const {
    std::lock_guard lock(mutex_);
    return all_in_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t expected_;
  std::size_t arrived_ = 0;
  bool all_in_ = false;
  bool gave_up_ = false;
};

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The URLs of the complete records of a JSON Lines report, in order.
std::vector<std::string> reported_urls(const std::string& report) {
  std::vector<std::string> urls;
  for (std::size_t begin = 0, end; (end = report.find('\n', begin)) != std::string::npos; begin = end + 1) {
    urls.push_back(nlohmann::json::parse(report.substr(begin, end - begin)).at("url").get<std::string>());
  }
  return urls;
}

TEST(HeavyPageE2e, SmallPagesCrawledBesideAHeavyOneAreReportedWhileItIsAnalysed) {
  TempDir dir;
  const std::string log = dir.file("log.txt");
  const std::string heavy_text = made_up_words(HEAVY_WORDS, 4);
  // How the model's log line shows that it has taken the heavy page's request.
  const std::string heavy_taken = "Actor received message: AnalyzeKeywordsWithOptions { texts: [\"" +
                                  heavy_text.substr(0, 16);

  // The start page lists the heavy page last, so that the crawl, which takes
  // the links last first, starts it before the small ones, on the thread that
  // has just analysed the start page.
  std::string links;
  for (int i = 0; i < SMALL_PAGES; ++i) links += "<a href=\"/tea" + std::to_string(i) + ".html\">tea</a> ";
  links += "<a href=\"/heavy.html\">heavy</a>";

  AllAtOnce linked_pages(SMALL_PAGES + 1);  // outlives the server, whose threads wait on it
  LoopbackServer srv;
  srv.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Tea shop", "<p>Teas of every kind.</p>" + links), "text/html");
  });
  srv.server().Get("/heavy.html", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") linked_pages.arrive();
    res.set_content(page("Heavy page", "<p>" + heavy_text + "</p>"), "text/html");
  });
  srv.server().Get(R"(/tea(\d+)\.html)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") {
      linked_pages.arrive();
      // Served once the model has taken the heavy page's request (20 s at
      // most: only a guard against a hang).
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!contains(read_file(log), heavy_taken) && std::chrono::steady_clock::now() < give_up && !srv.stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    const std::string n = req.matches[1];
    res.set_content(page("Tea " + n, "<h1>Tea " + n + "</h1><p>Tea " + n +
                                         " is steamed and dried, rolled by hand or fully oxidised.</p>"),
                    "text/html");
  });
  srv.start();

  RunOptions options;
  options.timeout_seconds = 280;
  const std::string report = dir.file("report.jsonl");
  auto run = start_quenlow({"--url-to-begin-crawl", srv.url("/"), "--rate-limit", "0", "--disable-external-links",
                            "--output-type", "jsonl", "--output-file", report, "--log-file", log},
                           options);

  // Watches the report until every small page is in it or the heavy page is.
  std::set<std::string> small_pages;
  for (int i = 0; i < SMALL_PAGES; ++i) small_pages.insert(srv.url("/tea" + std::to_string(i) + ".html"));
  std::vector<std::string> urls;
  bool heavy_reported = false;
  std::size_t small_reported = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(260);  // a guard against a hang
  while (std::chrono::steady_clock::now() < give_up) {
    urls = reported_urls(read_file(report));
    small_reported = 0;
    heavy_reported = false;
    for (const auto& url : urls) {
      small_reported += small_pages.count(url);
      heavy_reported = heavy_reported || url == srv.url("/heavy.html");
    }
    if (heavy_reported || small_reported == small_pages.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run->signal(SIGTERM);  // the heavy page's analysis is not waited for
  const auto r = run->wait();

  EXPECT_TRUE(linked_pages.all_in()) << "the pages linked from the start page were not fetched at once";
  EXPECT_TRUE(contains(read_file(log), heavy_taken)) << "the model never took the heavy page's request";
  EXPECT_EQ(small_reported, small_pages.size()) << ::testing::PrintToString(urls);
  EXPECT_FALSE(heavy_reported) << "the small pages waited for the heavy one: " << ::testing::PrintToString(urls);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 143) << r.exit_code << r.out << r.err;
}

}  // namespace
