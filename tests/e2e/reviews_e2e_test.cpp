// Crawls of the example site by the real executable with the language-model
// reviews switched on, each service replaced by a mock on 127.0.0.1 (the
// executable honours QUENLOW_TEST_<SERVICE>_BASE_URL for loopback
// addresses only).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_values.h"
#include "support/loopback_server.h"
#include "support/mock_api_service.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::CannedReply;
using quenlow::testing::json_values;
using quenlow::testing::LoopbackServer;
using quenlow::testing::MockApiService;
using quenlow::testing::read_file;
using quenlow::testing::RecordedRequest;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

const std::string SITE = std::string(QUENLOW_SOURCE_DIR) + "/examples/site";

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

struct Service {
  std::string name;    // as in findings
  std::string prefix;  // of the variables
  std::string option;  // the switch's name without "--use-" and "-analyzer"
  std::string key;
  std::string path;
  std::string (*reply)(const std::string& text);
};

const std::vector<Service> SERVICES = {
    {"Anthropic", "ANTHROPIC", "anthropic", "sk-ant-e2e-secret-0001", "/v1/messages", quenlow::testing::anthropic_reply},
    {"DeepSeek", "DEEPSEEK", "deepseek", "sk-ds-e2e-secret-0002", "/v1/chat/completions",
     quenlow::testing::chat_completion_reply},
    {"OpenAI", "OPENAI", "openai", "sk-oa-e2e-secret-0003", "/v1/chat/completions",
     quenlow::testing::chat_completion_reply},
    {"Gemini", "GEMINI", "gemini", "AIza-e2e-secret-0004", "/v1beta/models/gemini-1.5-flash-latest:generateContent",
     quenlow::testing::gemini_reply},
};

class ReviewsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.server().set_mount_point("/", SITE));
    site_.start();
    for (std::size_t i = 0; i < SERVICES.size(); ++i) {
      const Service& s = SERVICES[i];
      // Each reply names its service and the page the prompt was about.
      mocks_[i].respond_with([s](const RecordedRequest& r) {
        const auto start = r.body.find("webpage at ");
        const std::string page = r.body.substr(start + 11, r.body.find(' ', start + 11) - start - 11);
        return CannedReply{200, s.reply("- " + s.name + " reviewed " + page + "\n- Second <point> & more")};
      });
    }
  }

  // The environment of a run: every service aimed at its mock, no key or
  // prompt from the developer's own environment.
  RunOptions options() const {
    RunOptions opts;
    for (std::size_t i = 0; i < SERVICES.size(); ++i) {
      opts.env["QUENLOW_TEST_" + SERVICES[i].prefix + "_BASE_URL"] = mocks_[i].base_url();
      for (const char* suffix : {"_API_KEY", "_PROMPT", "_MODEL"}) opts.unset_env.push_back(SERVICES[i].prefix + suffix);
    }
    return opts;
  }

  std::string url(const std::string& path) const { return site_.url(path); }

  LoopbackServer site_;
  MockApiService mocks_[4];
};

TEST_F(ReviewsE2eTest, EveryServiceReviewsEveryPageIntoTheJsonReports) {
  TempDir dir;
  const std::string report = dir.file("reviews.jsonl");
  std::vector<std::string> args = {"--url-to-begin-crawl", url("/"), "--output-type", "jsonl",
                                   "--output-file", report, "--disable-external-links", "--rate-limit", "0"};
  for (const auto& s : SERVICES) {
    args.push_back("--use-" + s.option + "-analyzer");
    args.push_back("--" + s.option + "-api-key");
    args.push_back(s.key);
  }
  auto r = run_quenlow(args, options());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = read_file(report);
  const auto pages = json_values(text);
  ASSERT_EQ(pages.size(), 15u);  // every page of the example site

  for (std::size_t i = 0; i < SERVICES.size(); ++i) {
    const Service& s = SERVICES[i];
    SCOPED_TRACE(s.name);
    const std::string field = s.option + "_analysis";
    for (const auto& page : pages) {
      const std::string page_url = page.at("url");
      ASSERT_TRUE(page.at(field).is_object()) << page_url;
      EXPECT_EQ(page.at(field).at("recommendations"),
                nlohmann::json::array({s.name + " reviewed " + page_url, "Second <point> & more"}));
      EXPECT_EQ(page.at(field).at("raw_response"), "- " + s.name + " reviewed " + page_url + "\n- Second <point> & more");
    }
    // One request per page, in the service's wire format, with its key.
    const auto requests = mocks_[i].requests();
    ASSERT_EQ(requests.size(), pages.size());
    std::set<std::string> reviewed;
    for (const auto& req : requests) {
      EXPECT_EQ(req.path, s.path);
      const auto body = nlohmann::json::parse(req.body);
      if (s.name == "Gemini") {
        EXPECT_EQ(req.header("x-goog-api-key"), s.key);
        EXPECT_EQ(body.at("contents").size(), 1u);
      } else {
        EXPECT_EQ(body.at("max_tokens"), 1024);
        EXPECT_EQ(body.at("messages").size(), 1u);
        EXPECT_EQ(body.at("messages")[0].at("role"), "user");
        if (s.name == "Anthropic") {
          EXPECT_EQ(req.header("x-api-key"), s.key);
          EXPECT_EQ(body.at("model"), "claude-3-haiku-20240307");
        } else {
          EXPECT_EQ(req.header("Authorization"), "Bearer " + s.key);
          EXPECT_EQ(body.at("model"), s.name == "OpenAI" ? "gpt-4o" : "deepseek-chat");
        }
      }
      reviewed.insert(req.body);
    }
    EXPECT_EQ(reviewed.size(), requests.size()) << "each page is sent once";
    EXPECT_FALSE(contains(r.out + r.err + text, s.key)) << "the key leaked";
  }
}

TEST_F(ReviewsE2eTest, AnthropicReviewReachesTheXmlAndCsvReports) {
  TempDir dir;
  for (const std::string type : {"xml", "csv"}) {
    SCOPED_TRACE(type);
    const std::string report = dir.file("reviews." + type);
    auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", type, "--output-file", report,
                          "--disable-external-links", "--max-pages", "1", "--concurrent-requests", "1",
                          "--use-anthropic-analyzer",
                          "--anthropic-api-key", SERVICES[0].key},
                         options());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string text = read_file(report);
    if (type == "xml") {
      EXPECT_TRUE(contains(text, "<anthropic_analysis><recommendations><recommendation>Anthropic reviewed " + url("/") +
                                     "</recommendation><recommendation>Second &lt;point&gt; &amp; more"
                                     "</recommendation></recommendations><raw_response>- Anthropic reviewed "))
          << text;
    } else {
      EXPECT_TRUE(contains(text, "anthropic_recommendation,message,Anthropic reviewed " + url("/") + "\n")) << text;
      EXPECT_TRUE(contains(text, "anthropic_recommendation,message,Second <point> & more\n")) << text;
      EXPECT_TRUE(contains(text, "anthropic_raw_response,response,\"'- Anthropic reviewed ")) << text;
    }
    EXPECT_FALSE(contains(text, "deepseek")) << "only the Anthropic review has a block in these formats";
  }
}

TEST_F(ReviewsE2eTest, FailedReviewsBecomeFindingsAndTheCrawlGoesOn) {
  // No Anthropic key anywhere; the OpenAI mock rejects the key and quotes it.
  const std::string key = SERVICES[2].key;
  mocks_[2].respond_with([key](const RecordedRequest&) {
    return CannedReply{401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})"};
  });
  TempDir dir;
  const std::string report = dir.file("failed.jsonl");
  const std::string log = dir.file("run.log");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--log-file", log, "--disable-external-links", "--max-pages", "2", "--concurrent-requests", "1",
                        "--use-anthropic-analyzer", "--use-openai-analyzer", "--openai-api-key", key},
                       options());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = read_file(report);
  const std::string log_text = read_file(log);
  const auto pages = json_values(text);
  ASSERT_EQ(pages.size(), 2u);
  const nlohmann::json missing_key = {
      {"message", "Anthropic analyzer error: ANTHROPIC_API_KEY not provided and not found in environment"},
      {"key", nullptr}};
  const nlohmann::json rejected = {
      {"message", "OpenAI analyzer error: Permanent error: OpenAI API error: Status 401 Unauthorized, "
                  R"({"error":{"message":"Incorrect API key provided: ***"}})"},
      {"key", nullptr}};
  for (const auto& page : pages) {
    const auto& warnings = page.at("warnings");
    ASSERT_GE(warnings.size(), 2u);
    EXPECT_EQ(warnings[warnings.size() - 2], missing_key);
    EXPECT_EQ(warnings.back(), rejected);
    EXPECT_TRUE(page.at("anthropic_analysis").is_null());
    EXPECT_TRUE(page.at("openai_analysis").is_null());
  }
  EXPECT_EQ(mocks_[0].requests().size(), 0u);
  EXPECT_EQ(mocks_[2].requests().size(), 2u) << "a 401 is not retried";
  EXPECT_TRUE(contains(log_text, "Error creating Anthropic analyzer: ANTHROPIC_API_KEY not provided and not found in "
                                 "environment\n"));
  EXPECT_TRUE(contains(log_text, "Error running OpenAI analyzer: Permanent error: OpenAI API error: Status 401 "));
  std::istringstream lines(r.out + r.err + log_text + text);
  for (std::string line; std::getline(lines, line);) EXPECT_FALSE(contains(line, key)) << line;
}

}  // namespace
