// The per-URL task against loopback servers: the host check, the header
// request, the character set of the Content-Type header and the drop of
// repeated bodies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/analyzers/external_link_checks.h"
#include "seo_analyzer/crawler/crawl_url.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/vector_store.h"
#include "support/loopback_server.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;

TEST(CharsetFromContentType, Table) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "utf-8"},
      {"text/html", "utf-8"},
      {"text/html; Charset=\"ISO-8859-1\"", "ISO-8859-1"},
      {"text/html; charset='Shift_JIS'", "Shift_JIS"},
      {"text/html;charset=", ""},
      {"text/html; charset=a=b", "a"},
      {"text/html; foo=bar; CHARSET = koi8-r ", "utf-8"},  // "charset =" does not begin with "charset="
      {"text/html;   charset=windows-1252  ; q=1", "windows-1252"},
      {std::string("text/html; charset=\xC3\xA9"), "utf-8"},  // a byte outside visible ASCII
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(page_encoding_from_content_type(value), expected) << value.value_or("<none>");
  }
}

// A crawl state with the plain-HTTP fetch, for one task at a time.
struct TaskFixture {
  static CrawlerConfig config() {
    CrawlerConfig c;
    c.output_type = OutputType::Jsonl;
    c.disable_external_links = true;
    return c;
  }

  RequestCrawler crawler = RequestCrawler::create(config());
  CrawlTaskContext context;

  explicit TaskFixture(std::optional<std::string> base_domain) {
    crawler.state().base_domain->write([&](auto& d) { d = base_domain; });
    auto client = crawler.client();
    context = CrawlTaskContext::from_state(crawler.state(), [client](const std::string& url) {
      return RequestCrawler::fetch_content_with_client(url, client);
    });
  }
};

class CrawlUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path);
      }
      if (req.method == "HEAD" && req.path == "/no-head") {
        res.status = 405;
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const std::string page = "<html><head><title>Same</title></head><body><p>Same text.</p></body></html>";
    for (const char* path : {"/no-head", "/a", "/b"}) {
      srv_.server().Get(path, [page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html");
      });
    }
    // A windows-1252 page that says so only in its markup, and an XHTML
    // page served as HTML; neither has body text, so no keyword model is
    // needed.
    srv_.server().Get("/cafe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
          "<title>Caf\xE9 \x96 menu</title></head><body></body></html>",
          "text/html");
    });
    srv_.server().Get("/xhtml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
          "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Guide</title>"
          "<link rel=\"stylesheet\" href=\"/site.css\" /></head><body><img src=\"/logo.png\" /></body></html>",
          "text/html; charset=ISO-8859-1");
    });
    srv_.start();
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  LoopbackServer srv_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST_F(CrawlUrlTest, UrlsOffTheStartHostAreDroppedWithoutARequest) {
  TaskFixture f("127.0.0.1");
  const std::string other_host = "http://localhost:" + std::to_string(srv_.port()) + "/a";
  for (const std::string& url : {other_host, std::string("mailto:shop@example.com"), std::string("not a url")}) {
    auto r = crawl_url(url, f.context);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error().text();
    EXPECT_EQ(r->url, url);
    EXPECT_FALSE(r->page);
    EXPECT_TRUE(r->links.empty());
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(CrawlUrlTest, NoBaseDomainIsAnError) {
  TaskFixture f(std::nullopt);
  auto r = crawl_url(srv_.url("/a"), f.context);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Base domain not set");
}

TEST_F(CrawlUrlTest, HeadRefusedStillFetchesThePageAndRepeatedBodiesAreDropped) {
  TaskFixture f("127.0.0.1");
  auto first = crawl_url(srv_.url("/no-head"), f.context);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = crawl_url(srv_.url("/a"), f.context);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_FALSE(second->page) << "the same body was seen before";
  EXPECT_TRUE(second->links.empty());
  EXPECT_EQ(requests(), (std::vector<std::string>{"HEAD /no-head", "GET /no-head", "HEAD /a", "GET /a"}));
  EXPECT_EQ(f.crawler.state().content_hashes->read([](const auto& h) { return h.size(); }), 1u);
}

TEST_F(CrawlUrlTest, PageDeclaringItsEncodingOnlyInMarkupReadsCorrectly) {
  TaskFixture f("127.0.0.1");
  auto r = crawl_url(srv_.url("/cafe"), f.context);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->page);
  EXPECT_EQ((*r->page)->metadata.title, "Café – menu");
}

TEST_F(CrawlUrlTest, XhtmlPageServedAsHtmlIsAnalysedAsHtml) {
  TaskFixture f("127.0.0.1");
  auto r = crawl_url(srv_.url("/xhtml"), f.context);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->page);
  const Page& page = **r->page;
  EXPECT_FALSE(page.is_xml);
  EXPECT_EQ(page.metadata.title, "Guide");
  ASSERT_TRUE(page.css_analysis);
  // The page's rules ran, not only the URL rules of an XML document.
  std::vector<std::string> keys;
  for (const WarningOutput& w : page.warnings)
    if (w.key) keys.push_back(*w.key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "meta.no_opengraph"), keys.end()) << ::testing::PrintToString(keys);
}

TEST(CrawlTaskContext, CarriesTheCrawlsSharedHandlesForItsPages) {
  TaskFixture f("127.0.0.1");
  const CrawlerState& state = f.crawler.state();
  const PageHandles& handles = f.context.page_handles;
  EXPECT_EQ(handles.config, state.config);
  EXPECT_EQ(handles.vector_store, state.vector_store);
  EXPECT_EQ(handles.site_keywords, state.site_keywords);
  EXPECT_EQ(handles.embedding_generator, state.embedding_generator);
  ASSERT_NE(state.external_link_checks, nullptr);
  EXPECT_EQ(handles.external_link_checks, state.external_link_checks);
}

TEST(CrawlUrl, ServerClosingTheConnectionOnHeadGivesAnError) {
  // A server that reads each request and closes the connection unanswered.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::atomic<int> accepted{0};
  std::thread server([&] {
    while (true) {
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) return;
      ++accepted;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      ::close(c);
    }
  });

  TaskFixture f("127.0.0.1");
  auto r = crawl_url("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", f.context);
  EXPECT_FALSE(r.ok());
  EXPECT_GE(accepted.load(), 1);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  server.join();
}

}  // namespace
}  // namespace quenlow::seo_analyzer
