// The crawl's URL-stack loop with the real per-URL task against a loopback
// site: links with fragments cost one request per page, and the page list
// keeps what the report writers still read.
#include "seo_analyzer/crawler/crawler_state/url_processing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/logging.h"
#include "seo_analyzer/page/page.h"
#include "support/loopback_server.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;

// Crawls a loopback site from `start` by plain HTTP with the settings;
// returns the crawler with its state.
RequestCrawler crawl_from(const std::string& start, const CrawlerConfig& config) {
  RequestCrawler crawler = RequestCrawler::create(config);
  CrawlerState& state = crawler.state();
  state.base_domain->write([](auto& d) { d = "127.0.0.1"; });
  state.url_stack->write([&](auto& s) { s.push_back(start); });
  auto client = crawler.client();
  EXPECT_TRUE(process_stack(state, [client](const std::string& url) {
                return RequestCrawler::fetch_content_with_client(url, client);
              }).ok());
  return crawler;
}

// Three pages that link to each other through fragments. Their links stand
// in <nav>, which text extraction leaves out: the pages have no text, so
// their analysis needs no keyword model.
class UrlProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      ++requests_[req.method + " " + req.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const std::map<std::string, std::string> pages = {
        {"/", R"(<a href="/a#one">1</a><a href="/a#two">2</a><a href="#top">top</a><a href="/b">b</a>)"},
        {"/a", R"(<a href="/#intro">home</a><a href="/b#x">b</a><a href="/a#self">self</a>)"},
        {"/b", R"(<a href="/a#one">a</a>)"},
    };
    for (const auto& [path, links] : pages) {
      const std::string body = "<html><head><title>" + path + "</title></head><body><nav>" + links +
                               "</nav><div id=\"p" + std::to_string(path.size()) + "\"></div></body></html>";
      srv_.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/html");
      });
    }
    srv_.start();
  }

  // Crawls the site from "/#intro" with the output type; returns the state.
  RequestCrawler crawl(OutputType type) {
    CrawlerConfig config;
    config.output_type = type;
    config.disable_external_links = true;
    config.concurrent_requests = 4;
    config.rate_limit = 0;
    return crawl_from(srv_.url("/#intro"), config);
  }

  std::map<std::string, int> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  LoopbackServer srv_;
  std::mutex mutex_;
  std::map<std::string, int> requests_;
};

TEST_F(UrlProcessingTest, EveryPageIsRequestedOnceWhateverTheFragmentsOfItsLinks) {
  RequestCrawler crawler = crawl(OutputType::Jsonl);
  EXPECT_EQ(requests(), (std::map<std::string, int>{
                            {"GET /", 1}, {"HEAD /", 1}, {"GET /a", 1}, {"HEAD /a", 1}, {"GET /b", 1}, {"HEAD /b", 1}}));
  EXPECT_EQ(crawler.state().visited_urls->copy(),
            (std::unordered_set<std::string>{srv_.url("/"), srv_.url("/a"), srv_.url("/b")}));

  // The report names each page once, by its URL without a fragment, and
  // keeps every link as the page wrote it.
  std::istringstream lines(crawler.state().output->read([](const OutputFile& o) { return o.buffer(); }));
  std::map<std::string, std::vector<std::string>> links;
  for (std::string line; std::getline(lines, line);) {
    const auto page = nlohmann::json::parse(line);
    links[page.at("url").get<std::string>()] = page.at("internal_links").get<std::vector<std::string>>();
  }
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[srv_.url("/")], (std::vector<std::string>{srv_.url("/a#one"), srv_.url("/a#two"),
                                                            srv_.url("/#top"), srv_.url("/b")}));
  EXPECT_EQ(links[srv_.url("/a")],
            (std::vector<std::string>{srv_.url("/#intro"), srv_.url("/b#x"), srv_.url("/a#self")}));
}

// Once written, a page of a single-file report is not kept (nothing reads it
// again); the HTML folder's index reads every page at the end, so those stay,
// without their bodies.
TEST_F(UrlProcessingTest, PageListKeepsWhatLaterStepsRead) {
  {
    RequestCrawler crawler = crawl(OutputType::Jsonl);
    crawler.state().pages->read([](const auto& pages) {
      EXPECT_EQ(pages.size(), 3u);
      for (const auto& page : pages) EXPECT_FALSE(page);
    });
  }
  {
    RequestCrawler crawler = crawl(OutputType::HtmlFolder);
    crawler.state().pages->read([](const auto& pages) {
      ASSERT_EQ(pages.size(), 3u);
      for (const auto& page : pages) {
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->html.has_value()) << page->url;
        EXPECT_TRUE(page->analyzers.empty()) << page->url;
        EXPECT_TRUE(page->metadata.title.has_value()) << page->url;
        EXPECT_FALSE(page->resources.internal_links.empty()) << page->url;
      }
    });
  }
}

// A page that links an image, a PDF, a JSON file and a text file before
// another page: each of the four is said once and skipped (no page, no
// report line), and they do not count toward the page limit, which the two
// pages reach. Their bodies are empty: analysed as pages, they would need
// no keyword model either.
TEST(UrlProcessing, ResponsesThatAreNoPagesAreSkippedAndDoNotCountTowardThePageLimit) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  logging::set_sink_for_testing([&](logging::Level, std::string_view line) {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(line);
  });
  LoopbackServer srv;
  const std::pair<const char*, const char*> files[] = {{"/logo.png", "image/png"},
                                                       {"/guide.pdf", "application/pdf"},
                                                       {"/data.json", "application/json"},
                                                       {"/notes.txt", "text/plain"}};
  std::string links = "<a href=\"/more\">more</a>";
  for (const auto& [path, type] : files) {
    links += std::string("<a href=\"") + path + "\">file</a>";
    srv.server().Get(path, [type](const httplib::Request&, httplib::Response& res) { res.set_content("", type); });
  }
  for (const std::string path : {"/", "/more"}) {
    const std::string body =
        "<html><head><title>" + path + "</title></head><body><nav>" + links + "</nav></body></html>";
    srv.server().Get(path,
                     [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
  }
  srv.start();

  CrawlerConfig config;
  config.output_type = OutputType::Jsonl;
  config.disable_external_links = true;
  config.concurrent_requests = 1;
  config.rate_limit = 0;
  config.max_pages = 2;
  RequestCrawler crawler = crawl_from(srv.url("/"), config);

  std::istringstream report(crawler.state().output->read([](const OutputFile& o) { return o.buffer(); }));
  std::vector<std::string> reported;
  for (std::string line; std::getline(report, line);) reported.push_back(nlohmann::json::parse(line).at("url"));
  EXPECT_EQ(reported, (std::vector<std::string>{srv.url("/"), srv.url("/more")}));
  for (const auto& [path, type] : files) {
    const std::string skipped =
        "Skipping " + srv.url(path) + ": not an HTML or XML page (Content-Type " + std::string(type) + ")";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), 1) << skipped;
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Detected HTML content for URL: " + srv.url(path) + ". Enabling keyword analysis."),
              0)
        << path;
  }
  logging::reset_for_testing();
}

}  // namespace
}  // namespace quenlow::seo_analyzer
