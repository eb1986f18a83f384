// A back-off clock for tests: time moves only when the retry loop sleeps
// (or the test moves it), every wait is recorded, and the random source
// gives a fixed value.
#pragma once

#include <vector>

#include "seo_analyzer/utils/retry.h"

namespace quenlow::testing {

struct FakeBackoffTime {
  seo_analyzer::retry::Clock::time_point now{};
  std::vector<seo_analyzer::retry::Duration> sleeps;
  double random = 0.5;  // the middle of every range: each wait is the current interval

  // Hooks that read and move this clock; the object must outlive them.
  seo_analyzer::retry::Hooks hooks() {
    return {[this] { return now; },
            [this](seo_analyzer::retry::Duration wait) {
              sleeps.push_back(wait);
              now += wait;
            },
            [this] { return random; }};
  }
};

}  // namespace quenlow::testing
