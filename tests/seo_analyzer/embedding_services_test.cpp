// The generator against loopback stand-ins for the OpenAI, Gemini and Ollama
// embedding services: the requests it sends, how it reads each kind of
// reply, which failures it retries (on a fake clock, so nothing waits) and
// that no API key reaches a log line or an error text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/log.h"
#include "support/fake_backoff_clock.h"
#include "support/mock_api_service.h"
#include "support/scoped_env.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::CannedReply;
using quenlow::testing::MockApiService;
using quenlow::testing::RecordedRequest;
using quenlow::testing::ScopedEnv;

// The tests search all output for these keys. GEMINI_KEY holds a space and an &, characters that
// would alter a query string; one test checks that it arrives unchanged in a header.
constexpr const char* OPENAI_KEY = "sk-test-0123456789";
constexpr const char* GEMINI_KEY = "AIza test&key=1";

// The items are listed with index 1 before index 0. The generator returns the first listed vector,
// [0.5, -0.25], not the one with index 0.
const char* OPENAI_OK =
    R"({"object":"list","data":[{"object":"embedding","index":1,"embedding":[0.5,-0.25]},)"
    R"({"object":"embedding","index":0,"embedding":[9,9]}],"model":"m","usage":{"prompt_tokens":2,"total_tokens":2}})";

// Each test points the OpenAI, Gemini and Ollama addresses at one mock service and sets both keys
// in the environment. It records every log line with its level, and mutex_ guards lines_ while the
// sink appends.
class EmbeddingServiceTest : public ::testing::Test {
 protected:
  // The keys and the Ollama address are set through ScopedEnv, so the earlier values come back at
  // teardown.
  void SetUp() override {
    openai_key_.emplace("OPENAI_API_KEY", OPENAI_KEY);
    gemini_key_.emplace("GEMINI_API_KEY", GEMINI_KEY);
    ollama_url_.emplace("OLLAMA_BASE_URL", mock_.base_url());
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, std::string(text));
    });
  }

  // Restores logging first, then the variables in the reverse order of SetUp.
  void TearDown() override {
    logging::reset_for_testing();
    ollama_url_.reset();
    gemini_key_.reset();
    openai_key_.reset();
  }

  // Replies in order; the last one repeats.
  void reply_with(std::vector<CannedReply> replies) { mock_.script(std::move(replies)); }

  // Builds a generator against the mock with the fake clock's retry hooks, so backoff waits are
  // recorded in time_ and never slept. The lines logged by create are cleared, so tests only see
  // those from generation.
  std::shared_ptr<EmbeddingGenerator> generator(const std::string& provider,
                                                std::optional<std::size_t> dimensions = std::nullopt,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                retry::BackoffSettings backoff = {}) {
    CrawlerConfig config;
    config.embedding_provider = provider;
    config.embedding_dimensions = dimensions;
    EmbeddingServiceSettings services;
    services.openai_base_url = mock_.base_url();
    services.gemini_base_url = mock_.base_url();
    services.request_timeout = timeout;
    services.backoff = backoff;
    services.retry_hooks = time_.hooks();
    auto g = EmbeddingGenerator::create(config, services);
    EXPECT_TRUE(g) << g.error().text();
    lines_.clear();
    return g.value();
  }

  // Copies the texts at the given level while holding the lock.
  std::vector<std::string> lines_at(logging::Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level) out.push_back(text);
    return out;
  }

  // Every request the mock has recorded counts as an attempt, so earlier requests count too unless
  // the test clears them.
  std::size_t attempts() const { return mock_.requests().size(); }

  MockApiService mock_;
  std::mutex mutex_;
  std::vector<std::pair<logging::Level, std::string>> lines_;
  // The retry tests read its sleeps and now after each generation.
  quenlow::testing::FakeBackoffTime time_;
  // The services' variables, restored after each test.
  std::optional<ScopedEnv> openai_key_, gemini_key_, ollama_url_;
};

TEST_F(EmbeddingServiceTest, OpenAIRequestAndFirstVectorOfTheReply) {
  reply_with({{200, OPENAI_OK}});
  auto g = generator("openai");
  // The leading space and trailing newline are sent unchanged, the newline escaped as \n in the
  // JSON body.
  auto v = g->generate_embedding(" Green tea\n");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{0.5f, -0.25f}));  // the first item, whatever its index
  const auto requests = mock_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/embeddings");
  // With no configured size, the body has no dimensions field.
  EXPECT_EQ(r.body, R"({"input":" Green tea\n","model":"text-embedding-3-small"})");
  // The OpenAI key is sent as a Bearer token.
  EXPECT_EQ(r.headers.find("Authorization")->second, std::string("Bearer ") + OPENAI_KEY);
  EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(lines_at(logging::Level::Info),
            std::vector<std::string>{"Generating OpenAI embedding for model: text-embedding-3-small, Dimensions: None"});

  // With a size of 512, the body gains "dimensions":512 after the model, and the log shows
  // Some(512).
  auto sized = generator("openai", 512);
  ASSERT_TRUE(sized->generate_embedding("tea"));
  EXPECT_EQ(mock_.requests().back().body, R"({"input":"tea","model":"text-embedding-3-small","dimensions":512})");
  EXPECT_EQ(lines_at(logging::Level::Info).back(),
            "Generating OpenAI embedding for model: text-embedding-3-small, Dimensions: Some(512)");
}

struct FailureCase {
  const char* provider;
  std::vector<CannedReply> replies;
  const char* error;  // the generator's final error text
  // True when the failure ends after one attempt with no wait.
  bool permanent;
};

// Replies that end in a failure: its final text, and whether it ended at the
// first attempt (permanent) or after retrying for the whole budget.
TEST_F(EmbeddingServiceTest, FailuresAndHowTheyAreRetried) {
  // This 401 body is retried, while the 401 whose message is "Invalid API key" is permanent, so
  // the status alone does not decide.
  const std::string unauthorized = R"({"error":{"message":"Incorrect key","type":"invalid_request_error"}})";
  const std::string gemini_denied = R"({"error":{"code":403,"message":"API key not valid. Please pass a valid API key.","status":"PERMISSION_DENIED"}})";
  // Replies are read up to 64 levels of nesting.
  const std::string nested_64 = std::string(64, '[') + std::string(64, ']');
  // nested_64 parses but has the wrong shape; nested_65 is refused by the depth limit before its
  // shape is checked.
  const std::string nested_65 = std::string(65, '[') + std::string(65, ']');
  // In this table only the invalid OpenAI key and the denied Gemini permission are permanent. HTTP
  // errors, missing or mistyped fields, an empty data list and an error object inside a 200 reply
  // are all retried.
  const FailureCase cases[] = {
      {"openai", {{401, unauthorized}},
       "Embedding generation failed after multiple retries (transient): OpenAI API error: 401 Unauthorized - "
       R"({"error":{"message":"Incorrect key","type":"invalid_request_error"}})",
       false},
      {"openai", {{401, R"({"error":{"message":"Invalid API key"}})"}},
       R"(Embedding generation failed (permanent): OpenAI API error: 401 Unauthorized - {"error":{"message":"Invalid API key"}})",
       true},
      {"openai", {{200, R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":0,"total_tokens":0}})"}},
       "Embedding generation failed after multiple retries (transient): No embedding data received from OpenAI", false},
      {"openai", {{200, R"({"object":"list","data":[],"model":"m"})"}},
       "Embedding generation failed after multiple retries (transient): error decoding response body: missing field `usage`",
       false},
      {"openai", {{200, R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":"x"}],"model":"m","usage":{"prompt_tokens":0,"total_tokens":0}})"}},
       "Embedding generation failed after multiple retries (transient): error decoding response body: invalid type: expected a sequence",
       false},
      {"openai", {{200, "[1,2]"}},
       "Embedding generation failed after multiple retries (transient): error decoding response body: invalid type: expected struct OpenAIEmbeddingResponse",
       false},
      {"gemini", {{403, gemini_denied}},
       "Embedding generation failed (permanent): Gemini API error [403 PERMISSION_DENIED]: API key not valid. Please pass a valid API key.",
       true},
      {"gemini", {{500, "oops"}},
       "Embedding generation failed after multiple retries (transient): Gemini API error: 500 Internal Server Error - oops",
       false},
      {"gemini", {{200, R"({"embedding":{"values":[1]},"error":{"code":400,"message":"bad request","status":"INVALID_ARGUMENT"}})"}},
       "Embedding generation failed after multiple retries (transient): Gemini API error [400 INVALID_ARGUMENT]: bad request",
       false},
      {"gemini", {{200, R"({"embedding":{"values":["a"]}})"}},
       R"(Embedding generation failed after multiple retries (transient): No embedding data or error found in Gemini response. Response: {"embedding":{"values":["a"]}})",
       false},
      {"gemini", {{200, "[]"}},
       "Embedding generation failed after multiple retries (transient): Failed to parse Gemini JSON response: invalid type: expected struct GeminiEmbeddingResponseWrapper. Response: []",
       false},
      {"ollama", {{404, "model not found"}},
       "Embedding generation failed after multiple retries (transient): Ollama API error: 404 Not Found - model not found",
       false},
      {"ollama", {{200, nested_64}},
       "Embedding generation failed after multiple retries (transient): error decoding response body: invalid type: expected struct OllamaEmbeddingResponse",
       false},
      {"ollama", {{200, nested_65}},
       "Embedding generation failed after multiple retries (transient): error decoding response body: nesting deeper than 64 levels",
       false},
  };
  for (const auto& c : cases) {
    // A one-element script, so every retry receives the same reply.
    reply_with(c.replies);
    auto g = generator(c.provider);
    // Cleared after create, so the requests and waits cover only this generation. now goes back to
    // the clock's epoch, so the budget check starts from zero.
    mock_.clear_requests();
    time_.sleeps.clear();
    time_.now = {};
    auto v = g->generate_embedding("tea");
    ASSERT_FALSE(v) << c.error;
    EXPECT_EQ(v.error().text(), c.error);
    if (c.permanent) {
      EXPECT_EQ(attempts(), 1u) << c.error;
      EXPECT_TRUE(time_.sleeps.empty()) << c.error;
      // rfind(prefix, 0) == 0 tests whether the last error line starts with the prefix.
      EXPECT_EQ(lines_at(logging::Level::Error).back().rfind("Permanent error during embedding generation: ", 0), 0u);
    } else {
      // Retried until the next wait would pass the 300 s budget.
      EXPECT_GT(attempts(), 10u) << c.error;
      // One wait between each pair of attempts, and none after the last.
      EXPECT_EQ(time_.sleeps.size() + 1, attempts()) << c.error;
      EXPECT_LE(time_.now - retry::Clock::time_point{}, std::chrono::seconds(300)) << c.error;
      // One warning per attempt, the last one included.
      EXPECT_EQ(lines_at(logging::Level::Warn).size(), attempts()) << c.error;
    }
  }
}

TEST_F(EmbeddingServiceTest, TransientFailuresThenSuccess) {
  // A 503, then malformed JSON, then success. Each failure logs one warning and causes one wait
  // before the next try.
  reply_with({{503, "busy"}, {200, "{not json"}, {200, OPENAI_OK}});
  auto g = generator("openai");
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->size(), 2u);
  const auto warnings = lines_at(logging::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Transient error during embedding generation, will retry: OpenAI API error: 503 Service Unavailable - busy");
  EXPECT_EQ(warnings[1].rfind("Transient error during embedding generation, will retry: error decoding response body: ", 0), 0u);
  EXPECT_EQ(time_.sleeps.size(), 2u);
}

TEST_F(EmbeddingServiceTest, MissingKeyFailsAtOnceWithoutARequest) {
  for (const char* provider : {"openai", "gemini"}) {
    const char* variable = std::string(provider) == "openai" ? "OPENAI_API_KEY" : "GEMINI_API_KEY";
    ::unsetenv(variable);
    CrawlerConfig config;
    config.embedding_provider = provider;
    auto g = EmbeddingGenerator::create(config);
    ASSERT_TRUE(g);
    EXPECT_EQ(lines_at(logging::Level::Warn).back(), std::string(variable) + " not found in environment for " +
                                                         provider + " provider. Embedding generation will fail.");
    auto v = (*g)->generate_embedding("tea");
    ASSERT_FALSE(v);
    const std::string name = std::string(provider) == "openai" ? "OpenAI" : "Gemini";
    EXPECT_EQ(v.error().text(), "Embedding generation failed (permanent): " + name + " API key not configured");
  }
  // No request was sent for either provider.
  EXPECT_EQ(attempts(), 0u);
}

TEST_F(EmbeddingServiceTest, BlankTextMakesNoAttempt) {
  auto g = generator("ollama");
  // Spaces, a newline, a tab and an ideographic space all count as blank, so no request is made.
  auto v = g->generate_embedding(" \n\t\u3000");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "Input text for embedding cannot be empty.");
  EXPECT_EQ(attempts(), 0u);
}

TEST_F(EmbeddingServiceTest, GeminiKeyTravelsInAHeaderAndNeverReachesTheOutput) {
  reply_with({{200, R"({"embedding":{"values":[0.25,1e-3]}})"}});
  // The 256 dimensions are sent as output_dimensionality. The key travels in x-goog-api-key and
  // not in the path.
  auto g = generator("gemini", 256);
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{0.25f, 1e-3f}));
  const auto requests = mock_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1beta/models/text-embedding-004:embedContent");
  EXPECT_EQ(requests[0].headers.find("x-goog-api-key")->second, GEMINI_KEY);
  EXPECT_EQ(requests[0].body,
            R"({"content":{"parts":[{"text":"tea"}]},"task_type":"SEMANTIC_SIMILARITY","output_dimensionality":256})");

  // A service that quotes the key back in its error replies.
  for (const char* provider : {"gemini", "openai"}) {
    // The mock copies whichever key header it received into a 400 reply body.
    mock_.respond_with([](const RecordedRequest& r) {
      return CannedReply{400, "denied auth=" + r.header("Authorization") + " key=" + r.header("x-goog-api-key")};
    });
    auto failing = generator(provider);
    auto error = failing->generate_embedding("tea");
    ASSERT_FALSE(error);
    // Gathers the error text and every log line; none of them may contain either key.
    std::vector<std::string> output = {error.error().text()};
    for (const auto& [level, text] : lines_) output.push_back(text);
    for (const auto& text : output) {
      EXPECT_EQ(text.find(GEMINI_KEY), std::string::npos) << text;
      EXPECT_EQ(text.find(OPENAI_KEY), std::string::npos) << text;
    }
    // The key quoted in the reply shows up as *** in the error.
    EXPECT_NE(error.error().text().find("***"), std::string::npos) << error.error().text();
  }
}

TEST_F(EmbeddingServiceTest, OllamaRequestAndEmptyVector) {
  // Replaces the fixture's value. The generator keeps the slash, so the request path below starts
  // with two slashes.
  ollama_url_.emplace("OLLAMA_BASE_URL", mock_.base_url() + "/");  // a trailing slash is kept as it is
  reply_with({{200, R"({"embedding":[]})"}});
  auto g = generator("Ollama");
  EXPECT_EQ(g->ollama_base_url(), mock_.base_url() + "/");
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE(v->empty());
  const auto requests = mock_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "//api/embeddings");
  EXPECT_EQ(requests[0].body, R"({"model":"nomic-embed-text","prompt":"tea"})");
  // Ollama requests carry no Authorization header.
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);

  // A reply of another length than the store's is returned unchanged.
  reply_with({{200, R"({"embedding":[1,2,3]})"}});
  EXPECT_EQ(*g->generate_embedding("tea"), (std::vector<float>{1, 2, 3}));
}

// never_answer keeps the mock silent. The 300 ms request timeout and a zero retry budget leave
// room for exactly one attempt.
TEST_F(EmbeddingServiceTest, AServiceThatNeverAnswersTimesOut) {
  CannedReply silence;
  silence.never_answer = true;
  reply_with({silence});
  retry::BackoffSettings one_attempt;
  one_attempt.max_elapsed_time = retry::Duration::zero();
  auto g = generator("ollama", std::nullopt, std::chrono::milliseconds(300), one_attempt);
  auto v = g->generate_embedding("tea");
  ASSERT_FALSE(v);
  // The timeout is still classed as transient, and the request failure is logged at Error level
  // first.
  EXPECT_NE(v.error().text().find("timed out"), std::string::npos) << v.error().text();
  EXPECT_EQ(v.error().text().rfind("Embedding generation failed after multiple retries (transient): ", 0), 0u);
  EXPECT_EQ(lines_at(logging::Level::Error).front().rfind("Ollama request failed: ", 0), 0u);
  EXPECT_EQ(attempts(), 1u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
