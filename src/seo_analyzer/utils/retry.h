// Retrying with exponential back-off: an operation is tried again after a
// randomised, growing wait until it succeeds, fails permanently or the time
// budget is spent. The clock, the sleeper and the random source can be
// replaced, so that tests run the whole schedule in milliseconds.
//
//   auto outcome = retry::run<Reply>(retry::BackoffPolicy{}, retry::BackoffClock::system(),
//                                    [&]() -> retry::Attempt<Reply> { ... });
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quenlow::seo_analyzer::retry {

struct BackoffPolicy {
  // The first wait is drawn around this interval.
  std::chrono::milliseconds initial_interval{500};
  // Each wait is drawn uniformly between (1 - f) and (1 + f) times the
  // current interval.
  double randomization_factor = 0.5;
  // The current interval grows by this factor after every wait ...
  double multiplier = 1.5;
  // ... up to this ceiling.
  std::chrono::milliseconds max_interval{std::chrono::seconds(60)};
  // No wait ends later than this after the first attempt started.
  std::chrono::milliseconds max_elapsed_time{std::chrono::seconds(300)};
};

// Where the back-off reads the time, how it waits and where its random
// numbers come from.
struct BackoffClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<double()> random;  // uniform in [0, 1)

  // The steady clock, sleeping the calling thread, a per-thread random engine.
  static BackoffClock system();
};

// The back-off state of one retry loop.
class ExponentialBackoff {
 public:
  ExponentialBackoff(BackoffPolicy policy, BackoffClock clock);

  // Starts the clock and sets the current interval to the initial interval.
  void reset();
  // The wait before the next attempt, or none when the budget is spent:
  // more than max_elapsed_time has passed, or the drawn wait would end
  // after it. Grows the current interval.
  std::optional<std::chrono::milliseconds> next_backoff();

  std::chrono::milliseconds current_interval() const;
  const BackoffClock& clock() const { return clock_; }

 private:
  BackoffPolicy policy_;
  BackoffClock clock_;
  std::chrono::steady_clock::time_point start_{};
  double current_ms_ = 0;
};

// What one attempt gives: its value, an error that retrying cannot mend, or
// one that may pass.
template <class E = std::string>
struct Permanent {
  E error;
};
template <class E = std::string>
struct Transient {
  E error;
};
template <class T, class E = std::string>
using Attempt = std::variant<T, Permanent<E>, Transient<E>>;

// Runs `attempt` until it gives a value or a permanent error, sleeping the
// back-off's waits between transient errors. When the budget is spent the
// last transient error is returned.
template <class T, class E = std::string, class Fn>
Attempt<T, E> run(const BackoffPolicy& policy, BackoffClock clock, Fn&& attempt) {
  ExponentialBackoff backoff(policy, std::move(clock));
  backoff.reset();
  while (true) {
    Attempt<T, E> outcome = attempt();
    if (!std::holds_alternative<Transient<E>>(outcome)) return outcome;
    const auto wait = backoff.next_backoff();
    if (!wait) return outcome;
    backoff.clock().sleep(*wait);
  }
}

}  // namespace quenlow::seo_analyzer::retry
