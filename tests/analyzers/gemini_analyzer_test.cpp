/*
 * Checks GeminiAnalyzer against a scripted mock HTTP server. Each test queues canned status and
 * body replies with mock_.script, runs one page review, and then inspects the recorded requests,
 * the returned Result and the captured log lines. The ReviewTest base supplies mock_, env_,
 * settings(), log() and logged(). env_.set is called before review(), which both creates the
 * analyzer and sends the request, so the values are in place for both steps. Error cases compare
 * the whole error text, so the exact wording of each failure path, including its Permanent or
 * Transient prefix, is part of what is checked.
 */
#include "seo_analyzer/analyzers/gemini_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/review_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::gemini_reply;
using Strings = std::vector<std::string>;

// Fixed key that the first test expects to find verbatim in the x-goog-api-key header.
const std::string KEY = "AIzaSy-test-0123456789";

class GeminiReview : public ReviewTest {
 protected:
  // Builds a fresh analyzer from the fixture settings on every call and reviews a tiny fixed page
  // at a fixed URL; EXPECT_TRUE is used here because gtest's ASSERT macros only work in functions
  // returning void.
  Result<GeminiAnalysisResult> review() {
    auto reviewer = GeminiAnalyzer::create(KEY, settings());
    EXPECT_TRUE(reviewer.ok());
    return reviewer->analyze_page(html::Document::parse("<p>x</p>"), "https://example.com/");
  }
  // Maps a success to the marker "<result>" so that comparing against an expected error text fails
  // visibly instead of calling error() on a success.
  std::string error_of(const Result<GeminiAnalysisResult>& r) { return r.ok() ? "<result>" : r.error().text(); }
};

TEST_F(GeminiReview, RequestCarriesTheKeyInAHeaderNotTheUrl) {
  mock_.script({{200, gemini_reply("[\"Use one h1\"]")}});
  // The {url} placeholder of the prompt template is replaced by the page URL, which gives the
  // exact JSON body checked below.
  env_.set("GEMINI_PROMPT", "About {url}");
  auto result = review();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->recommendations, Strings{"Use one h1"});
  // at(0) throws rather than reading past the end if no request was recorded.
  const auto sent = mock_.requests().at(0);
  EXPECT_EQ(sent.path, "/v1beta/models/gemini-1.5-flash-latest:generateContent");
  EXPECT_EQ(sent.header("x-goog-api-key"), KEY);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"contents":[{"parts":[{"text":"About https://example.com/"}]}]})");
  // The raw response body is logged in full at Info level.
  EXPECT_TRUE(logged(logging::Level::Info, "Raw Gemini API response: " + gemini_reply("[\"Use one h1\"]")));
}

TEST_F(GeminiReview, ModelIsOnePathSegment) {
  mock_.script({{200, gemini_reply("- a")}});
  // A model name containing '/', space, '?' and '#' must be percent-encoded into one path segment
  // (%2F, %20, %3F, %23), so it cannot add segments, a query or a fragment.
  env_.set("GEMINI_MODEL", "tuned/x y?z#w");
  ASSERT_TRUE(review().ok());
  EXPECT_EQ(mock_.requests().at(0).path, "/v1beta/models/tuned%2Fx%20y%3Fz%23w:generateContent");
}

TEST_F(GeminiReview, RepliesOfEveryShape) {
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;  // the error text, or "=" and the first recommendation
    // Expected Error-level log line; left empty when the case checks no log line.
    std::string error_line = {};
  };
  // The cases fix the precedence: an error object wins over candidates, and missing or
  // out-of-range error fields are parse errors that quote the body. A candidate is usable only if
  // its first part has text, and only the first candidate is read.
  const Case cases[] = {
      {"candidates and an error object: the error counts",
       R"({"candidates":[{"content":{"parts":[{"text":"- a"}]}}],"error":{"code":400,"message":"bad","status":"INVALID_ARGUMENT"}})",
       "Permanent error: Gemini API error [400 INVALID_ARGUMENT]: bad",
       "Gemini API returned an error: Code 400, Status: INVALID_ARGUMENT, Message: bad"},
      {"error without status", R"({"error":{"code":400,"message":"bad"}})",
       "Permanent error: Failed to parse Gemini API response: missing field `status` in struct GeminiError. Raw "
       "response snippet: {\"error\":{\"code\":400,\"message\":\"bad\"}}",
       "Failed to parse Gemini API response JSON: missing field `status` in struct GeminiError. Raw response: "
       "{\"error\":{\"code\":400,\"message\":\"bad\"}}"},
      {"code above 65535", R"({"error":{"code":70000,"message":"m","status":"S"}})",
       "Permanent error: Failed to parse Gemini API response: invalid value: 70000, expected u16 for field `code` in "
       "struct GeminiError. Raw response snippet: {\"error\":{\"code\":70000,\"message\":\"m\",\"status\":\"S\"}}"},
      {"candidate stopped by a safety filter", R"({"candidates":[{"finishReason":"SAFETY"}]})",
       "Permanent error: Empty or invalid content in Gemini API response"},
      {"empty candidates", R"({"candidates":[]})", "Permanent error: Empty or invalid content in Gemini API response"},
      {"null candidates", R"({"candidates":null})", "Permanent error: Empty or invalid content in Gemini API response"},
      {"first part without text", R"({"candidates":[{"content":{"parts":[{"inlineData":{}},{"text":"- b"}]}}]})",
       "Permanent error: Empty or invalid content in Gemini API response"},
      {"parts of the wrong type", R"({"candidates":[{"content":{"parts":"x"}}]})",
       "Permanent error: Failed to parse Gemini API response: invalid type: string, expected a sequence for field "
       "`parts` in struct ContentResponsePart. Raw response snippet: {\"candidates\":[{\"content\":{\"parts\":\"x\"}}]}"},
      {"the quoted word has no meaning here", R"({"candidates":[{"content":{"parts":[{"text":"- fine"}]}}],"x":"error"})",
       "=fine"},
      {"later candidates are ignored",
       R"({"candidates":[{"content":{"parts":[{"text":"- one"}]}},{"content":{"parts":[{"text":"- two"}]}}]})", "=one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues exactly one 200 reply, so every iteration makes a single request to the
    // shared mock.
    mock_.script({{200, c.body}});
    auto result = review();
    // A leading '=' marks a success case, and substr(1) drops it to get the expected first
    // recommendation: "=one" expects "one".
    if (c.outcome.starts_with("=")) {
      ASSERT_TRUE(result.ok()) << result.error().text();
      EXPECT_EQ(result->recommendations.at(0), c.outcome.substr(1));
    } else {
      EXPECT_EQ(error_of(result), c.outcome);
    }
    if (!c.error_line.empty()) {
      EXPECT_TRUE(logged(logging::Level::Error, c.error_line));
    }
  }
}

TEST_F(GeminiReview, UnreadableReplyShowsA200CharacterSnippetAndLogsTheWholeBody) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "é";  // 2 bytes each: the snippet counts characters
  text += std::string(100, 'z');
  mock_.script({{200, text, "text/plain"}});
  const std::string error = error_of(review());
  // 150 two-byte characters plus 50 ASCII letters make 200 characters, which is 350 bytes; the
  // remaining 50 'z' fall outside the snippet.
  const std::string snippet = text.substr(0, 150 * 2 + 50);
  EXPECT_TRUE(error.starts_with("Permanent error: Failed to parse Gemini API response: parse error at line 1")) << error;
  EXPECT_TRUE(error.ends_with(". Raw response snippet: " + snippet)) << error;
  bool whole = false;
  // The Error log line must hold the entire 400-byte body, not the snippet.
  for (const auto& line : log())
    whole = whole || (line.level == logging::Level::Error && line.text.starts_with("Failed to parse Gemini API response JSON: ") &&
                      line.text.ends_with(". Raw response: " + text));
  EXPECT_TRUE(whole);
}

TEST_F(GeminiReview, ForbiddenIsLoggedAsAnErrorAndNotRetried) {
  // A 403 is permanent: one request only, with an error text holding the status line and the body.
  mock_.script({{403, "denied"}});
  EXPECT_EQ(error_of(review()), "Permanent error: Gemini API error: Status 403 Forbidden, denied");
  EXPECT_EQ(mock_.requests().size(), 1u);
  EXPECT_TRUE(logged(logging::Level::Error, "Gemini API request failed with status 403 Forbidden: denied"));
}

TEST_F(GeminiReview, UnavailableIsRetried) {
  // Both 503 and 429 are retried until the third reply succeeds, and each is logged as a warning
  // with its own wording.
  mock_.script({{503, "later"}, {429, "limit"}, {200, gemini_reply("- ok")}});
  auto result = review();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(mock_.requests().size(), 3u);
  EXPECT_TRUE(logged(logging::Level::Warn, "Gemini API server error (503 Service Unavailable). Retrying... Error: later"));
  EXPECT_TRUE(logged(logging::Level::Warn, "Gemini API rate limit hit (429). Retrying... Error: limit"));
}

TEST_F(GeminiReview, UnreachableServiceUsesTheGeminiTexts) {
  std::string dead;
  {
    // A loopback server started and destroyed inside this block leaves a URL on which nothing
    // listens, so every connection attempt fails.
    quenlow::testing::LoopbackServer gone;
    gone.start();
    dead = gone.url("");
  }
  ReviewSettings s = settings();
  s.base_url = dead;
  // Caps the backoff so that retries against the dead address stop after about 100 ms and the test
  // returns quickly.
  s.backoff.max_elapsed_time = std::chrono::milliseconds(100);
  auto reviewer = GeminiAnalyzer::create(KEY, s);
  ASSERT_TRUE(reviewer.ok());
  const std::string error = error_of(reviewer->analyze_page(html::Document::parse(""), "https://example.com/"));
  // Connection failures are transient, so the error carries the after-retries prefix rather than
  // Permanent.
  EXPECT_TRUE(error.starts_with("Transient error after retries: Failed to execute HTTP request to Gemini: ")) << error;
  bool warned = false;
  // Only the start of the warning is checked, because the transport's own message follows it.
  for (const auto& line : log()) warned = warned || line.text.starts_with("HTTP request to Gemini API failed: ");
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
