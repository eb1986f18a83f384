// A back-off clock for tests: time moves only when the retry loop sleeps
// (or the test moves it), every wait is recorded, and the random source
// gives a fixed value.
#pragma once

#include <chrono>
#include <vector>

#include "seo_analyzer/utils/retry.h"

namespace quenlow::testing {

struct FakeBackoffTime {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  double random = 0.5;  // the middle of every range: each wait is the current interval

  seo_analyzer::retry::BackoffClock clock() {
    seo_analyzer::retry::BackoffClock c;
    c.now = [this] { return now; };
    c.sleep = [this](std::chrono::milliseconds wait) {
      sleeps.push_back(wait);
      now += wait;
    };
    c.random = [this] { return random; };
    return c;
  }
};

}  // namespace quenlow::testing
