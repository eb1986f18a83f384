// The OpenAI and DeepSeek reviews: one chat-completions wire format, each
// with its own names in the texts.
#include "seo_analyzer/analyzers/chat_completions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/review_test_support.h"
#include "seo_analyzer/analyzers/deepseek_analyzer.h"
#include "seo_analyzer/analyzers/openai_analyzer.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::chat_completion_reply;
using Strings = std::vector<std::string>;

const std::string KEY = "sk-proj-test-0123456789";

struct Provider {
  std::string name;      // in texts
  std::string variable;  // prefix of the variables
  std::string model;     // default model
  Result<ReviewReply> (*review)(const ReviewSettings&);
};

template <class Reviewer>
Result<ReviewReply> run(const ReviewSettings& settings) {
  return review_small_page<Reviewer>(KEY, settings);
}

const Provider PROVIDERS[] = {
    {"OpenAI", "OPENAI", "gpt-4o", run<OpenAIAnalyzer>},
    {"DeepSeek", "DEEPSEEK", "deepseek-chat", run<DeepSeekAnalyzer>},
};

class ChatCompletionsReview : public ReviewTest {
 protected:
  std::string error_of(const Result<ReviewReply>& r) { return r.ok() ? "<result>" : r.error().text(); }
};

TEST_F(ChatCompletionsReview, RequestMatchesTheChatCompletionsWireFormat) {
  for (const auto& p : PROVIDERS) {
    SCOPED_TRACE(p.name);
    mock_.script({{200, chat_completion_reply("1. Skip\n- Improve the H1\n* Compress images")}});
    env_.set(p.variable + "_PROMPT", "Check {url}");
    auto result = p.review(settings());
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result->recommendations, (Strings{"Improve the H1", "Compress images"}));
    const auto requests = mock_.requests();
    ASSERT_FALSE(requests.empty());
    const auto& sent = requests.back();
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + KEY);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"model":")" + p.model +
                             R"(","max_tokens":1024,"messages":[{"role":"user","content":"Check https://example.com/"}]})");
    EXPECT_TRUE(logged(logging::Level::Info, "Raw " + p.name + " API response: " +
                                                 chat_completion_reply("1. Skip\n- Improve the H1\n* Compress images")));
  }
}

TEST_F(ChatCompletionsReview, RepliesOfEveryShape) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // error text with {P} for the provider's name, or "=" and the first recommendation
  };
  const Case cases[] = {
      {"several choices, the first counts",
       200, R"({"choices":[{"message":{"content":"- one"}},{"message":{"content":"- two"}}]})", "=one"},
      {"error reply", 200, R"({"error":{"type":"invalid_request_error","message":"bad model"}})",
       "Permanent error: {P} API error: invalid_request_error - bad model"},
      {"null content (a refusal or tool call)", 200, R"({"choices":[{"message":{"content":null}}]})",
       "Permanent error: Failed to parse {P} API response: invalid type: null, expected a string for field "
       "`content` in struct ChoiceMessage. Raw response: {\"choices\":[{\"message\":{\"content\":null}}]}"},
      {"choice without message", 200, R"({"choices":[{}]})",
       "Permanent error: Failed to parse {P} API response: missing field `message` in struct Choice. Raw response: "
       "{\"choices\":[{}]}"},
      {"message of the wrong type", 200, R"({"choices":[{"message":"hi"}]})",
       "Permanent error: Failed to parse {P} API response: invalid type: string, expected struct ChoiceMessage for "
       "field `message` in struct Choice. Raw response: {\"choices\":[{\"message\":\"hi\"}]}"},
      {"no choices member", 200, R"({"id":"x"})",
       "Permanent error: Failed to parse {P} API response: missing field `choices` in struct {P}Response. Raw "
       "response: {\"id\":\"x\"}"},
      {"empty choices", 200, R"({"choices":[]})", "Permanent error: Empty response content from {P} API"},
      {"bad request is not retried", 400, "bad", "Permanent error: {P} API error: Status 400 Bad Request, bad"},
      {"not found is not retried", 404, "", "Permanent error: {P} API error: Status 404 Not Found, "},
  };
  for (const auto& p : PROVIDERS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(p.name + ": " + c.name);
      mock_.script({{c.status, c.body}});
      const std::size_t before = mock_.requests().size();
      auto result = p.review(settings());
      EXPECT_EQ(mock_.requests().size(), before + 1) << "no retry";
      if (c.outcome.starts_with("=")) {
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(result->recommendations.at(0), c.outcome.substr(1));
      } else {
        std::string expected = c.outcome;
        for (std::size_t at; (at = expected.find("{P}")) != std::string::npos;) expected.replace(at, 3, p.name);
        EXPECT_EQ(error_of(result), expected);
      }
    }
  }
}

TEST_F(ChatCompletionsReview, RateLimitAndServerErrorsAreRetried) {
  for (const auto& p : PROVIDERS) {
    SCOPED_TRACE(p.name);
    mock_.script({{429, "limit"}, {502, "gateway"}, {200, chat_completion_reply("[\"done\"]")}});
    auto result = p.review(settings());
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result->recommendations, Strings{"done"});
    EXPECT_TRUE(logged(logging::Level::Warn, p.name + " API rate limit hit (429). Retrying... Error: limit"));
    EXPECT_TRUE(logged(logging::Level::Warn, p.name + " API server error (502 Bad Gateway). Retrying... Error: gateway"));
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
