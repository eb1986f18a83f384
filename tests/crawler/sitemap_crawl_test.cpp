// Sitemap crawls of both fetch strategies against a loopback server: URL
// sets and sitemap indexes, loops between sitemaps, what a `loc` may hold,
// failures of the start sitemap and of child sitemaps, and the page limit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/browser_crawler.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "support/loopback_server.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;
using namespace std::string_literals;

// Texts for the keys of the sitemap crawl, so that their parameters show.
constexpr std::string_view MESSAGES = R"({"locale": "en", "messages": {
  "log.extracting_domain": "extracting_domain {url}",
  "log.invalid_sitemap_url": "invalid_sitemap_url",
  "log.extracted_domain": "extracted_domain {domain}",
  "log.fetching_sitemap": "fetching_sitemap {url}",
  "log.request_failed": "request_failed {error}",
  "log.http_error": "HTTP error {status_code} for URL: {url}",
  "log.sitemap_fetch_failed": "sitemap_fetch_failed {error}",
  "log.sitemap_fetched": "sitemap_fetched {length}",
  "log.sitemap_parse_failed": "sitemap_parse_failed {error}",
  "log.sitemap_parsed": "sitemap_parsed {count}",
  "log.urls_added_to_stack": "urls_added_to_stack {count}",
  "log.sitemap_url_skipped": "sitemap_url_skipped {url}",
  "log.stack_complete": "stack_complete {count}",
  "log.page_limit_reached": "page_limit_reached {limit}"
}})";

// The key texts above that tell what the gathering did.
const std::vector<std::string> GATHERING_LINES = {
    "extracting_domain", "invalid_sitemap_url", "extracted_domain", "fetching_sitemap", "request_failed",
    "sitemap_fetch_failed", "sitemap_parse_failed", "sitemap_parsed", "urls_added_to_stack", "sitemap_url_skipped"};

class SitemapCrawlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init_from("en", {{"en", MESSAGES}}, {{"en", "{}"}}));
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
    });
    auto& s = srv_.server();
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.method + " " + req.target);
      user_agents_.push_back(req.get_header_value("User-Agent"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every path under /page is a small page of its own. The pages are XML
    // documents: page analysis then skips keyword extraction, for which this
    // test program has no model.
    s.Get("/page.*", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<?xml version=\"1.0\"?><page>" + req.target + "</page>", "application/xml");
    });
    // Documents set by the test; "BASE" stands for the server's own address.
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = documents_.find(req.path);
      if (it == documents_.end()) {
        res.status = 404;
        return;
      }
      if (!it->second.file_type.empty()) {
        res.set_content(it->second.body, it->second.file_type);
        return;
      }
      const std::string body = text::replace_all(it->second.body, "BASE", base());
      if (!it->second.gzip) {
        // The server compresses this type when the client accepts it.
        res.set_content(body, it->second.plain ? "application/octet-stream" : "application/xml");
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      // A type that the server does not compress on its own.
      res.set_content(quenlow::testing::gzip(body), "application/octet-stream");
    });
    srv_.start();
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(srv_.port()); }
  void serve(const std::string& path, std::string body, bool gzip = false) {
    std::lock_guard lock(mutex_);
    documents_[path] = Document{std::move(body), gzip};
  }
  // Bytes sent as they are, with the given type.
  void serve_file(const std::string& path, std::string bytes, std::string type) {
    std::lock_guard lock(mutex_);
    documents_[path] = Document{std::move(bytes), false, false, std::move(type)};
  }
  // The document as a gzip file, the way a sitemap.xml.gz is often served:
  // the compressed bytes themselves, without Content-Encoding.
  void serve_gzip_file(const std::string& path, const std::string& body) {
    serve_file(path, quenlow::testing::gzip(text::replace_all(body, "BASE", base())), "application/gzip");
  }
  // A gzip file of 8 bytes of markup followed by 128 MiB of spaces, in about
  // 130 kB: more than any sitemap may decompress to.
  static const std::string& gzip_bomb() {
    static const std::string bomb = [] {
      std::string bytes = quenlow::testing::gzip("<urlset>");
      const std::string spaces = quenlow::testing::gzip(std::string(std::size_t{64} << 20, ' '));
      return bytes + spaces + spaces;
    }();
    return bomb;
  }
  // A URL set listing the given paths (or whole URLs when they have a scheme).
  static std::string urlset(const std::vector<std::string>& entries) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& e : entries) doc += "  <url><loc>" + (e.find(':') == std::string::npos ? "BASE" + e : e) + "</loc></url>\n";
    return doc + "</urlset>\n";
  }
  static std::string index(const std::vector<std::string>& paths) {
    std::string doc = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& p : paths) doc += "  <sitemap><loc>BASE" + p + "</loc></sitemap>\n";
    return doc + "</sitemapindex>\n";
  }

  static CrawlerConfig config(std::optional<std::size_t> max_pages = std::nullopt) {
    CrawlerConfig c;
    c.output_type = OutputType::Jsonl;
    c.disable_external_links = true;
    c.rate_limit = 0;
    c.concurrent_requests = 4;
    c.max_pages = max_pages;
    c.user_agent = "sitemap-test/1";
    return c;
  }

  // The paths (with queries) of the pages a crawl kept, read from its JSON
  // Lines report.
  static std::set<std::string> page_paths(CrawlerState& state, const std::string& base) {
    std::set<std::string> out;
    std::istringstream lines(state.output->read([](const OutputFile& o) { return o.buffer(); }));
    for (std::string line; std::getline(lines, line);) {
      const auto url = nlohmann::json::parse(line).at("url").get<std::string>();
      out.insert(url.rfind(base, 0) == 0 ? url.substr(base.size()) : url);
    }
    return out;
  }
  // The GET requests of documents (not of pages), in the order they came.
  std::vector<std::string> document_gets() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : requests_) {
      if (r.rfind("GET ", 0) == 0 && r.rfind("GET /page", 0) != 0) out.push_back(r.substr(4));
    }
    return out;
  }
  // The GET requests of pages, in the order they came.
  std::vector<std::string> page_gets() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : requests_) {
      if (r.rfind("GET /page", 0) == 0) out.push_back(r.substr(4));
    }
    return out;
  }
  // The lines of the gathering phase, with the server's address as BASE.
  std::vector<std::string> gathering_lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      for (const auto& prefix : GATHERING_LINES) {
        if (line.rfind(prefix + " ", 0) == 0 || line == prefix) {
          out.push_back(text::replace_all(line, base(), "BASE"));
          break;
        }
      }
    }
    return out;
  }
  bool logged(const std::string& line) {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  LoopbackServer srv_;
  std::mutex mutex_;
  struct Document {
    std::string body;
    bool gzip = false;   // sent with Content-Encoding: gzip
    bool plain = false;  // sent as it is (the server's brotli takes seconds for megabytes)
    std::string file_type = {};  // when set: the bytes are sent as they are, with this type
  };
  std::map<std::string, Document> documents_;
  std::vector<std::string> requests_;
  std::vector<std::string> user_agents_;
  std::vector<std::string> lines_;
};

TEST_F(SitemapCrawlTest, UrlSetOfThreePagesIsCrawled) {
  serve("/sitemap.xml", urlset({"/page1", "/page2", "/page3"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml"));

  EXPECT_EQ(page_paths(crawler.state(), base()), (std::set<std::string>{"/page1", "/page2", "/page3"}));
  EXPECT_EQ(crawler.state().base_domain->copy(), "127.0.0.1");
  // The sitemap is read once and never crawled as a page.
  EXPECT_EQ(document_gets(), std::vector<std::string>{"/sitemap.xml"});
  EXPECT_EQ(gathering_lines(), (std::vector<std::string>{
                                   "extracting_domain BASE/sitemap.xml",
                                   "extracted_domain 127.0.0.1",
                                   "fetching_sitemap BASE/sitemap.xml",
                                   "sitemap_parsed 3",
                                   "urls_added_to_stack 3",
                               }));
  EXPECT_TRUE(logged("stack_complete 3"));
  // The end-of-crawl pass runs with the keys of a plain-HTTP sitemap run.
  EXPECT_TRUE(logged("log.performing_semantic_analysis_sitemap"));
}

TEST_F(SitemapCrawlTest, IndexIsReadDepthFirstWithTheLastListedChildFirst) {
  serve("/index.xml", index({"/a.xml", "/b.xml"}));
  serve("/a.xml", urlset({"/page-a"}));
  serve("/b.xml", index({"/c.xml"}) );
  serve("/c.xml", urlset({"/page-c1", "/page-c2"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));

  EXPECT_EQ(document_gets(), (std::vector<std::string>{"/index.xml", "/b.xml", "/c.xml", "/a.xml"}));
  EXPECT_EQ(page_paths(crawler.state(), base()), (std::set<std::string>{"/page-a", "/page-c1", "/page-c2"}));
}

TEST_F(SitemapCrawlTest, EachSitemapIsReadOnceWhateverListsIt) {
  // An index that lists itself, two that list each other, and a child listed twice.
  serve("/index.xml", index({"/index.xml", "/x.xml", "/y.xml", "/x.xml"}));
  serve("/x.xml", index({"/y.xml", "/page-x"}));
  serve("/y.xml", index({"/x.xml", "/index.xml", "/page-y"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));

  auto gets = document_gets();
  std::sort(gets.begin(), gets.end());
  EXPECT_EQ(gets, (std::vector<std::string>{"/index.xml", "/x.xml", "/y.xml"}));
  EXPECT_EQ(page_paths(crawler.state(), base()), (std::set<std::string>{"/page-x", "/page-y"}));
}

TEST_F(SitemapCrawlTest, EntriesThatAreNotSitemapsArePages) {
  // Only an entry ending in ".xml" is read as a sitemap: .xml.gz, upper-case
  // .XML and a query after .xml are pages (here the page handler serves them).
  serve("/index.xml", index({"/page.xml.gz", "/page.XML", "/page.xml?v=1", "/page.php"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));
  EXPECT_EQ(document_gets(), std::vector<std::string>{"/index.xml"});
  EXPECT_EQ(page_paths(crawler.state(), base()),
            (std::set<std::string>{"/page.xml.gz", "/page.XML", "/page.xml?v=1", "/page.php"}));
}

TEST_F(SitemapCrawlTest, WhatALocMayHold) {
  serve("/sitemap.xml",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE urlset [\n  <!ENTITY site \"BASE\">\n  <!-- a comment with ] and > -->\n]>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\n"
        "        xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\"\n"
        "        xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">\n"
        "  <url><loc>BASE/page-q?a=1&amp;b=2</loc></url>\n"
        "  <url><loc><![CDATA[BASE/page-cdata?x=1&y=2]]></loc></url>\n"
        "  <url><loc>\n      BASE/page-padded\n  </loc>\n"
        "    <image:image><image:loc>BASE/page-image</image:loc></image:image>\n"
        "    <xhtml:link rel=\"alternate\" hreflang=\"de\" href=\"BASE/page-de\"/>\n"
        "  </url>\n"
        "  <url><loc>BASE/page-bad-\xFF\xFE</loc></url>\n"
        "  <url><loc>javascript:alert(1)</loc></url>\n"
        "  <url><loc>file:///etc/passwd.xml</loc></url>\n"
        "  <url><loc>ftp://127.0.0.1/sitemap.xml</loc></url>\n"
        "  <url><loc>/page-relative</loc></url>\n"
        "  <url><loc>&#160;</loc></url>\n"
        "</urlset>\n");
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml"));

  const auto pages = page_paths(crawler.state(), base());
  EXPECT_TRUE(pages.count("/page-q?a=1&b=2"));
  EXPECT_TRUE(pages.count("/page-cdata?x=1&y=2"));
  EXPECT_TRUE(pages.count("/page-padded"));
  EXPECT_FALSE(pages.count("/page-image"));
  EXPECT_FALSE(pages.count("/page-de"));
  // Invalid UTF-8 was decoded to U+FFFD at fetch time; the page URL is still crawled.
  EXPECT_TRUE(pages.count("/page-bad-\xEF\xBF\xBD\xEF\xBF\xBD")) << ::testing::PrintToString(pages);
  EXPECT_EQ(pages.size(), 4u) << ::testing::PrintToString(pages);
  EXPECT_EQ(document_gets(), std::vector<std::string>{"/sitemap.xml"});

  const auto lines = gathering_lines();
  for (const char* skipped : {"javascript:alert(1)", "file:///etc/passwd.xml", "ftp://127.0.0.1/sitemap.xml",
                              "/page-relative", ""}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sitemap_url_skipped " + std::string(skipped)), lines.end())
        << skipped;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "sitemap_parsed 9"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "urls_added_to_stack 4"), lines.end());
}

TEST_F(SitemapCrawlTest, TruncatedSitemapKeepsTheEntriesBeforeTheCut) {
  serve("/sitemap.xml", "<urlset><url><loc>BASE/page1</loc></url><url><loc>BASE/page2</loc></url><url><lo");
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml"));
  EXPECT_EQ(page_paths(crawler.state(), base()), (std::set<std::string>{"/page1", "/page2"}));
}

TEST_F(SitemapCrawlTest, GzipEncodedSitemapIsRead) {
  serve("/gzip.xml", urlset({"/page-gz"}), true);
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/gzip.xml"));
  EXPECT_EQ(page_paths(crawler.state(), base()), std::set<std::string>{"/page-gz"});
}

TEST_F(SitemapCrawlTest, GzipFilesAreReadAsSitemaps) {
  // The start sitemap and a child are gzip files served without
  // Content-Encoding; an entry ending in .xml.gz is still a page.
  serve_gzip_file("/sitemap.xml.gz", index({"/child.xml", "/page-listed.xml.gz"}));
  serve_gzip_file("/child.xml", urlset({"/page-1", "/page-2"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml.gz"));
  EXPECT_EQ(page_paths(crawler.state(), base()),
            (std::set<std::string>{"/page-1", "/page-2", "/page-listed.xml.gz"}));
  EXPECT_EQ(document_gets(), (std::vector<std::string>{"/sitemap.xml.gz", "/child.xml"}));
  EXPECT_TRUE(logged("sitemap_parsed 2"));
}

TEST_F(SitemapCrawlTest, ChildSitemapsThatAreNotXmlAreLoggedAndSkipped) {
  serve("/index.xml", index({"/text.xml", "/bomb.xml", "/ok.xml"}));
  serve_file("/text.xml", "https://e.com/a\nhttps://e.com/b\n", "text/plain");
  serve_file("/bomb.xml", gzip_bomb(), "application/gzip");
  serve("/ok.xml", urlset({"/page-ok"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));

  EXPECT_EQ(page_paths(crawler.state(), base()), std::set<std::string>{"/page-ok"});
  EXPECT_TRUE(logged("sitemap_parse_failed the document is not XML (a sitemap is an XML file, plain or compressed "
                     "with gzip)"));
  EXPECT_TRUE(logged("sitemap_fetch_failed the gzip-compressed sitemap cannot be read: the decompressed data "
                     "exceeds the limit of 52428800 bytes"));
}

TEST_F(SitemapCrawlTest, FiftyThousandUrlsWithThePageLimit) {
  std::vector<std::string> entries;
  for (int i = 0; i < 50000; ++i) entries.push_back("/page-" + std::to_string(i));
  {
    std::lock_guard lock(mutex_);
    documents_["/big.xml"] = Document{urlset(entries), false, true};
  }
  RequestCrawler crawler = RequestCrawler::create(config(3));
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/big.xml"));

  EXPECT_EQ(crawler.state().pages->read([](const auto& p) { return p.size(); }), 3u);
  EXPECT_TRUE(logged("urls_added_to_stack 50000"));
  EXPECT_TRUE(logged("page_limit_reached 3"));
  // The last-listed URLs are taken first.
  EXPECT_TRUE(crawler.state().visited_urls->read([&](const auto& v) { return v.contains(base() + "/page-49999"); }));
  // No more pages are fetched than the limit keeps.
  EXPECT_EQ(page_gets().size(), 3u);
}

// A page that fails frees its place: with one page wanted and every listed
// URL failing but the one taken last, the crawl goes through them one at a
// time and keeps that page.
TEST_F(SitemapCrawlTest, PageLimitOfOneIsReachedWhenEveryPageButTheLastFails) {
  std::vector<std::string> entries = {"/page-ok"};
  for (int i = 0; i < 8; ++i) entries.push_back("/missing-" + std::to_string(i));
  serve("/limit.xml", urlset(entries));
  RequestCrawler crawler = RequestCrawler::create(config(1));
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/limit.xml"));

  EXPECT_EQ(page_paths(crawler.state(), base()), std::set<std::string>{"/page-ok"});
  EXPECT_TRUE(logged("page_limit_reached 1"));
  EXPECT_EQ(page_gets(), std::vector<std::string>{"/page-ok"});
  std::vector<std::string> missing;
  for (const auto& path : document_gets()) {
    if (path.rfind("/missing-", 0) == 0) missing.push_back(path);
  }
  EXPECT_EQ(missing.size(), 8u);  // each once
  EXPECT_EQ(std::set<std::string>(missing.begin(), missing.end()).size(), 8u);
}

TEST_F(SitemapCrawlTest, ChildSitemapFailuresAreLoggedAndSkipped) {
  serve("/index.xml", index({"/missing.xml", "/broken.xml", "/ok.xml"}));
  serve("/broken.xml", "<urlset><url><loc>BASE/page-broken</loc></urlset>");
  serve("/ok.xml", urlset({"/page-ok"}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));

  EXPECT_EQ(page_paths(crawler.state(), base()), std::set<std::string>{"/page-ok"});
  EXPECT_EQ(document_gets(), (std::vector<std::string>{"/index.xml", "/ok.xml", "/broken.xml", "/missing.xml"}));
  const auto lines = gathering_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "sitemap_fetch_failed HTTP error 404 Not Found for URL: BASE/missing.xml"),
            lines.end());
  // The end tag </urlset> stands after the loc and its URL.
  const std::string column = std::to_string(std::string("<urlset><url><loc>").size() + base().size() +
                                            std::string("/page-broken</loc>").size() + 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "sitemap_parse_failed XML error at line 1, column " + column +
                          ": expected </url>, found </urlset>"),
            lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(SitemapCrawlTest, StartSitemapThatCannotBeReadFailsTheRun) {
  serve("/html.xml", "<html><head><meta charset=\"utf-8\"><title>Not a sitemap</title></head></html>");
  serve_file("/garbage.xml", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe<urlset>"s, "application/octet-stream");
  serve_file("/urls.txt", "\xEF\xBB\xBF  " + base() + "/page1\n" + base() + "/page2\n", "text/plain");
  serve_file("/bomb.xml.gz", gzip_bomb(), "application/gzip");
  serve_file("/damaged.xml.gz", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff"s, "application/gzip");
  std::string dead;
  {
    LoopbackServer gone;
    gone.start();
    dead = gone.url("/sitemap.xml");
  }
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {base() + "/missing.xml",
       "Failed to fetch the sitemap " + base() + "/missing.xml: HTTP error 404 Not Found for URL: " + base() +
           "/missing.xml"},
      {base() + "/html.xml", "Failed to read the sitemap " + base() +
                                 "/html.xml: XML error at line 1, column 63: expected </meta>, found </head>"},
      {dead, "Failed to fetch the sitemap " + dead + ": "},
      {base() + "/garbage.xml", "Failed to read the sitemap " + base() +
                                    "/garbage.xml: the document is not XML (a sitemap is an XML file, plain or "
                                    "compressed with gzip)"},
      {base() + "/urls.txt", "Failed to read the sitemap " + base() + "/urls.txt: the document is not XML"},
      {base() + "/bomb.xml.gz", "Failed to fetch the sitemap " + base() +
                                    "/bomb.xml.gz: the gzip-compressed sitemap cannot be read: the decompressed data "
                                    "exceeds the limit of 52428800 bytes"},
      {base() + "/damaged.xml.gz", "Failed to fetch the sitemap " + base() +
                                       "/damaged.xml.gz: the gzip-compressed sitemap cannot be read: the gzip data "
                                       "is damaged"},
      {"/sitemap.xml", "invalid_sitemap_url"},
      {"file:///tmp/sitemap.xml", "invalid_sitemap_url"},
  };
  for (const Case& c : cases) {
    RequestCrawler crawler = RequestCrawler::create(config());
    auto result = crawler.crawl_sitemap(c.url);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().text().substr(0, c.error.size()), c.error) << c.url;
    EXPECT_TRUE(crawler.state().pages->read([](const auto& p) { return p.empty(); }));
  }
  // A URL without a host is refused before any request.
  EXPECT_EQ(document_gets(), (std::vector<std::string>{"/missing.xml", "/html.xml", "/garbage.xml", "/urls.txt",
                                                       "/bomb.xml.gz", "/damaged.xml.gz"}));
}

TEST_F(SitemapCrawlTest, SitemapRequestsCarryTheUserAgent) {
  serve("/sitemap.xml", urlset({}));
  RequestCrawler crawler = RequestCrawler::create(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml"));
  EXPECT_TRUE(logged("sitemap_parsed 0"));
  EXPECT_TRUE(logged("urls_added_to_stack 0"));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(user_agents_, std::vector<std::string>{"sitemap-test/1"});
}

// A browser crawler whose renderings do not wait for late requests.
BrowserCrawler quick_browser_crawler(const CrawlerConfig& config) {
  SPARendererOptions options;
  options.load_settle = std::chrono::milliseconds(50);
  options.network_wait = std::chrono::milliseconds(50);
  options.dom_retry_pause = std::chrono::milliseconds(50);
  return BrowserCrawler::create(config, std::nullopt, options);
}

// The browser arm reads one sitemap with a plain request and puts every
// entry on the URL stack; its pages are rendered by the browser fetch.
TEST_F(SitemapCrawlTest, BrowserArmPutsEveryEntryOnTheStack) {
  serve("/index.xml", index({"/a.xml", "/b.xml"}) + "<!-- <loc>javascript:x</loc> -->");
  serve("/a.xml", urlset({"/page-a"}));
  serve("/extra.xml", urlset({"javascript:void(0)", "/page-b"}));
  BrowserCrawler crawler = quick_browser_crawler(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/index.xml"));
  // No further sitemap is read: both children are pages of the crawl, which
  // the browser renders; the page that a child lists is never asked for.
  const std::vector<std::string> gets = document_gets();
  ASSERT_FALSE(gets.empty());
  EXPECT_EQ(gets.front(), "/index.xml");
  for (const char* child : {"/a.xml", "/b.xml"}) EXPECT_NE(std::find(gets.begin(), gets.end(), child), gets.end());
  EXPECT_EQ(std::find(gets.begin(), gets.end(), "/page-a"), gets.end());
  EXPECT_TRUE(crawler.state().visited_urls->read([&](const auto& v) {
    return v.size() == 2 && v.contains(base() + "/a.xml") && v.contains(base() + "/b.xml");
  }));
  for (const char* line : {"Fetching sitemap...", "Parsing sitemap...", "Successfully parsed sitemap. Found 2 URLs",
                           "Adding URLs to stack...", "Added 2 new URLs to stack", "Completed stack processing",
                           "log.performing_semantic_analysis_browser_sitemap"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  {
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(user_agents_.empty());
    EXPECT_EQ(user_agents_.front(), "sitemap-test/1");
  }

  {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  BrowserCrawler other = quick_browser_crawler(config());
  ASSERT_TRUE(other.crawl_sitemap(base() + "/extra.xml"));
  EXPECT_TRUE(logged("sitemap_url_skipped javascript:void(0)"));
  EXPECT_TRUE(logged("Added 1 new URLs to stack"));
}

TEST_F(SitemapCrawlTest, BrowserArmReadsAGzipFile) {
  serve_gzip_file("/sitemap.xml.gz", urlset({"/page-b"}));
  BrowserCrawler crawler = quick_browser_crawler(config());
  ASSERT_TRUE(crawler.crawl_sitemap(base() + "/sitemap.xml.gz"));
  EXPECT_TRUE(logged("Successfully parsed sitemap. Found 1 URLs"));
  EXPECT_TRUE(logged("Added 1 new URLs to stack"));
}

TEST_F(SitemapCrawlTest, BrowserArmFailsOnItsOneSitemap) {
  serve("/broken.xml", "<urlset><url></urlset>");
  serve_file("/garbage.xml", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"s, "application/octet-stream");
  serve_file("/bomb.xml.gz", gzip_bomb(), "application/gzip");
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no host", "Invalid sitemap URL"},
      {base() + "/missing.xml", "HTTP error: 404 Not Found"},
      {base() + "/broken.xml", "XML error at line 1, column 14: expected </url>, found </urlset>"},
      {base() + "/garbage.xml", "the document is not XML (a sitemap is an XML file, plain or compressed with gzip)"},
      {base() + "/bomb.xml.gz",
       "the gzip-compressed sitemap cannot be read: the decompressed data exceeds the limit of 52428800 bytes"},
  };
  for (const Case& c : cases) {
    BrowserCrawler crawler = BrowserCrawler::create(config());
    auto result = crawler.crawl_sitemap(c.url);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().text(), c.error);
  }
  EXPECT_TRUE(logged("Failed to parse sitemap: XML error at line 1, column 14: expected </url>, found </urlset>"));
  EXPECT_FALSE(logged("Completed stack processing"));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
