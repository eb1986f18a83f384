/*
 * Computes the randomised, growing waits of a retry loop. reset records the start time and the
 * initial interval, and each next_wait draws a wait around the current interval and then grows it.
 * The clock, the sleep and the random source come from the hooks when they are set.
 */
#include "seo_analyzer/utils/retry.h"

#include <random>
#include <thread>

namespace quenlow::seo_analyzer::retry {

namespace {

double default_random() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

ExponentialBackoff::ExponentialBackoff(BackoffSettings settings, Hooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {
  reset();
}

Clock::time_point ExponentialBackoff::now() const { return hooks_.now ? hooks_.now() : Clock::now(); }

void ExponentialBackoff::reset() {
  start_ = now();
  interval_ = settings_.initial_interval;
}

std::optional<Duration> ExponentialBackoff::next_wait() {
  const Duration elapsed = now() - start_;
  if (elapsed > settings_.max_elapsed_time) return std::nullopt;

  // A wait drawn uniformly around the current interval.
  const double r = hooks_.random ? hooks_.random() : default_random();
  const double interval = static_cast<double>(interval_.count());
  const double delta = settings_.randomization_factor * interval;
  const double low = interval - delta;
  // With an interval of 500 ms and a factor of 0.5, delta is 250 ms and the wait falls in [250 ms,
  // 750 ms).
  const auto wait = Duration(static_cast<Duration::rep>(low + r * 2.0 * delta));

  // The interval grows, up to the largest one.
  const double max = static_cast<double>(settings_.max_interval.count());
  // Comparing against max / multiplier avoids computing a product past the cap: with 60 s and 1.5,
  // any interval from 40 s on becomes 60 s.
  interval_ = interval >= max / settings_.multiplier
                  ? settings_.max_interval
                  : Duration(static_cast<Duration::rep>(interval * settings_.multiplier));

  if (elapsed + wait > settings_.max_elapsed_time) return std::nullopt;
  return wait;
}

void ExponentialBackoff::sleep(Duration wait) const {
  if (hooks_.sleep) {
    hooks_.sleep(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace quenlow::seo_analyzer::retry
