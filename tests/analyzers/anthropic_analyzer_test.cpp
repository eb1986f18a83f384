#include "seo_analyzer/analyzers/anthropic_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/review_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::anthropic_reply;
using quenlow::testing::CannedReply;
using Strings = std::vector<std::string>;

const std::string KEY = "sk-ant-test-0123456789";

class AnthropicReview : public ReviewTest {
 protected:
  Result<AnthropicAnalysisResult> review(ReviewSettings s) {
    auto reviewer = AnthropicAnalyzer::create(KEY, std::move(s));
    EXPECT_TRUE(reviewer.ok());
    return reviewer->analyze_page(html::Document::parse("<title>Tea</title>"), "https://example.com/tea");
  }
  Result<AnthropicAnalysisResult> review() { return review(settings()); }
  std::string error_of(const Result<AnthropicAnalysisResult>& r) { return r.ok() ? "<result>" : r.error().text(); }
};

TEST_F(AnthropicReview, RequestMatchesTheMessagesWireFormat) {
  const std::string reply = anthropic_reply("[\"Add a meta description\", \"Shorten the title\"]");
  mock_.script({{200, reply}});
  env_.set("ANTHROPIC_PROMPT", "Review {url}");
  auto result = review();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->recommendations, (Strings{"Add a meta description", "Shorten the title"}));
  EXPECT_EQ(result->raw_response, "[\"Add a meta description\", \"Shorten the title\"]");

  const auto requests = mock_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), KEY);
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"model":"claude-3-haiku-20240307","max_tokens":1024,"messages":[{"role":"user","content":)"
            R"([{"type":"text","text":"Review https://example.com/tea"}]}]})");
  EXPECT_TRUE(logged(logging::Level::Info, "Raw Anthropic API response: " + reply));
}

TEST_F(AnthropicReview, ModelVariableIsUsedEvenWhenEmpty) {
  mock_.script({{200, anthropic_reply("- a")}});
  env_.set("ANTHROPIC_MODEL", "");
  ASSERT_TRUE(review().ok());
  EXPECT_TRUE(mock_.requests()[0].body.starts_with(R"({"model":"","max_tokens":1024,)"));
}

TEST_F(AnthropicReview, RateLimitIsRetriedThenSucceeds) {
  mock_.script({{429, "slow down"}, {200, anthropic_reply("- Fix headings\n- Add alt text")}});
  auto result = review();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->recommendations, (Strings{"Fix headings", "Add alt text"}));
  EXPECT_EQ(mock_.requests().size(), 2u);
  EXPECT_EQ(time_.sleeps.size(), 1u);
  EXPECT_TRUE(logged(logging::Level::Warn, "Anthropic API rate limit hit (429). Retrying... Error: slow down"));
}

TEST_F(AnthropicReview, ServerErrorsAreRetriedUntilTheBudgetEnds) {
  mock_.script({{503, "busy"}});
  auto result = review();
  EXPECT_EQ(error_of(result), "Transient error after retries: Anthropic API error: Status 503 Service Unavailable, busy");
  // 14 waits fit in 300 s (see the retry helper's schedule), so 15 attempts.
  EXPECT_EQ(mock_.requests().size(), 15u);
  EXPECT_TRUE(logged(logging::Level::Warn, "Anthropic API server error (503 Service Unavailable). Retrying... Error: busy"));
}

TEST_F(AnthropicReview, Status529IsAServerError) {
  mock_.script({{529, "overloaded"}, {200, anthropic_reply("[]")}});
  auto result = review();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_TRUE(result->recommendations.empty());
  EXPECT_EQ(mock_.requests().size(), 2u);
}

TEST_F(AnthropicReview, ClientErrorsAndRedirectsAreNotRetried) {
  mock_.script({{401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"}});
  EXPECT_EQ(error_of(review()),
            "Permanent error: Anthropic API error: Status 401 Unauthorized, "
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})");
  EXPECT_EQ(mock_.requests().size(), 1u);

  // A redirect is not followed: the key would travel to wherever it points.
  mock_.respond_with([&](const quenlow::testing::RecordedRequest& r) {
    if (r.path == "/v1/messages") return CannedReply{307, "moved", "text/plain"};
    return CannedReply{200, anthropic_reply("- stolen")};
  });
  EXPECT_EQ(error_of(review()), "Permanent error: Anthropic API error: Status 307 Temporary Redirect, moved");
  EXPECT_EQ(mock_.requests().size(), 2u);
}

TEST_F(AnthropicReview, SuccessfulStatusBodiesOfEveryShape) {
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;  // the error text, or "=" followed by the first recommendation
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"error reply", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "Permanent error: Anthropic API error: overloaded_error - Overloaded"},
      {"error message not a string", R"({"error":{"type":"invalid_request_error","message":42}})",
       "Permanent error: Anthropic API error: invalid_request_error - unknown"},
      {"error without message", R"({"error":{"type":"x"}})", R"(Permanent error: Anthropic API error: {"error":{"type":"x"}})"},
      {"the word as a value", R"({"type":"error","content":[{"text":"- a"}]})",
       R"(Permanent error: Anthropic API error: {"type":"error","content":[{"text":"- a"}]})"},
      {"the word inside a string", anthropic_reply("- say \"error\" twice"), "=say \"error\" twice"},
      {"the word inside a longer name", R"({"content":[{"text":"- ok"}],"my_error":1})", "=ok"},
      {"two items, the first counts", R"({"content":[{"type":"text","text":"- first"},{"type":"text","text":"- second"}]})",
       "=first"},
      {"empty content", R"({"content":[]})", "Permanent error: Empty response content from Anthropic API"},
      {"not JSON", "<html>oops</html>",
       "Permanent error: Failed to parse Anthropic API response: parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: '<'. Raw response: <html>oops</html>"},
      {"wrong type, shown re-serialised", R"({"z":1, "content":"x", "a":2})",
       "Permanent error: Failed to parse Anthropic API response: invalid type: string, expected a sequence for field "
       "`content` in struct AnthropicResponse. Raw response: {\"a\":2,\"content\":\"x\",\"z\":1}"},
      {"missing content", "{}",
       "Permanent error: Failed to parse Anthropic API response: missing field `content` in struct "
       "AnthropicResponse. Raw response: {}"},
      {"null text", R"({"content":[{"type":"text","text":null}]})",
       "Permanent error: Failed to parse Anthropic API response: invalid type: null, expected a string for field "
       "`text` in struct ResponseContent. Raw response: {\"content\":[{\"text\":null,\"type\":\"text\"}]}"},
      {"item of another kind", R"({"content":[{"type":"tool_use","id":"t"}]})",
       "Permanent error: Failed to parse Anthropic API response: missing field `text` in struct ResponseContent. "
       "Raw response: {\"content\":[{\"id\":\"t\",\"type\":\"tool_use\"}]}"},
      {"top-level array", "[1]",
       "Permanent error: Failed to parse Anthropic API response: invalid type: array, expected struct "
       "AnthropicResponse. Raw response: [1]"},
      {"trailing text", R"({"content":[]} x)",
       "Permanent error: Failed to parse Anthropic API response: parse error at line 1, column 16: syntax error "
       "while parsing value - invalid literal; last read: '\"content\":[]} x'; expected end of input. Raw response: "
       "{\"content\":[]} x"},
      {"nesting too deep", deep,
       "Permanent error: Failed to parse Anthropic API response: nesting deeper than 128 levels. Raw response: " + deep},
      {"invalid UTF-8", "{\"content\":[{\"text\":\"\xC3(\"}]}",
       "Permanent error: Failed to parse response as UTF-8: the response body is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    mock_.script({{200, c.body}});
    auto result = review();
    if (c.outcome.starts_with("=")) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
      ASSERT_FALSE(result->recommendations.empty()) << c.name;
      EXPECT_EQ(result->recommendations[0], c.outcome.substr(1)) << c.name;
    } else {
      EXPECT_EQ(error_of(result), c.outcome) << c.name;
    }
  }
}

TEST_F(AnthropicReview, OversizedReplyFailsWithoutRetrying) {
  mock_.script({{200, std::string(2 * 1024 * 1024, 'x'), "text/plain"}});
  const std::string error = error_of(review());
  EXPECT_EQ(error, "Permanent error: Failed to execute HTTP request: response body for url (" + mock_.base_url() +
                       "/v1/messages) exceeds the limit of 1048576 bytes");
  EXPECT_EQ(mock_.requests().size(), 1u);
}

TEST_F(AnthropicReview, ServiceThatNeverAnswersTimesOutAndIsRetried) {
  mock_.script({{200, "", "application/json", true}});
  ReviewSettings s = settings();
  s.request_timeout = std::chrono::milliseconds(200);
  s.backoff.max_elapsed_time = std::chrono::seconds(1);  // two attempts: waits of 0.5 s, then 0.75 s would pass 1 s
  const std::string error = error_of(review(s));
  EXPECT_TRUE(error.starts_with("Transient error after retries: Failed to execute HTTP request: error sending "
                                "request for url (" +
                                mock_.base_url() + "/v1/messages): "))
      << error;
  EXPECT_EQ(mock_.requests().size(), 2u);
  std::size_t warnings = 0;
  for (const auto& line : log())
    if (line.level == logging::Level::Warn && line.text.starts_with("HTTP request failed: ") &&
        line.text.ends_with(". Retrying..."))
      ++warnings;
  EXPECT_EQ(warnings, 2u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
