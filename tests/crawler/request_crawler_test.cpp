/*
 * Tests how RequestCrawler fetches one URL through an HTTP client from a local loopback server:
 * how page text is decoded, which encoding is reported, and how error statuses, non-page
 * responses, stalled bodies and failed connections come back. It also checks which timing lines
 * each fetch logs. The fixture registers every route before starting the server and records log
 * lines, which lines_without_times rewrites so that varying millisecond counts compare equal.
 * Responses without a Content-Type come from a separate canned-reply service. A last test checks
 * the client options that RequestCrawler::create derives from a config.
 */
#include "seo_analyzer/crawler/request_crawler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "support/loopback_server.h"
#include "support/mock_api_service.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;

// Only the keys the fetch logs are translated, and the assertions compare against these exact
// texts with the braces filled in.
constexpr std::string_view MESSAGES = R"({"locale": "en", "messages": {
  "log.ttfb_info": "TTFB for {url}: {time} ms",
  "log.load_time_info": "Total load time for {url}: {time} ms",
  "log.http_error": "HTTP error {status_code} for URL: {url}"
}})";

// Pages whose bytes are windows-1252 or UTF-8, with the encoding named in
// the page, in the header, or both.
struct ServedPage {
  const char* path;
  const char* content_type;
  std::string body;
  std::string text;      // what the fetch returns
  const char* encoding;  // the encoding it says the page was read in
};
// A Content-Type charset wins over the page's own. An iso-8859-1 declaration is reported as
// windows-1252. Undeclared bytes are read as UTF-8 with U+FFFD for invalid ones. An XML body
// honours an XML encoding declaration but not a meta tag.
const ServedPage SERVED_PAGES[] = {
    {"/meta-charset", "text/html", "<meta charset=\"windows-1252\"><title>Caf\xE9 \x96 menu</title>",
     "<meta charset=\"windows-1252\"><title>Café – menu</title>", "windows-1252"},
    {"/http-equiv", "text/html",
     "<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=iso-8859-1\"><title>Caf\xE9</title>",
     "<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=iso-8859-1\"><title>Café</title>",
     "windows-1252"},
    {"/header-charset", "text/html; charset=utf-8", "<meta charset=\"windows-1252\">Caf\xC3\xA9",
     "<meta charset=\"windows-1252\">Café", "utf-8"},
    {"/undeclared", "text/html", "<title>Caf\xE9</title>", "<title>Caf\uFFFD</title>", "utf-8"},
    {"/feed", "text/xml", "<meta charset=\"windows-1252\"/><rss>Caf\xE9</rss>",
     "<meta charset=\"windows-1252\"/><rss>Caf\uFFFD</rss>", "utf-8"},
    {"/declared-feed", "application/rss+xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss>Caf\xE9</rss>",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss>Café</rss>", "windows-1252"},
};

// Responses of every kind a site links to, and whether each is a page.
struct ServedResponse {
  const char* path;
  int status;
  const char* content_type;  // none: no Content-Type header
  std::string body;
  const char* not_a_page;  // the error's text, none for a page
};
// The length of 16 is given explicitly because the bytes include NULs, where a C-string
// constructor would stop.
const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// A valid Content-Type decides whether a response is a page, so a text/plain body holding HTML is
// still rejected. The body is inspected only when the type is missing or names no type. The error
// text shows the type lowercased and without its parameters.
const ServedResponse SERVED_RESPONSES[] = {
    {"/logo.png", 200, "image/png", PNG_BYTES, "not an HTML or XML page (Content-Type image/png)"},
    {"/guide.pdf", 200, "application/pdf", "%PDF-1.4\n%", "not an HTML or XML page (Content-Type application/pdf)"},
    {"/data.json", 200, "application/json; charset=utf-8", "{\"a\": 1}",
     "not an HTML or XML page (Content-Type application/json)"},
    {"/notes.txt", 200, "Text/Plain", "<html><body>Notes</body></html>",
     "not an HTML or XML page (Content-Type text/plain)"},
    {"/feed.rss", 200, "application/rss+xml", "<rss><channel/></rss>", nullptr},
    {"/untyped-page", 200, nullptr, "\n<!DOCTYPE html><title>Tea</title>", nullptr},
    {"/untyped-image", 200, nullptr, PNG_BYTES, "not an HTML or XML page (no Content-Type, and its content does not look like either)"},
    {"/odd-type-page", 200, "html", "<html><p>Tea</p>", nullptr},
    {"/odd-type-image", 200, "binary", PNG_BYTES,
     "not an HTML or XML page (Content-Type \"binary\" names no type, and its content does not look like either)"},
    {"/empty", 204, nullptr, "", "not an HTML or XML page (no Content-Type, and its content does not look like either)"},
};

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init_from("en", {{"en", MESSAGES}}, {{"en", "{}"}}));
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) { lines_.emplace_back(text); });
    auto& s = srv_.server();
    s.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
      // The body echoes the request's User-Agent, so the test sees both the decoding and the agent
      // the client sent.
      res.set_content("<p>caf\xE9 " + req.get_header_value("User-Agent") + "</p>", "text/html; charset=ISO-8859-1");
    });
    // The handlers capture table entries by reference, which stays valid because the tables are
    // namespace-scope constants.
    for (const ServedPage& page : SERVED_PAGES) {
      s.Get(page.path, [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page.body, page.content_type);
      });
    }
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/html");
    });
    // 599 has no standard reason phrase, and the expected error text shows it as <unknown status
    // code>.
    s.Get("/teapot", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    for (const ServedResponse& response : SERVED_RESPONSES) {
      if (!response.content_type) continue;  // served by a service of its own
      s.Get(response.path, [&response](const httplib::Request&, httplib::Response& res) {
        res.status = response.status;
        res.set_content(response.body, response.content_type);
      });
    }
    // An image whose body never ends: a fetch that reads it waits for its
    // time-out.
    s.Get("/endless.png", [this](const httplib::Request&, httplib::Response& res) {
      // Only four bytes are sent, then the provider blocks until the server stops, so any read of
      // the rest can end only at the client's timeout.
      res.set_chunked_content_provider("image/png", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("\x89PNG", 4);
        srv_.wait_until_stopping();
        return false;
      });
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](size_t offset, httplib::DataSink& sink) {
        // The same pattern with an HTML type, which the fetch must read, so this body is the one
        // that times out.
        if (offset == 0) return sink.write("<html>", 6);
        srv_.wait_until_stopping();
        return false;
      });
    });
    srv_.start();
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  // The client's normal bound, or a short one for the test that waits for it.
  std::shared_ptr<const net::HttpClient> client(std::optional<std::chrono::milliseconds> request_timeout = {}) {
    net::HttpClientOptions base;
    if (request_timeout) base.request_timeout = *request_timeout;
    // The agent quenlow-test is what /page echoes back. The base options only override the request
    // timeout when one is given.
    auto built = net::HttpClient::create(RequestCrawler::client_options_for("quenlow-test", 2, base));
    EXPECT_TRUE(built);
    return std::make_shared<const net::HttpClient>(std::move(built).value());
  }

  // The lines logged, with every number of milliseconds replaced by "N".
  std::vector<std::string> lines_without_times() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      auto colon = line.rfind(": ");
      auto ms = line.rfind(" ms");
      if (colon != std::string::npos && ms == line.size() - 3 && colon + 2 < ms &&
          line.find_first_not_of("0123456789", colon + 2) == ms)
        out.push_back(line.substr(0, colon + 2) + "N ms");
      else
        out.push_back(line);
    }
    return out;
  }

  LoopbackServer srv_;
  std::vector<std::string> lines_;
};

TEST_F(FetchTest, PageTextIsDecodedAndBothTimesAreLogged) {
  const std::string url = srv_.url("/page");
  auto text = RequestCrawler::fetch_content_with_client(url, client());
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->text, "<p>café quenlow-test</p>");
  // The header names ISO-8859-1, yet the reported encoding is windows-1252.
  EXPECT_EQ(text->encoding, "windows-1252");
  EXPECT_EQ(lines_without_times(),
            (std::vector<std::string>{"TTFB for " + url + ": N ms", "Total load time for " + url + ": N ms"}));
}

TEST_F(FetchTest, PageIsDecodedInTheEncodingItDeclaresUnlessTheHeaderNamesOne) {
  for (const ServedPage& page : SERVED_PAGES) {
    auto text = RequestCrawler::fetch_content_with_client(srv_.url(page.path), client());
    ASSERT_TRUE(text) << page.path << ": " << text.error().text();
    EXPECT_EQ(text->text, page.text) << page.path;
    EXPECT_EQ(text->encoding, page.encoding) << page.path;
  }
}

TEST_F(FetchTest, ErrorStatusFailsWithoutReadingTheBody) {
  struct Case {
    const char* path;
    const char* status;
  };
  for (const Case& c : {Case{"/missing", "404 Not Found"}, Case{"/teapot", "599 <unknown status code>"}}) {
    // Cleared per case so that only this fetch's lines are compared.
    lines_.clear();
    const std::string url = srv_.url(c.path);
    auto text = RequestCrawler::fetch_content_with_client(url, client());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "HTTP error " + std::string(c.status) + " for URL: " + url);
    // Only the TTFB line appears: the failure returns once the status is known, before any body
    // read is timed.
    EXPECT_EQ(lines_without_times(), std::vector<std::string>{"TTFB for " + url + ": N ms"});
  }
}

// Only HTML and XML responses are pages: the Content-Type decides, else the
// body's first bytes. Nothing of the others is read or logged past their
// headers (204 No Content is no page either).
TEST_F(FetchTest, OnlyHtmlAndXmlResponsesArePages) {
  for (const ServedResponse& response : SERVED_RESPONSES) {
    lines_.clear();
    // The loopback server always sends a Content-Type.
    std::optional<quenlow::testing::HeadRecordingService> untyped;
    // A response without a type is served by a service built from a canned reply with an empty
    // type string. The service lives only for this iteration.
    if (!response.content_type) untyped.emplace(quenlow::testing::CannedReply{response.status, response.body, ""});
    const std::string url = untyped ? untyped->base_url() + response.path : srv_.url(response.path);
    auto text = RequestCrawler::fetch_content_with_client(url, client());
    if (!response.not_a_page) {
      ASSERT_TRUE(text) << response.path << ": " << text.error().text();
      EXPECT_EQ(text->text, response.body) << response.path;
      EXPECT_EQ(lines_without_times().size(), 2u) << response.path;
      continue;
    }
    ASSERT_FALSE(text) << response.path;
    EXPECT_EQ(text.error().kind(), Error::Kind::NotAPage) << response.path;
    EXPECT_EQ(text.error().text(), response.not_a_page) << response.path;
    // A non-page logs TTFB but no total load time.
    EXPECT_EQ(lines_without_times(), std::vector<std::string>{"TTFB for " + url + ": N ms"}) << response.path;
  }
  // A response that its type shows to be no page is left at its headers.
  auto endless = RequestCrawler::fetch_content_with_client(srv_.url("/endless.png"), client(std::chrono::seconds(5)));
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().kind(), Error::Kind::NotAPage) << endless.error().text();
}

TEST_F(FetchTest, StalledBodyTimesOutAfterTheFirstByteLine) {
  const std::string url = srv_.url("/stall");
  // The one-second timeout keeps the wait short. The TTFB line is still expected because the
  // headers did arrive.
  auto text = RequestCrawler::fetch_content_with_client(url, client(std::chrono::seconds(1)));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().text().find("timed out"), std::string::npos) << text.error().text();
  EXPECT_EQ(lines_without_times(), std::vector<std::string>{"TTFB for " + url + ": N ms"});
}

TEST_F(FetchTest, FailuresToConnectAreNotLogged) {
  // An ftp URL never reaches a first byte, so the fetch fails with no timing line logged.
  auto text = RequestCrawler::fetch_content_with_client("ftp://127.0.0.1/", client());
  ASSERT_FALSE(text);
  EXPECT_TRUE(lines_.empty());
}

TEST(RequestCrawlerCreate, BuildsTheStateAndAClientWithBoundedWaits) {
  logging::set_sink_for_testing([](logging::Level, std::string_view) {});
  CrawlerConfig config;
  config.rate_limit = 1500;
  config.concurrent_requests = 3;
  config.user_agent = "agent/2";
  RequestCrawler crawler = RequestCrawler::create(config);
  EXPECT_EQ(crawler.state().delay, std::chrono::milliseconds(1500));
  EXPECT_EQ(crawler.state().concurrent_requests, 3u);
  EXPECT_EQ(crawler.client()->options().user_agent, "agent/2");
  // With a concurrency of 3, max_idle_handles comes out as 6.
  EXPECT_EQ(crawler.client()->options().max_idle_handles, 6u);
  EXPECT_EQ(crawler.client()->options().request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(crawler.client()->options().idle_connection_timeout, std::chrono::seconds(30));

  // A user agent that is no header value never costs the time-outs.
  config.user_agent = "bad\nagent";
  // A user agent containing a newline becomes nullopt instead of failing creation, and the
  // timeouts keep their 30-second values.
  RequestCrawler fallback = RequestCrawler::create(config);
  EXPECT_EQ(fallback.client()->options().user_agent, std::nullopt);
  EXPECT_EQ(fallback.client()->options().request_timeout, std::chrono::seconds(30));
  logging::reset_for_testing();
}

}  // namespace
}  // namespace quenlow::seo_analyzer
