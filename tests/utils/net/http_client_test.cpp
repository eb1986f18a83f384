/*
 * Runs HttpClient against a LoopbackServer whose routes are all registered in SetUp before start()
 * is called. The tests cover option checks, charset decoding of bodies and headers, redirects and
 * their limit, the restriction to http and https, the body cap after content decoding, and
 * timeouts. They also cover the head handler that may decline a body, HEAD and POST requests,
 * connection reuse and use from several threads at once. Each fixture test gets its own server.
 */
#include "seo_analyzer/utils/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace quenlow::seo_analyzer::net {
namespace {

using quenlow::testing::LoopbackServer;

// Builds a client from the options and records a nonfatal failure with the error text when
// create() refuses them.
HttpClient make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client) << client.error().text();
  return std::move(client).value();
}

// Known codes get their reason phrase. Codes without one, even 299 and 599 inside known ranges,
// get "<unknown status code>".
TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(308), "308 Permanent Redirect");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// A user agent with CR LF could inject a header and a zero timeout is unusable, so create()
// refuses both. A tab inside the agent string is accepted.
TEST(HttpClientCreate, RejectsUnusableOptions) {
  HttpClientOptions bad_agent;
  bad_agent.user_agent = "agent\r\nX-Injected: 1";
  EXPECT_FALSE(HttpClient::create(bad_agent));
  HttpClientOptions no_timeout;
  no_timeout.request_timeout = std::chrono::milliseconds(0);
  EXPECT_FALSE(HttpClient::create(no_timeout));
  HttpClientOptions tab_agent;
  tab_agent.user_agent = "agent\tv1";
  EXPECT_TRUE(HttpClient::create(tab_agent));
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv_.server();
    s.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Echo-Agent", req.get_header_value("User-Agent"));
      res.set_content("hello", "text/plain");
    });
    // The label iso-8859-1 is expected to decode as in windows-1252, so 0x80 becomes the euro sign
    // in the test below.
    s.Get("/charset/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xE9 \x80", "text/html; charset=iso-8859-1");
    });
    s.Get("/charset/sjis", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\x82\xA0\x82\xA2", "text/html; charset=Shift_JIS");
    });
    // The body bytes are UTF-8 and the expected text is "café", so an unknown label falls back to
    // UTF-8.
    s.Get("/charset/unknown", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xC3\xA9", "text/html; charset=x-unheard-of");
    });
    // 0xC3 is a lead byte whose next byte "(" is no trail byte, so it gives one U+FFFD and "(" is
    // read again. 0xFF is never valid in UTF-8.
    s.Get("/charset/invalid", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok\xC3(\xFF", "text/html; charset=utf-8");
    });
    // The explicit length 6 keeps the embedded NUL bytes. FF FE is a UTF-16LE byte order mark, and
    // the expected "ok" shows that it wins over the iso-8859-1 label.
    s.Get("/charset/bom", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xFF\xFE" "o\0k\0", 6), "text/html; charset=iso-8859-1");
    });
    // X-First is set only on the first hop, so it must be missing from the final response's
    // headers.
    s.Get("/redirect/first", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-First", "1");
      res.set_redirect("/redirect/final");
      res.set_content("<a href=/redirect/final>moved</a>", "text/html");
    });
    s.Get("/redirect/final", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Final", "2");
      res.set_header("X-Latin", "caf\xE9");
      res.set_header("Set-Cookie", "a=1");
      res.set_header("Set-Cookie", "b=2");
      res.set_content("landed", "text/plain");
    });
    // /hop/n redirects n times before it answers "end", so /hop/2 needs exactly two redirects.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("end", "text/plain");
        return;
      }
      res.set_redirect("/hop/" + std::to_string(n - 1));
    });
    s.Get("/redirect/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    s.Get("/redirect/ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/x");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // A type the server does not compress: the declared size is the real one.
      res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    s.Get("/big-text", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'z'), "text/plain");  // sent compressed
    });
    // Writes 500-byte chunks until the offset reaches 5000, ten chunks in all, so the size is
    // known only after reading.
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        std::string chunk(500, 'y');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // Sends "partial" and then blocks until the server stops, so the headers arrive but the body
    // never completes. Returning false ends the provider.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("partial", 7);
        srv_.wait_until_stopping();
        return false;
      });
    });
    s.Get("/status/204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.Get("/status/404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("missing page body", "text/plain");
    });
    // Returns the client's source port, so equal answers across requests mean a single connection.
    s.Get("/peer", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    // Echoes X-Api-Key, Content-Type and the body joined by "|".
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Api-Key") + "|" + req.get_header_value("Content-Type") + "|" + req.body,
                      "application/json");
    });
    s.Post("/post-redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    s.Get("/head-target", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Kind", "head");
      res.set_content("body that HEAD must not read", "text/plain");
    });
    srv_.start();
  }

  LoopbackServer srv_;
};

TEST_F(HttpClientTest, DecodesBodiesByTheirCharset) {
  const std::pair<const char*, const char*> cases[] = {
      {"/charset/latin1", "café €"},     {"/charset/sjis", "あい"},  {"/charset/unknown", "café"},
      {"/charset/invalid", "ok\uFFFD(\uFFFD"}, {"/charset/bom", "ok"},
  };
  auto client = make_client();
  for (const auto& [path, text] : cases) {
    auto response = client.get(srv_.url(path));
    ASSERT_TRUE(response) << path << ": " << response.error().text();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->text(), text) << path;
  }
}

TEST_F(HttpClientTest, SendsTheUserAgent) {
  HttpClientOptions options;
  options.user_agent = "quenlow-test/1.0";
  auto response = make_client(options).get(srv_.url("/text"));
  ASSERT_TRUE(response);
  // The header is looked up by a lowercase name although it was sent as X-Echo-Agent.
  EXPECT_EQ(response->head.header("x-echo-agent"), "quenlow-test/1.0");
}

// Lookups ignore case, the stored names are all lowercase, and both Set-Cookie headers are kept.
// header() returns the last value, "b=2".
TEST_F(HttpClientTest, HeadersComeFromTheFinalResponseInLowerCase) {
  auto response = make_client().get(srv_.url("/redirect/first"));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->text(), "landed");
  EXPECT_EQ(response->head.final_url, srv_.url("/redirect/final"));
  EXPECT_EQ(response->head.header("X-FINAL"), "2");
  EXPECT_EQ(response->head.header("x-first"), std::nullopt);
  EXPECT_EQ(response->head.header("x-latin"), "caf\uFFFD");
  EXPECT_EQ(response->head.header("location"), std::nullopt);
  int cookies = 0;
  for (const auto& [name, value] : response->head.headers) {
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    if (name == "set-cookie") ++cookies;
  }
  EXPECT_EQ(cookies, 2);
  EXPECT_EQ(response->head.header("set-cookie"), "b=2");
}

// With max_redirects 2, /hop/2 succeeds and /hop/3 fails. The default client follows ten redirects
// but not eleven, and its error names the URL it stopped at.
TEST_F(HttpClientTest, RedirectLimit) {
  HttpClientOptions two;
  two.max_redirects = 2;
  auto client = make_client(two);
  auto within = client.get(srv_.url("/hop/2"));
  ASSERT_TRUE(within) << within.error().text();
  EXPECT_EQ(within->text(), "end");
  EXPECT_FALSE(client.get(srv_.url("/hop/3")));

  auto default_client = make_client();
  EXPECT_TRUE(default_client.get(srv_.url("/hop/10")));
  auto over = default_client.get(srv_.url("/hop/11"));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().text().find(srv_.url("/hop/11")), std::string::npos) << over.error().text();
}

// With max_redirects 0, the 302 itself comes back as the response, with the first hop's headers.
TEST_F(HttpClientTest, NoRedirectsReturnsTheRedirectItself) {
  HttpClientOptions none;
  none.max_redirects = 0;
  auto response = make_client(none).get(srv_.url("/redirect/first"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 302);
  EXPECT_EQ(response->head.header("x-first"), "1");
}

// Redirects to file: or ftp: URLs fail, and so do direct requests for non-http schemes.
TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched) {
  auto client = make_client();
  for (const char* path : {"/redirect/file", "/redirect/ftp"}) {
    auto response = client.get(srv_.url(path));
    EXPECT_FALSE(response) << path << " was followed";
  }
  EXPECT_FALSE(client.get("file:///etc/passwd"));
  EXPECT_FALSE(client.get("ftp://127.0.0.1/"));
  EXPECT_FALSE(client.get("gopher://127.0.0.1/"));
}

// /big-text arrives compressed, yet it still fails, because the cap is applied to the decoded
// size.
TEST_F(HttpClientTest, BodiesOverTheCapFail) {
  HttpClientOptions capped;
  capped.max_body_bytes = 1000;
  auto client = make_client(capped);
  // The cap counts the bytes after content decoding.
  for (const char* path : {"/big", "/big-chunked", "/big-text"}) {
    auto response = client.get(srv_.url(path));
    ASSERT_FALSE(response) << path;
    EXPECT_NE(response.error().text().find("exceeds the limit of 1000 bytes"), std::string::npos)
        << response.error().text();
  }
  // Only bytes read count: a HEAD request for a large resource is fine.
  auto head = client.head(srv_.url("/big"));
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status(), 200);
  EXPECT_EQ(head->head.header("content-length"), "5000");
  // A cap equal to the 5000-byte body is accepted, so the cap is inclusive.
  capped.max_body_bytes = 5000;
  EXPECT_TRUE(make_client(capped).get(srv_.url("/big-chunked")));
  auto text = make_client(capped).get(srv_.url("/big-text"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), std::string(5000, 'z'));
}

// The one-second request timeout still applies after the head handler has seen status 200, while
// the body stalls.
TEST_F(HttpClientTest, StalledBodyHitsTheTimeOutAfterTheHeaders) {
  auto client = make_client();
  HttpRequest request;
  request.url = srv_.url("/stall");
  request.timeout = std::chrono::seconds(1);
  bool head_seen = false;
  auto response = client.send(request, [&](const HttpResponseHead& head) {
    head_seen = true;
    EXPECT_EQ(head.status, 200);
    return true;
  });
  EXPECT_TRUE(head_seen);
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().text().find("timed out"), std::string::npos) << response.error().text();
}

// The handler returns false for the 404, so the body is not read. The response is still returned,
// with body_skipped set and an empty body.
TEST_F(HttpClientTest, HeadHandlerCanDeclineTheBody) {
  auto client = make_client();
  HttpRequest request;
  request.url = srv_.url("/status/404");
  int calls = 0;
  auto response = client.send(request, [&](const HttpResponseHead& head) {
    ++calls;
    return head.is_success();
  });
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(response->status(), 404);
  EXPECT_TRUE(response->body_skipped);
  EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpClientTest, NoContentAndHead) {
  auto client = make_client();
  auto empty = client.get(srv_.url("/status/204"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status(), 204);
  EXPECT_EQ(empty->text(), "");

  auto head = client.head(srv_.url("/head-target"));
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status(), 200);
  EXPECT_EQ(head->head.header("x-kind"), "head");
  EXPECT_TRUE(head->body.empty());
}

// Sends the headers and the body, and checks that the echo route returns them joined in order.
TEST_F(HttpClientTest, PostSendsHeadersAndBodyAndIsNotRedirected) {
  auto client = make_client();
  auto response = client.post(srv_.url("/echo"), {{"X-Api-Key", "k1"}, {"Content-Type", "application/json"}},
                              R"({"a":1})");
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->text(), R"(k1|application/json|{"a":1})");

  // A redirect would carry the key to wherever it points.
  auto redirected = client.post(srv_.url("/post-redirect"), {{"X-Api-Key", "k1"}}, "{}");
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status(), 302);

  // A header name containing a newline, or a value containing CR LF, makes the post fail.
  EXPECT_FALSE(client.post(srv_.url("/echo"), {{"Bad\nName", "v"}}, ""));
  EXPECT_FALSE(client.post(srv_.url("/echo"), {{"X-Key", "v\r\nX-Other: 1"}}, ""));
}

// The server is destroyed at the end of the inner block, so its port no longer has a listener when
// the client connects.
TEST_F(HttpClientTest, ConnectionRefusedIsAnError) {
  // Bind and release a port so that nothing listens there.
  int port;
  {
    LoopbackServer closed;
    closed.start();
    port = closed.port();
  }
  auto response = make_client().get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().text().find("error sending request for url"), std::string::npos);
}

// Five requests in a row report one source port, so one connection served them all.
TEST_F(HttpClientTest, SequentialRequestsReuseTheConnection) {
  auto client = make_client();
  std::set<std::string> peers;
  for (int i = 0; i < 5; ++i) {
    auto response = client.get(srv_.url("/peer"));
    ASSERT_TRUE(response);
    peers.insert(response->text());
  }
  EXPECT_EQ(peers.size(), 1u);
}

// Eight threads each send 25 requests, alternating two routes, so all 200 requests must succeed
// with status 200.
TEST_F(HttpClientTest, ConcurrentRequestsThroughOneClient) {
  auto client = make_client();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto response = client.get(srv_.url(i % 2 ? "/text" : "/charset/sjis"));
        if (response && response->status() == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 200);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
