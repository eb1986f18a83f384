// Retrying with exponential back-off: randomised waits that grow by a
// multiplier up to a largest interval, within a largest elapsed time. The
// clock, the sleeper and the random source are injectable so that tests run
// without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::retry {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

struct BackoffSettings {
  Duration initial_interval = std::chrono::milliseconds(500);
  // Each wait is drawn uniformly from [interval * (1 - f), interval * (1 + f)].
  double randomization_factor = 0.5;
  double multiplier = 1.5;
  Duration max_interval = std::chrono::seconds(60);
  // Counted from the start of the first attempt. No wait is started that
  // would end after this mark; an attempt that is running then finishes.
  Duration max_elapsed_time = std::chrono::seconds(300);
};

// The seams of the loop. Empty members mean the real steady clock, a real
// sleep of the calling thread and a per-thread generator seeded from the
// operating system.
struct Hooks {
  std::function<Clock::time_point()> now;
  std::function<void(Duration)> sleep;
  // Uniform in [0, 1).
  std::function<double()> random;
};

// The back-off state of one retry loop.
class ExponentialBackoff {
 public:
  explicit ExponentialBackoff(BackoffSettings settings = {}, Hooks hooks = {});

  // Starts the clock and resets the interval.
  void reset();
  // The wait before the next attempt, or none when the elapsed-time budget
  // does not allow another one. Grows the interval.
  std::optional<Duration> next_wait();
  // Sleeps the calling thread (or calls the injected sleeper).
  void sleep(Duration wait) const;

 private:
  Clock::time_point now() const;

  BackoffSettings settings_;
  Hooks hooks_;
  Clock::time_point start_{};
  Duration interval_{};
};

// The failure of one attempt: a permanent one ends the loop at once, a
// transient one is tried again after the next wait.
struct AttemptFailure {
  Error error;
  bool permanent = false;
};

// What one attempt, or a whole loop, gives: the value or the failure. A
// loop's failure is the permanent one that ended it, or the last transient
// one once the budget was used.
template <class T>
using Outcome = std::variant<T, AttemptFailure>;

// Runs `attempt` (returning Outcome<T>) until it succeeds, fails
// permanently, or the back-off gives no further wait.
template <class T, class Attempt>
Outcome<T> run(ExponentialBackoff& backoff, Attempt&& attempt) {
  backoff.reset();
  while (true) {
    Outcome<T> result = attempt();
    if (result.index() == 0) return result;
    auto& failure = std::get<1>(result);
    if (failure.permanent) return result;
    auto wait = backoff.next_wait();
    if (!wait) return result;
    backoff.sleep(*wait);
  }
}

}  // namespace quenlow::seo_analyzer::retry
