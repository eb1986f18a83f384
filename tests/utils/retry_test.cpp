#include "seo_analyzer/utils/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_backoff_clock.h"

namespace quenlow::seo_analyzer::retry {
namespace {

using std::chrono::milliseconds;

using FakeTime = quenlow::testing::FakeBackoffTime;

TEST(Retry, TransientErrorsFollowTheScheduleUntilTheBudgetIsSpent) {
  FakeTime time;
  int attempts = 0;
  auto outcome = run<int>(BackoffPolicy{}, time.clock(), [&]() -> Attempt<int> {
    return Transient<>{"failure " + std::to_string(++attempts)};
  });
  ASSERT_TRUE(std::holds_alternative<Transient<>>(outcome));
  EXPECT_EQ(std::get<Transient<>>(outcome).error, "failure " + std::to_string(attempts));
  // With the middle of every range the waits are the current intervals:
  // 0.5 s growing by 1.5 to the 60 s ceiling, reached at the 13th wait.
  ASSERT_EQ(time.sleeps.size(), 14u);
  EXPECT_EQ(attempts, 15);
  EXPECT_EQ(time.sleeps[0], milliseconds(500));
  EXPECT_EQ(time.sleeps[1], milliseconds(750));
  EXPECT_EQ(time.sleeps[2], milliseconds(1125));
  EXPECT_EQ(time.sleeps[3], milliseconds(1688));
  EXPECT_LT(time.sleeps[11], milliseconds(60000));
  EXPECT_EQ(time.sleeps[12], milliseconds(60000));
  EXPECT_EQ(time.sleeps[13], milliseconds(60000));
  // No wait ends after the 300 s mark, and one more would have.
  milliseconds total{0};
  for (auto s : time.sleeps) total += s;
  EXPECT_LE(total, milliseconds(300000));
  EXPECT_GT(total + milliseconds(60000), milliseconds(300000));
}

TEST(Retry, WaitsAreDrawnBetweenHalfAndOneAndAHalfTimesTheInterval) {
  for (const auto& [random, first, second] : {std::tuple{0.0, 250, 375}, std::tuple{0.999999, 750, 1125}}) {
    FakeTime time;
    time.random = random;
    int attempts = 0;
    auto outcome = run<int>(BackoffPolicy{}, time.clock(), [&]() -> Attempt<int> {
      if (++attempts < 3) return Transient<>{"busy"};
      return 7;
    });
    ASSERT_TRUE(std::holds_alternative<int>(outcome));
    EXPECT_EQ(std::get<int>(outcome), 7);
    EXPECT_EQ(time.sleeps, (std::vector<milliseconds>{milliseconds(first), milliseconds(second)})) << random;
  }
}

TEST(Retry, PermanentErrorEndsAtOnce) {
  FakeTime time;
  int attempts = 0;
  auto outcome = run<int>(BackoffPolicy{}, time.clock(), [&]() -> Attempt<int> {
    ++attempts;
    return Permanent<>{"no"};
  });
  ASSERT_TRUE(std::holds_alternative<Permanent<>>(outcome));
  EXPECT_EQ(std::get<Permanent<>>(outcome).error, "no");
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(Retry, AnAttemptThatOutlastsTheBudgetIsNotFollowedByAnother) {
  FakeTime time;
  int attempts = 0;
  auto outcome = run<int>(BackoffPolicy{}, time.clock(), [&]() -> Attempt<int> {
    ++attempts;
    time.now += std::chrono::seconds(301);
    return Transient<>{"slow"};
  });
  EXPECT_TRUE(std::holds_alternative<Transient<>>(outcome));
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(Retry, AWaitThatWouldEndAfterTheBudgetIsNotStarted) {
  // 299.6 s into the loop: a 0.5 s wait would end after the 300 s mark.
  FakeTime time;
  int attempts = 0;
  auto outcome = run<int>(BackoffPolicy{}, time.clock(), [&]() -> Attempt<int> {
    ++attempts;
    time.now += milliseconds(299600);
    return Transient<>{"slow"};
  });
  EXPECT_TRUE(std::holds_alternative<Transient<>>(outcome));
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

}  // namespace
}  // namespace quenlow::seo_analyzer::retry
