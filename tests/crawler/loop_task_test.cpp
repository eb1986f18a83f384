// The per-URL task against loopback servers: the host check, the header
// request, how a page is decoded and which encoding its record names, and
// the drop of repeated bodies.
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

// How a page is decoded, end to end: the Content-Type lines a server
// sends, the page's bytes, and what the page's record then holds. Every
// page has its text in its title only, so no keyword model is needed.
struct DecodingCase {
  const char* name;
  std::vector<std::string> content_types;  // one Content-Type line each
  std::string body;
  std::string title;
  std::string encoding;  // the record's
};

// "Привет" in KOI8-R, and as windows-1251 reads those bytes.
const std::string KOI8_WORD = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string KOI8_AS_1251 = "рТЙЧЕФ";
const std::string KOI8_AS_UTF8 = "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD";
// More than the 1024 bytes the first scan for a declaration reads.
const std::string HEAD_FILLER = "<style>" + [] {
  std::string rules;
  while (rules.size() < 1100) rules += "p{color:red}";
  return rules;
}() + "</style>";

// A string literal whole, its NUL bytes included.
template <std::size_t N>
std::string with_nuls(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string html_page(const std::string& head, const std::string& title = KOI8_WORD, const std::string& body = "") {
  return "<!DOCTYPE html><html><head>" + head + "<title>" + title + "</title></head><body>" + body + "</body></html>";
}

std::string xhtml_page(const std::string& declaration, const std::string& head = "") {
  return declaration + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + head + "<title>" + KOI8_WORD +
         "</title></head><body></body></html>";
}

const DecodingCase DECODING_CASES[] = {
    // A <meta> in the head past the first 1024 bytes, while the encoding is
    // still a guess: the page is read again in it.
    {"late meta charset", {"text/html"}, html_page(HEAD_FILLER + "<meta charset=\"koi8-r\">"), "Привет", "koi8-r"},
    {"late http-equiv", {"text/html"},
     html_page(HEAD_FILLER + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"), "Привет",
     "koi8-r"},
    {"late meta after unknown one", {"text/html"},
     html_page(HEAD_FILLER + "<meta charset=\"x-unknown\"><meta charset=\"koi8-r\">"), "Привет", "koi8-r"},
    {"late meta after the title", {"text/html"},
     html_page(HEAD_FILLER, KOI8_WORD + "</title><meta charset=\"koi8-r\"><title>"), "Привет", "koi8-r"},
    {"late meta beside a header charset", {"text/html; charset=utf-8"},
     html_page(HEAD_FILLER + "<meta charset=\"koi8-r\">"), KOI8_AS_UTF8, "utf-8"},
    {"late meta beside a byte order mark", {"text/html"},
     "\xEF\xBB\xBF" + html_page(HEAD_FILLER + "<meta charset=\"koi8-r\">"), KOI8_AS_UTF8, "utf-8"},
    {"early meta decides, a later one is ignored", {"text/html"},
     html_page("<meta charset=\"windows-1251\">" + HEAD_FILLER + "<meta charset=\"koi8-r\">"), KOI8_AS_1251,
     "windows-1251"},
    {"late meta in the body is ignored", {"text/html"},
     html_page(HEAD_FILLER, KOI8_WORD, "<meta charset=\"koi8-r\">"), KOI8_AS_UTF8, "utf-8"},
    {"late meta in a template is ignored", {"text/html"},
     html_page(HEAD_FILLER + "<template><meta charset=\"koi8-r\"></template>"), KOI8_AS_UTF8, "utf-8"},
    {"late meta naming UTF-16 means UTF-8", {"text/html"},
     html_page(HEAD_FILLER + "<meta charset=\"utf-16\">", "Привет"), "Привет", "utf-8"},
    // An XHTML page served as HTML that declares its encoding only in its XML
    // declaration; a guess like a <meta>'s, which a late <meta> changes.
    {"XML declaration of a page served as HTML", {"text/html"},
     xhtml_page("<?xml version=\"1.0\" encoding=\"koi8-r\"?>"), "Привет", "koi8-r"},
    {"XML declaration naming x-user-defined", {"text/html"},
     "<?xml version=\"1.0\" encoding=\"x-user-defined\"?><html><head><title>Caf\xE9</title></head></html>",
     "Caf\uF7E9", "x-user-defined"},
    {"late meta after an XML declaration", {"text/html"},
     xhtml_page("<?xml version=\"1.0\" encoding=\"koi8-r\"?>", HEAD_FILLER + "<meta charset=\"windows-1251\">"),
     KOI8_AS_1251, "windows-1251"},
    // XML media types: byte order mark, header charset, XML declaration, UTF-8.
    {"XHTML declaration", {"application/xhtml+xml"}, xhtml_page("<?xml version=\"1.0\" encoding=\"koi8-r\"?>"),
     "Привет", "koi8-r"},
    {"XML declaration in single quotes", {"text/xml"}, xhtml_page("<?xml version='1.0' encoding = 'koi8-r' ?>"),
     "Привет", "koi8-r"},
    {"header charset over the declaration", {"application/xhtml+xml; charset=windows-1251"},
     xhtml_page("<?xml version=\"1.0\" encoding=\"koi8-r\"?>"), KOI8_AS_1251, "windows-1251"},
    {"XML without a declaration is UTF-8, a meta aside", {"application/xml"},
     xhtml_page("<?xml version=\"1.0\"?>", "<meta charset=\"koi8-r\"/>"), KOI8_AS_UTF8, "utf-8"},
    // Content-Type lines as the Fetch Standard reads them.
    {"a later line of the same type keeps the charset", {"text/html; charset=koi8-r", "text/html"},
     html_page(""), "Привет", "koi8-r"},
    {"*/* is passed over", {"text/html; charset=koi8-r", "*/*"}, html_page(""), "Привет", "koi8-r"},
    {"a quoted charset", {"text/html; charset=\"koi8-r\""}, html_page(""), "Привет", "koi8-r"},
    {"spaces around = make no charset parameter", {"text/html; charset = windows-1251"},
     html_page("<meta charset=\"koi8-r\">"), "Привет", "koi8-r"},
    // The record names the encoding used, in lower case.
    {"a header label", {"text/html; charset=latin1"}, html_page("", "Caf\xE9"), "Café", "windows-1252"},
    {"an unknown header label", {"text/html; charset=foo-bar"}, html_page("", "Caf\xC3\xA9"), "Café",
     "utf-8"},
    {"an empty header label", {"text/html; charset="}, html_page("", "Caf\xC3\xA9"), "Café", "utf-8"},
    {"a byte order mark over the header", {"text/html; charset=shift_jis"},
     with_nuls("\xFF\xFE<\0t\0i\0t\0l\0e\0>\0\x1F\x04\x40\x04<\0/\0t\0i\0t\0l\0e\0>\0"), "Пр", "utf-16le"},
    {"a meta label", {"text/html"}, html_page("<meta charset=\"sjis\">", "\x93\xFA\x96\x7B"), "日本", "shift_jis"},
};

class CrawlUrlDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(DECODING_CASES); ++i) {
      srv_.server().Get("/case" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
        for (const std::string& type : DECODING_CASES[i].content_types) res.headers.emplace("Content-Type", type);
        res.body = DECODING_CASES[i].body;
      });
    }
    // Two KOI8-R pages that declare it late and differ only in their
    // letters: read as UTF-8, before the declaration, both are six U+FFFD.
    const std::string other_word = "\xED\xC9\xD2\xCE\xD9\xCA";  // "Мирный"
    for (const auto& [path, word] : {std::pair{"/hello", KOI8_WORD}, std::pair{"/peace", other_word}}) {
      srv_.server().Get(path, [word](const httplib::Request&, httplib::Response& res) {
        res.set_content(html_page(HEAD_FILLER + "<meta charset=\"koi8-r\">", word), "text/html");
      });
    }
    srv_.start();
  }
  LoopbackServer srv_;
};

TEST_F(CrawlUrlDecodingTest, PagesThatReadAlikeOnlyBeforeTheirDeclarationAreNoRepeats) {
  TaskFixture f("127.0.0.1");
  std::vector<std::string> titles;
  for (const char* path : {"/hello", "/peace"}) {
    auto r = crawl_url(srv_.url(path), f.context);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().text();
    ASSERT_TRUE(r->page) << path << " was taken for a repeat";
    titles.push_back((*r->page)->metadata.title.value_or(""));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Привет", "Мирный"}));
}

TEST_F(CrawlUrlDecodingTest, PagesAreReadAsBrowsersReadThemAndTheRecordNamesTheEncoding) {
  TaskFixture f("127.0.0.1");
  for (std::size_t i = 0; i < std::size(DECODING_CASES); ++i) {
    const DecodingCase& c = DECODING_CASES[i];
    // Some pages read alike: none is a repeat of an earlier case's.
    f.crawler.state().content_hashes->write([](auto& hashes) { hashes.clear(); });
    auto r = crawl_url(srv_.url("/case" + std::to_string(i)), f.context);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    ASSERT_TRUE(r->page) << c.name;
    const Page& page = **r->page;
    EXPECT_EQ(page.metadata.title, c.title) << c.name;
    EXPECT_EQ(page.encoding, c.encoding) << c.name;
    EXPECT_EQ(page.to_output().encoding, c.encoding) << c.name;
    // The page's text and its hash are those of the text it was read as.
    ASSERT_TRUE(page.html) << c.name;
    EXPECT_EQ(page.content.content_hash, Page::sha1_hex(*page.html)) << c.name;
  }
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
