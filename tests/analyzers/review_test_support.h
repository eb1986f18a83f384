// Shared set-up of the review tests: English messages, captured log lines,
// a mock service on loopback, a fake back-off clock, and environment
// variables that are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "support/fake_backoff_clock.h"
#include "support/mock_api_service.h"
#include "support/scoped_env.h"

namespace quenlow::seo_analyzer {

struct LogLine {
  logging::Level level;
  std::string text;
};

class ReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level level, std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back({level, std::string(line)});
    });
    // The developer's own environment must not change what is sent.
    for (const char* service : {"ANTHROPIC", "DEEPSEEK", "OPENAI", "GEMINI"}) {
      env_.unset(std::string(service) + "_MODEL");
      env_.unset(std::string(service) + "_PROMPT");
      env_.unset(std::string(service) + "_API_KEY");
      env_.unset(std::string("QUENLOW_TEST_") + service + "_BASE_URL");
    }
  }
  void TearDown() override { logging::reset_for_testing(); }

  // Settings aimed at the mock, with the fake clock.
  ReviewSettings settings() {
    ReviewSettings s;
    s.base_url = mock_.base_url();
    s.retry_hooks = time_.hooks();
    return s;
  }

  std::vector<LogLine> log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  bool logged(logging::Level level, const std::string& text) {
    for (const auto& line : log())
      if (line.level == level && line.text == text) return true;
    return false;
  }

  quenlow::testing::ScopedEnvSet env_;
  quenlow::testing::MockApiService mock_;
  quenlow::testing::FakeBackoffTime time_;

 private:
  std::mutex log_mutex_;
  std::vector<LogLine> log_;
};

// Reviews a small page with the given reviewer type and key; the result is
// untyped so that tests can run one table over several services.
template <class Reviewer>
Result<ReviewReply> review_small_page(const std::string& key, const ReviewSettings& settings) {
  auto reviewer = Reviewer::create(key, settings);
  if (!reviewer) return reviewer.take_error();
  auto result = reviewer->analyze_page(html::Document::parse("<p>x</p>"), "https://example.com/");
  if (!result) return result.take_error();
  return ReviewReply{result->recommendations, result->raw_response};
}

}  // namespace quenlow::seo_analyzer
