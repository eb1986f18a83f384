// The generator against loopback stand-ins for the OpenAI, Gemini and Ollama
// embedding services: the requests it sends, how it reads each kind of
// reply, which failures it retries (on a fake clock, so nothing waits) and
// that no API key reaches a log line or an error text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/log.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::ScopedEnv;

constexpr const char* OPENAI_KEY = "sk-test-0123456789";
constexpr const char* GEMINI_KEY = "AIza test&key=1";

struct Recorded {
  std::string method;
  std::string path;
  std::string query;
  httplib::Headers headers;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  bool stall = false;  // never answer (the client's time-out ends the request)
  bool echo_key_header = false;  // quote the request's key headers in the body
};

const char* OPENAI_OK =
    R"({"object":"list","data":[{"object":"embedding","index":1,"embedding":[0.5,-0.25]},)"
    R"({"object":"embedding","index":0,"embedding":[9,9]}],"model":"m","usage":{"prompt_tokens":2,"total_tokens":2}})";

class EmbeddingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        std::string query;
        for (const auto& [k, v] : req.params) query += k + "=" + v + ";";
        requests_.push_back({req.method, req.path, query, req.headers, req.body});
        if (!replies_.empty()) {
          reply = replies_.front();
          if (replies_.size() > 1) replies_.pop_front();  // the last reply repeats
        }
      }
      if (reply.stall) {
        srv_.wait_until_stopping();
        return;
      }
      res.status = reply.status;
      std::string body = reply.body;
      if (reply.echo_key_header)
        body += " auth=" + req.get_header_value("Authorization") + " key=" + req.get_header_value("x-goog-api-key");
      res.set_content(body, "application/json");
    });
    srv_.start();
    openai_key_.emplace("OPENAI_API_KEY", OPENAI_KEY);
    gemini_key_.emplace("GEMINI_API_KEY", GEMINI_KEY);
    ollama_url_.emplace("OLLAMA_BASE_URL", srv_.url(""));
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, std::string(text));
    });
  }

  void TearDown() override {
    logging::reset_for_testing();
    ollama_url_.reset();
    gemini_key_.reset();
    openai_key_.reset();
  }

  void reply_with(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    replies_.assign(replies.begin(), replies.end());
  }

  std::shared_ptr<EmbeddingGenerator> generator(const std::string& provider,
                                                std::optional<std::size_t> dimensions = std::nullopt,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                retry::BackoffSettings backoff = {}) {
    CrawlerConfig config;
    config.embedding_provider = provider;
    config.embedding_dimensions = dimensions;
    EmbeddingServiceSettings services;
    services.openai_base_url = srv_.url("");
    services.gemini_base_url = srv_.url("");
    services.request_timeout = timeout;
    services.backoff = backoff;
    services.retry_hooks = {[this] { return now_; },
                            [this](retry::Duration d) {
                              sleeps_.push_back(d);
                              now_ += d;
                            },
                            [] { return 0.5; }};
    auto g = EmbeddingGenerator::create(config, services);
    EXPECT_TRUE(g) << g.error().text();
    lines_.clear();
    return g.value();
  }

  std::vector<std::string> lines_at(logging::Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level) out.push_back(text);
    return out;
  }

  std::size_t attempts() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  LoopbackServer srv_;
  std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Recorded> requests_;
  std::vector<std::pair<logging::Level, std::string>> lines_;
  retry::Clock::time_point now_{};
  std::vector<retry::Duration> sleeps_;
  // The services' variables, restored after each test.
  std::optional<ScopedEnv> openai_key_, gemini_key_, ollama_url_;
};

TEST_F(EmbeddingServiceTest, OpenAIRequestAndFirstVectorOfTheReply) {
  reply_with({{200, OPENAI_OK}});
  auto g = generator("openai");
  auto v = g->generate_embedding(" Green tea\n");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{0.5f, -0.25f}));  // the first item, whatever its index
  ASSERT_EQ(requests_.size(), 1u);
  const auto& r = requests_[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/embeddings");
  EXPECT_EQ(r.body, R"({"input":" Green tea\n","model":"text-embedding-3-small"})");
  EXPECT_EQ(r.headers.find("Authorization")->second, std::string("Bearer ") + OPENAI_KEY);
  EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(lines_at(logging::Level::Info),
            std::vector<std::string>{"Generating OpenAI embedding for model: text-embedding-3-small, Dimensions: None"});

  auto sized = generator("openai", 512);
  ASSERT_TRUE(sized->generate_embedding("tea"));
  EXPECT_EQ(requests_.back().body, R"({"input":"tea","model":"text-embedding-3-small","dimensions":512})");
  EXPECT_EQ(lines_at(logging::Level::Info).back(),
            "Generating OpenAI embedding for model: text-embedding-3-small, Dimensions: Some(512)");
}

struct FailureCase {
  const char* provider;
  std::vector<Reply> replies;
  const char* error;  // the generator's final error text
  bool permanent;
};

// Replies that end in a failure: its final text, and whether it ended at the
// first attempt (permanent) or after retrying for the whole budget.
TEST_F(EmbeddingServiceTest, FailuresAndHowTheyAreRetried) {
  const std::string unauthorized = R"({"error":{"message":"Incorrect key","type":"invalid_request_error"}})";
  const std::string gemini_denied = R"({"error":{"code":403,"message":"API key not valid. Please pass a valid API key.","status":"PERMISSION_DENIED"}})";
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
  };
  for (const auto& c : cases) {
    reply_with(c.replies);
    auto g = generator(c.provider);
    requests_.clear();
    sleeps_.clear();
    now_ = {};
    auto v = g->generate_embedding("tea");
    ASSERT_FALSE(v) << c.error;
    EXPECT_EQ(v.error().text(), c.error);
    if (c.permanent) {
      EXPECT_EQ(attempts(), 1u) << c.error;
      EXPECT_TRUE(sleeps_.empty()) << c.error;
      EXPECT_EQ(lines_at(logging::Level::Error).back().rfind("Permanent error during embedding generation: ", 0), 0u);
    } else {
      // Retried until the next wait would pass the 300 s budget.
      EXPECT_GT(attempts(), 10u) << c.error;
      EXPECT_EQ(sleeps_.size() + 1, attempts()) << c.error;
      EXPECT_LE(now_ - retry::Clock::time_point{}, std::chrono::seconds(300)) << c.error;
      EXPECT_EQ(lines_at(logging::Level::Warn).size(), attempts()) << c.error;
    }
  }
}

TEST_F(EmbeddingServiceTest, TransientFailuresThenSuccess) {
  reply_with({{503, "busy"}, {200, "{not json"}, {200, OPENAI_OK}});
  auto g = generator("openai");
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->size(), 2u);
  const auto warnings = lines_at(logging::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Transient error during embedding generation, will retry: OpenAI API error: 503 Service Unavailable - busy");
  EXPECT_EQ(warnings[1].rfind("Transient error during embedding generation, will retry: error decoding response body: ", 0), 0u);
  EXPECT_EQ(sleeps_.size(), 2u);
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
  EXPECT_EQ(attempts(), 0u);
}

TEST_F(EmbeddingServiceTest, BlankTextMakesNoAttempt) {
  auto g = generator("ollama");
  auto v = g->generate_embedding(" \n\t\u3000");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "Input text for embedding cannot be empty.");
  EXPECT_EQ(attempts(), 0u);
}

TEST_F(EmbeddingServiceTest, GeminiKeyTravelsInAHeaderAndNeverReachesTheOutput) {
  reply_with({{200, R"({"embedding":{"values":[0.25,1e-3]}})"}});
  auto g = generator("gemini", 256);
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{0.25f, 1e-3f}));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].path, "/v1beta/models/text-embedding-004:embedContent");
  EXPECT_EQ(requests_[0].query, "");
  EXPECT_EQ(requests_[0].headers.find("x-goog-api-key")->second, GEMINI_KEY);
  EXPECT_EQ(requests_[0].body,
            R"({"content":{"parts":[{"text":"tea"}]},"task_type":"SEMANTIC_SIMILARITY","output_dimensionality":256})");

  // A service that quotes the key back in its error replies.
  for (const char* provider : {"gemini", "openai"}) {
    reply_with({{400, "denied", false, true}});
    auto failing = generator(provider);
    auto error = failing->generate_embedding("tea");
    ASSERT_FALSE(error);
    std::vector<std::string> output = {error.error().text()};
    for (const auto& [level, text] : lines_) output.push_back(text);
    for (const auto& text : output) {
      EXPECT_EQ(text.find(GEMINI_KEY), std::string::npos) << text;
      EXPECT_EQ(text.find(OPENAI_KEY), std::string::npos) << text;
    }
    EXPECT_NE(error.error().text().find("***"), std::string::npos) << error.error().text();
  }
}

TEST_F(EmbeddingServiceTest, OllamaRequestAndEmptyVector) {
  ::setenv("OLLAMA_BASE_URL", srv_.url("/").c_str(), 1);  // a trailing slash is kept as it is
  reply_with({{200, R"({"embedding":[]})"}});
  auto g = generator("Ollama");
  EXPECT_EQ(g->ollama_base_url(), srv_.url("/"));
  auto v = g->generate_embedding("tea");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE(v->empty());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].path, "//api/embeddings");
  EXPECT_EQ(requests_[0].body, R"({"model":"nomic-embed-text","prompt":"tea"})");
  EXPECT_EQ(requests_[0].headers.count("Authorization"), 0u);

  // A reply of another length than the store's is returned unchanged.
  reply_with({{200, R"({"embedding":[1,2,3]})"}});
  EXPECT_EQ(*g->generate_embedding("tea"), (std::vector<float>{1, 2, 3}));
}

TEST_F(EmbeddingServiceTest, AServiceThatNeverAnswersTimesOut) {
  reply_with({{200, "", true}});
  retry::BackoffSettings one_attempt;
  one_attempt.max_elapsed_time = retry::Duration::zero();
  auto g = generator("ollama", std::nullopt, std::chrono::milliseconds(300), one_attempt);
  auto v = g->generate_embedding("tea");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().text().find("timed out"), std::string::npos) << v.error().text();
  EXPECT_EQ(v.error().text().rfind("Embedding generation failed after multiple retries (transient): ", 0), 0u);
  EXPECT_EQ(lines_at(logging::Level::Error).front().rfind("Ollama request failed: ", 0), 0u);
  EXPECT_EQ(attempts(), 1u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
