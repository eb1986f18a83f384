#include "seo_analyzer/analyzers/external_link_analyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/utils/html/selector.h"
#include "support/loopback_server.h"
#include "support/silent_listener.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::SilentListener;
using testing::keys_of;
using testing::run;

// A page on a named host: every link to the loopback server (an IP
// address) leads to another domain.
constexpr const char* PAGE = "https://tea.example/shop/";

std::string anchor(const std::string& href) { return "<a href='" + href + "'>x</a>"; }

// Answers HEAD requests (served by the GET handlers) and counts them by path.
class LinkServer {
 public:
  LinkServer() {
    auto& s = srv_.server();
    s.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) { count(req, res, 200); });
    s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) { count(req, res, 404); });
    s.Get("/moved-no-target", [this](const httplib::Request& req, httplib::Response& res) { count(req, res, 302); });
    s.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      count(req, res, 200);
      const int left = std::stoi(req.matches[1]);
      res.set_redirect(left > 1 ? "/hop/" + std::to_string(left - 1) : "/ok");
    });
    s.Get(R"(/n/(\d+))", [this](const httplib::Request& req, httplib::Response& res) { count(req, res, 200); });
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      count(req, res, 200);
    });
    srv_.start();
  }
  std::string url(const std::string& path) const { return srv_.url(path); }
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  int total() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [path, hits] : hits_) n += hits;
    return n;
  }

 private:
  void count(const httplib::Request& req, httplib::Response& res, int status) {
    {
      std::lock_guard lock(mutex_);
      ++hits_[req.path];
    }
    res.status = status;
  }
  LoopbackServer srv_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
};

class ExternalLinkAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(I18n::init("en").ok()); }
  void TearDown() override { I18n::reset_for_testing(); }
};

TEST_F(ExternalLinkAnalyzerTest, StatusesRedirectsAndSchemes) {
  LinkServer server;
  const std::string html = anchor(server.url("/ok")) + anchor(server.url("/missing")) + anchor(server.url("/hop/2")) +
                           anchor(server.url("/hop/3")) + anchor(server.url("/moved-no-target")) +
                           anchor("mailto:shop@tea.example") + anchor("javascript:alert(1)") +
                           anchor("ftp://files.example/a");
  ExternalLinkAnalyzer analyzer;
  const auto findings = run(analyzer, html, PAGE);

  ASSERT_EQ(findings.size(), 6u);
  EXPECT_EQ(findings[0].message, "External link returned error status: " + server.url("/missing"));
  EXPECT_EQ(findings[0].key, "external_link.error_status");
  // Two redirects are followed; a third fails the request.
  EXPECT_EQ(findings[1].key, "external_link.access_failed");
  EXPECT_TRUE(findings[1].message.starts_with("Failed to access external link: " + server.url("/hop/3") + ". Error: "))
      << findings[1].message;
  EXPECT_NE(findings[1].message.find("redirects"), std::string::npos) << findings[1].message;
  EXPECT_EQ(server.requests("/hop/1"), 2);  // reached by both chains; only the shorter went on to /ok
  EXPECT_EQ(server.requests("/ok"), 2);
  // A redirect without a target is a status outside the success range.
  EXPECT_EQ(findings[2].message, "External link returned error status: " + server.url("/moved-no-target"));
  // Other schemes never reach the network.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(findings[i].key, "external_link.access_failed");
    EXPECT_NE(findings[i].message.find("only http and https links are checked"), std::string::npos)
        << findings[i].message;
  }
  EXPECT_TRUE(findings[3].message.starts_with("Failed to access external link: mailto:shop@tea.example. Error: "));
}

TEST_F(ExternalLinkAnalyzerTest, OnlyTheFirstTenExternalLinksAreRequested) {
  LinkServer server;
  std::string html = anchor("/internal") + anchor("https://www.tea.example/");
  for (int i = 0; i < 25; ++i) html += anchor(server.url("/n/" + std::to_string(i)));
  ExternalLinkAnalyzer analyzer;
  EXPECT_TRUE(run(analyzer, html, PAGE).empty());
  EXPECT_EQ(server.total(), 10);
  EXPECT_EQ(server.requests("/n/9"), 1);
  EXPECT_EQ(server.requests("/n/10"), 0);
}

TEST_F(ExternalLinkAnalyzerTest, WhichLinksAreExternal) {
  struct Case {
    const char* page;
    const char* href;
    std::optional<std::string> external;
  };
  const Case cases[] = {
      {PAGE, "/about", std::nullopt},
      {PAGE, "other.html", std::nullopt},
      {PAGE, "https://www.tea.example/x", std::nullopt},
      {PAGE, "http://tea.example:8080/x", std::nullopt},
      {"https://www.tea.example/", "https://tea.example/", std::nullopt},
      {PAGE, "https://blog.tea.example/", "https://blog.tea.example/"},
      {PAGE, "https://other.example/a b", "https://other.example/a%20b"},
      {PAGE, "\"https:\\/\\/other.example\\/x\"", "https://other.example/x"},
      {PAGE, "mailto:shop@tea.example", "mailto:shop@tea.example"},
      {PAGE, "https://[bad/", "https://[bad/"},
      // A site on an IP address: every IP address and host-less link has an
      // empty domain too.
      {"http://10.0.0.1/", "http://192.168.1.1/", std::nullopt},
      {"http://10.0.0.1/", "mailto:x@y.example", std::nullopt},
      {"http://10.0.0.1/", "https://tea.example/", "https://tea.example/"},
  };
  for (const auto& c : cases) {
    ExternalLinkAnalyzer analyzer(std::string(c.page));
    const auto document = html::Document::parse(anchor(c.href));
    const auto element = document.select(html::Selector::must("a")).front();
    EXPECT_EQ(analyzer.resolve_external_link(element), c.external) << c.page << " " << c.href;
  }
  // Without a page URL every link counts, as written (after cleaning).
  ExternalLinkAnalyzer without_page;
  const auto document = html::Document::parse(anchor("/about"));
  EXPECT_EQ(without_page.resolve_external_link(document.select(html::Selector::must("a")).front()), "/about");
}

// A click on an SVG a follows its href; one on an a in MathML goes nowhere
// (checked in Chromium): only the links a click follows are requested.
TEST_F(ExternalLinkAnalyzerTest, SvgLinksAreRequestedAndMathMlOnesAreNot) {
  LinkServer server;
  const std::string html = "<svg><a href='" + server.url("/n/1") + "'><rect/></a><a href='" + server.url("/n/2") +
                           "'><text>t</text></a></svg><math><a href='" + server.url("/n/3") + "'>m</a></math>";
  ExternalLinkAnalyzer analyzer;
  EXPECT_TRUE(run(analyzer, html, PAGE).empty());
  EXPECT_EQ(server.requests("/n/1"), 1);
  EXPECT_EQ(server.requests("/n/2"), 1);
  EXPECT_EQ(server.total(), 2);
}

TEST_F(ExternalLinkAnalyzerTest, AServerThatNeverAnswersFailsAtTheBound) {
  SilentListener silent;
  const std::string link = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  ExternalLinkAnalyzer analyzer;
  const auto findings = run(analyzer, anchor(link), PAGE);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].key, "external_link.access_failed");
  EXPECT_NE(findings[0].message.find("timed out"), std::string::npos) << findings[0].message;
}

TEST_F(ExternalLinkAnalyzerTest, ACrawlAsksOncePerLinkAndEveryPageGetsTheSameFindings) {
  LinkServer server;
  auto checks = std::make_shared<ExternalLinkChecks>();
  // The same footer on every page, the same link twice on one page, and a
  // fragment that the server never sees.
  const std::string footer = anchor(server.url("/missing")) + anchor(server.url("/slow")) +
                             anchor(server.url("/slow#team")) + anchor(server.url("/missing"));
  ExternalLinkAnalyzer fresh;
  const auto expected = run(fresh, footer, PAGE);
  ASSERT_EQ(keys_of(expected), (std::vector<std::string>{"external_link.error_status", "external_link.error_status"}));
  ASSERT_EQ(server.requests("/slow"), 1);

  // Pages analysed at the same time wait for the request in progress.
  std::vector<std::vector<WarningOutput>> results(6);
  std::vector<std::thread> pages;
  for (auto& result : results)
    pages.emplace_back([&, out = &result] {
      ExternalLinkAnalyzer analyzer(std::string(PAGE), checks);
      const auto document = html::Document::parse(footer);
      *out = analyzer.analyze(document, *url::Url::parse(PAGE)).value();
    });
  for (auto& t : pages) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
  EXPECT_EQ(server.requests("/missing"), 2);  // once for the fresh page, once for the crawl
  EXPECT_EQ(server.requests("/slow"), 2);
}

TEST_F(ExternalLinkAnalyzerTest, RememberedAnswersAreBounded) {
  LinkServer server;
  ExternalLinkCheckOptions options;
  options.max_remembered = 1;
  ExternalLinkChecks checks(options);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(checks.check(server.url("/ok")).outcome, LinkCheck::Outcome::Success);
    EXPECT_EQ(checks.check(server.url("/missing")).outcome, LinkCheck::Outcome::ErrorStatus);
  }
  EXPECT_EQ(server.requests("/ok"), 1);
  EXPECT_EQ(server.requests("/missing"), 2);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
