/*
 * Tests ExponentialBackoff and the retry loop run() against a fake clock whose time and random
 * draw the test sets, so every wait is exact. Each back-off is built from default options and the
 * fake's hooks. next_wait returns the next wait, or nothing once that wait would end past the
 * elapsed budget. run() calls the attempt and sleeps through the hooks between transient failures.
 * It returns either the value (variant index 0) or the last AttemptFailure (index 1).
 */
#include "seo_analyzer/utils/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_backoff_clock.h"

namespace quenlow::seo_analyzer::retry {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the loop sleeps or an attempt takes time.
using FakeTime = quenlow::testing::FakeBackoffTime;

// Converts waits to seconds as doubles so that expectations can be written as 0.5 or 0.75 and
// compared with EXPECT_DOUBLE_EQ.
std::vector<double> seconds(const std::vector<Duration>& waits) {
  std::vector<double> out;
  for (auto w : waits) out.push_back(std::chrono::duration<double>(w).count());
  return out;
}

TEST(ExponentialBackoff, WaitsGrowByTheMultiplierUpToTheLargestInterval) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  std::vector<Duration> waits;
  // The fake's default draw gives the interval itself, as the 0.5 case below shows, so wait n is
  // 0.5 × 1.5^n: 0.5, 0.75, 1.125, 1.6875; wait 11 is 43.25, and wait 12 (about 64.9) is capped to
  // 60.
  for (int i = 0; i < 14; ++i) waits.push_back(*backoff.next_wait());
  const auto s = seconds(waits);
  EXPECT_DOUBLE_EQ(s[0], 0.5);
  EXPECT_DOUBLE_EQ(s[1], 0.75);
  EXPECT_DOUBLE_EQ(s[2], 1.125);
  EXPECT_DOUBLE_EQ(s[3], 1.6875);
  EXPECT_LT(s[11], 60.0);
  EXPECT_DOUBLE_EQ(s[12], 60.0);  // the thirteenth wait and later stay at the largest interval
  EXPECT_DOUBLE_EQ(s[13], 60.0);
}

TEST(ExponentialBackoff, WaitsAreDrawnAroundTheInterval) {
  // The wait is the interval times (0.5 + random): 0.0 gives 0.25, and 0.999999 gives 0.5 ×
  // 1.499999 = 0.7499995, within 1e-6 of the expected value.
  const struct {
    double random;
    double first_wait;
  } cases[] = {{0.0, 0.25}, {0.5, 0.5}, {0.999999, 0.749999}};
  for (const auto& c : cases) {
    FakeTime time;
    time.random = c.random;
    ExponentialBackoff backoff({}, time.hooks());
    EXPECT_NEAR(std::chrono::duration<double>(*backoff.next_wait()).count(), c.first_wait, 1e-6) << c.random;
  }
}

TEST(ExponentialBackoff, NoWaitEndsAfterTheElapsedBudget) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  Duration total{};
  // Advancing the fake clock by each wait stands in for sleeping, so only waits use up the budget
  // here.
  while (auto wait = backoff.next_wait()) {
    total += *wait;
    time.now += *wait;
  }
  EXPECT_LE(total, 300s);
  // The twelve growing waits sum to 1.5^12 − 1 = 128.75 s; two 60 s waits bring that to 248.75 s,
  // and a third would reach 308.75 s.
  EXPECT_GT(total, 240s);  // the next 60 s wait would have passed the mark

  // An attempt that itself ran past the budget gets no further wait.
  FakeTime slow;
  ExponentialBackoff late({}, slow.hooks());
  // The 301 s passes before the first wait is asked for, so the elapsed time already exceeds the
  // 300 s budget.
  slow.now += 301s;
  EXPECT_FALSE(late.next_wait());
}

TEST(RetryRun, StopsAtSuccessOrPermanentFailure) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  // The first two attempts fail transiently, so run sleeps 0.5 s and then 0.75 s, and returns 42
  // from the third attempt.
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    if (++calls < 3) return AttemptFailure{Error("busy"), false};
    return 42;
  });
  ASSERT_EQ(outcome.index(), 0u);
  EXPECT_EQ(std::get<0>(outcome), 42);
  EXPECT_EQ(seconds(time.sleeps), (std::vector<double>{0.5, 0.75}));

  // A second loop on the same back-off starts from the first interval again.
  time.sleeps.clear();
  calls = 0;
  // One transient failure costs the first 0.5 s wait; the permanent failure that follows ends the
  // loop with no further wait.
  auto permanent = run<int>(backoff, [&]() -> Outcome<int> {
    ++calls;
    if (calls == 1) return AttemptFailure{Error("busy"), false};
    return AttemptFailure{Error("bad key"), true};
  });
  ASSERT_EQ(permanent.index(), 1u);
  EXPECT_EQ(std::get<1>(permanent).error.text(), "bad key");
  EXPECT_TRUE(std::get<1>(permanent).permanent);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seconds(time.sleeps), (std::vector<double>{0.5}));
}

TEST(RetryRun, APermanentFailureAtTheFirstAttemptEndsAtOnce) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  // A permanent failure is returned as it is, without asking the back-off for any wait.
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    ++calls;
    return AttemptFailure{Error("no"), true};
  });
  ASSERT_EQ(outcome.index(), 1u);
  EXPECT_EQ(std::get<1>(outcome).error.text(), "no");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(RetryRun, TransientFailuresEndWithTheLastOneWhenTheBudgetIsUsed) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    ++calls;
    // Attempt time counts toward the budget as well, so the last attempt may start just before the
    // 300 s mark and push the clock up to 10 s past it.
    time.now += 10s;  // each attempt takes time too
    return AttemptFailure{Error("failure " + std::to_string(calls)), false};
  });
  ASSERT_EQ(outcome.index(), 1u);
  EXPECT_EQ(std::get<1>(outcome).error.text(), "failure " + std::to_string(calls));
  EXPECT_FALSE(std::get<1>(outcome).permanent);
  EXPECT_LE(time.now - Clock::time_point{}, 300s + 10s);
  // Every attempt but the last is followed by exactly one wait.
  EXPECT_EQ(time.sleeps.size() + 1, static_cast<std::size_t>(calls));
}

TEST(RetryRun, InstantTransientFailuresFollowTheScheduleUntilTheBudgetIsSpent) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    return AttemptFailure{Error("failure " + std::to_string(++calls)), false};
  });
  ASSERT_EQ(outcome.index(), 1u);
  EXPECT_EQ(std::get<1>(outcome).error.text(), "failure " + std::to_string(calls));
  // With the middle of every range the waits are the current intervals:
  // 0.5 s growing by 1.5 to the 60 s ceiling, reached at the 13th wait.
  ASSERT_EQ(time.sleeps.size(), 14u);
  // Fourteen waits total 248.75 s: the twelve growing ones sum to 128.75 s and two more are 60 s
  // each. A fifteenth wait would end at 308.75 s, so the loop stops after the fifteenth attempt.
  EXPECT_EQ(calls, 15);
  const auto s = seconds(time.sleeps);
  EXPECT_DOUBLE_EQ(s[0], 0.5);
  EXPECT_DOUBLE_EQ(s[1], 0.75);
  EXPECT_DOUBLE_EQ(s[2], 1.125);
  EXPECT_DOUBLE_EQ(s[3], 1.6875);
  EXPECT_LT(s[11], 60.0);
  EXPECT_DOUBLE_EQ(s[12], 60.0);
  EXPECT_DOUBLE_EQ(s[13], 60.0);
  // No wait ends after the 300 s mark, and one more would have.
  Duration total{};
  for (auto w : time.sleeps) total += w;
  EXPECT_LE(total, 300s);
  EXPECT_GT(total + 60s, 300s);
}

TEST(RetryRun, WaitsAreDrawnBetweenHalfAndOneAndAHalfTimesTheInterval) {
  // A draw of 0 halves each interval (0.25, 0.375). A draw of 0.999999 takes almost 1.5 times each
  // interval (0.75, 1.125), within 1e-5.
  for (const auto& [random, first, second] : {std::tuple{0.0, 0.25, 0.375}, std::tuple{0.999999, 0.75, 1.125}}) {
    FakeTime time;
    time.random = random;
    ExponentialBackoff backoff({}, time.hooks());
    int calls = 0;
    auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
      if (++calls < 3) return AttemptFailure{Error("busy"), false};
      return 7;
    });
    ASSERT_EQ(outcome.index(), 0u);
    EXPECT_EQ(std::get<0>(outcome), 7);
    const auto s = seconds(time.sleeps);
    ASSERT_EQ(s.size(), 2u) << random;
    EXPECT_NEAR(s[0], first, 1e-5) << random;
    EXPECT_NEAR(s[1], second, 1e-5) << random;
  }
}

TEST(RetryRun, AnAttemptThatOutlastsTheBudgetIsNotFollowedByAnother) {
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    ++calls;
    // A single attempt that uses 301 s leaves no budget, so its transient failure is returned at
    // once.
    time.now += 301s;
    return AttemptFailure{Error("slow"), false};
  });
  ASSERT_EQ(outcome.index(), 1u);
  EXPECT_FALSE(std::get<1>(outcome).permanent);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(RetryRun, AWaitThatWouldEndAfterTheBudgetIsNotStarted) {
  // 299.6 s into the loop: a 0.5 s wait would end after the 300 s mark.
  FakeTime time;
  ExponentialBackoff backoff({}, time.hooks());
  int calls = 0;
  auto outcome = run<int>(backoff, [&]() -> Outcome<int> {
    ++calls;
    time.now += 299600ms;
    return AttemptFailure{Error("slow"), false};
  });
  ASSERT_EQ(outcome.index(), 1u);
  // The elapsed time is checked before the first wait, not only after later ones, so a single
  // attempt is all that runs.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(time.sleeps.empty());
}

}  // namespace
}  // namespace quenlow::seo_analyzer::retry
