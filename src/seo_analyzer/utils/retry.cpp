#include "seo_analyzer/utils/retry.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace quenlow::seo_analyzer::retry {

namespace {

double to_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

BackoffClock BackoffClock::system() {
  BackoffClock clock;
  clock.now = [] { return std::chrono::steady_clock::now(); };
  clock.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  clock.random = [] {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
  };
  return clock;
}

ExponentialBackoff::ExponentialBackoff(BackoffPolicy policy, BackoffClock clock)
    : policy_(policy), clock_(std::move(clock)) {
  reset();
}

void ExponentialBackoff::reset() {
  start_ = clock_.now();
  current_ms_ = static_cast<double>(policy_.initial_interval.count());
}

std::chrono::milliseconds ExponentialBackoff::current_interval() const {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(current_ms_)));
}

std::optional<std::chrono::milliseconds> ExponentialBackoff::next_backoff() {
  const double budget_ms = static_cast<double>(policy_.max_elapsed_time.count());
  const double elapsed_ms = to_ms(clock_.now() - start_);
  if (elapsed_ms > budget_ms) return std::nullopt;

  // A wait drawn uniformly from [(1 - f) * current, (1 + f) * current].
  const double factor = std::clamp(policy_.randomization_factor, 0.0, 1.0);
  const double low = current_ms_ * (1.0 - factor);
  const double high = current_ms_ * (1.0 + factor);
  const double wait_ms = low + (high - low) * std::clamp(clock_.random(), 0.0, 1.0);

  const double max_ms = static_cast<double>(policy_.max_interval.count());
  const double grown = current_ms_ * policy_.multiplier;
  current_ms_ = grown >= max_ms ? max_ms : grown;

  if (elapsed_ms + wait_ms > budget_ms) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(wait_ms)));
}

}  // namespace quenlow::seo_analyzer::retry
