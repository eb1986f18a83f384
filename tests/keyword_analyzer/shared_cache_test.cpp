#include "seo_analyzer/keyword_analyzer/shared_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

using Cache = SharedCache<std::string>;

// Computes "v(key)" for each key and remembers what it was asked.
struct Recorder {
  std::vector<std::vector<std::string>> calls;
  Cache::Compute compute() {
    return [this](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
      calls.push_back(keys);
      std::vector<std::string> out;
      for (const auto& k : keys) out.push_back("v(" + k + ")");
      return out;
    };
  }
};

TEST(SharedCacheTest, ComputesEachMissingKeyOnceAndKeepsTheMostRecent) {
  Cache cache(2);
  Recorder r;
  auto first = cache.get({"a", "b", "a"}, r.compute());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (std::vector<std::string>{"v(a)", "v(b)", "v(a)"}));
  auto second = cache.get({"a", "c"}, r.compute());  // a is a hit; c evicts b, the least recent
  ASSERT_TRUE(second.ok());
  auto third = cache.get({"b", "a"}, r.compute());
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(r.calls, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"b"}}));
  const CacheStats s = cache.stats();
  EXPECT_EQ(s.lookups, 6u);
  EXPECT_EQ(s.hits, 2u);
  EXPECT_EQ(s.computed, 4u);
  EXPECT_EQ(s.size, 2u);
  EXPECT_DOUBLE_EQ(s.hit_rate(), 2.0 / 6.0);
}

TEST(SharedCacheTest, LongKeysAndZeroCapacityAreNeverKept) {
  Recorder r;
  Cache limited(10, 4);
  ASSERT_TRUE(limited.get({"short", "tiny"}, r.compute()).ok());
  ASSERT_TRUE(limited.get({"short", "tiny"}, r.compute()).ok());
  EXPECT_EQ(r.calls, (std::vector<std::vector<std::string>>{{"short", "tiny"}, {"short"}}));
  Cache none(0);
  ASSERT_TRUE(none.get({"x"}, r.compute()).ok());
  ASSERT_TRUE(none.get({"x"}, r.compute()).ok());
  EXPECT_EQ(none.stats().size, 0u);
  EXPECT_EQ(r.calls.size(), 4u);
}

// Blocks the first computation until released, so that a second caller
// finds its key in flight.
struct Gate {
  std::promise<void> release;
  std::shared_future<void> opened = release.get_future().share();
  std::atomic<int> computations{0};
};

void wait_for_waiters(const Cache& cache, std::uint64_t n) {
  while (cache.stats().waits < n) std::this_thread::yield();
}

TEST(SharedCacheTest, AKeyInFlightIsAwaitedNotComputedAgain) {
  Cache cache(100);
  Gate gate;
  auto slow = [&](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
    ++gate.computations;
    gate.opened.wait();
    return std::vector<std::string>(keys.size(), "slow");
  };
  auto first = std::async(std::launch::async, [&] { return cache.get({"k"}, slow); });
  while (gate.computations.load() == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return cache.get({"k", "other"}, slow); });
  wait_for_waiters(cache, 1);
  gate.release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, (std::vector<std::string>{"slow"}));
  EXPECT_EQ(*b, (std::vector<std::string>{"slow", "slow"}));
  EXPECT_EQ(gate.computations.load(), 2);  // "k" once, "other" once
}

TEST(SharedCacheTest, AFailedComputationReleasesItsKeysToTheWaiters) {
  Cache cache(100);
  Gate gate;
  auto failing = [&](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
    ++gate.computations;
    gate.opened.wait();
    return Error("model failed");
  };
  Recorder r;
  auto first = std::async(std::launch::async, [&] { return cache.get({"k"}, failing); });
  while (gate.computations.load() == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return cache.get({"k"}, r.compute()); });
  wait_for_waiters(cache, 1);
  gate.release.set_value();
  auto a = first.get();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text(), "model failed");
  auto b = second.get();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, (std::vector<std::string>{"v(k)"}));
  EXPECT_EQ(cache.stats().size, 0u);  // neither failure nor the waiter's own result is kept
}

TEST(SharedCacheTest, KeysAreComputedAGroupAtATime) {
  Cache cache(100, SIZE_MAX, 2);
  Recorder r;
  ASSERT_TRUE(cache.get({"a", "b", "c", "a", "d", "e"}, r.compute()).ok());
  EXPECT_EQ(r.calls, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}, {"e"}}));
  Cache none(0, SIZE_MAX, 2);
  auto values = none.get({"x", "y", "z"}, r.compute());
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::string>{"v(x)", "v(y)", "v(z)"}));
  EXPECT_EQ(r.calls.back(), (std::vector<std::string>{"z"}));
}

// A key that a slow call has claimed for a later group is computed by the
// call that needs it now, which does not wait for the slow call; the slow
// call then takes that value instead of computing the key again.
TEST(SharedCacheTest, AClaimedKeyNotYetStartedIsTakenOverNotAwaited) {
  Cache cache(100, SIZE_MAX, 1);
  Gate gate;
  auto slow = [&](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
    ++gate.computations;
    gate.opened.wait();
    return std::vector<std::string>(keys.size(), "slow");
  };
  auto first = std::async(std::launch::async, [&] { return cache.get({"a", "b"}, slow); });
  while (gate.computations.load() == 0) std::this_thread::yield();  // "a" started, "b" only claimed
  Recorder r;
  auto second = std::async(std::launch::async, [&] { return cache.get({"b"}, r.compute()); });
  // Were "b" awaited, the second call would end only once the gate opens.
  ASSERT_EQ(second.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  auto b = second.get();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, (std::vector<std::string>{"v(b)"}));
  gate.release.set_value();
  auto a = first.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (std::vector<std::string>{"slow", "v(b)"}));
  EXPECT_EQ(gate.computations.load(), 1);
  const CacheStats s = cache.stats();
  EXPECT_EQ(s.computed, 2u);
  EXPECT_EQ(s.waits, 1u);  // the first call's "b"
}

// A call that fails releases the keys it claimed for later groups.
TEST(SharedCacheTest, AFailedCallReleasesTheKeysItHadNotStarted) {
  Cache cache(100, SIZE_MAX, 1);
  auto failing = [](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
    return Error("model failed");
  };
  ASSERT_FALSE(cache.get({"a", "b", "c"}, failing).ok());
  Recorder r;
  auto values = cache.get({"b", "c", "a"}, r.compute());
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::string>{"v(b)", "v(c)", "v(a)"}));
  EXPECT_EQ(r.calls, (std::vector<std::vector<std::string>>{{"b"}, {"c"}, {"a"}}));
}

// A call with several groups offers the later ones: an idle thread
// computes them, the last first, while the call computes its first group;
// the call takes their values instead of computing them again.
TEST(SharedCacheTest, AnIdleThreadComputesTheLaterGroupsOfACall) {
  Cache cache(100, SIZE_MAX, 1);
  std::atomic<int> offers{0};
  cache.on_offer([&] { ++offers; });
  Recorder idle;
  EXPECT_FALSE(cache.help(idle.compute()));  // nothing offered yet
  Gate gate;
  auto slow = [&](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
    ++gate.computations;
    gate.opened.wait();
    return std::vector<std::string>(keys.size(), "slow");
  };
  auto call = std::async(std::launch::async, [&] { return cache.get({"a", "b", "c", "a"}, slow); });
  while (gate.computations.load() == 0) std::this_thread::yield();  // "a" started; "b", "c" offered
  EXPECT_EQ(offers.load(), 1);
  EXPECT_TRUE(cache.help(idle.compute()));
  EXPECT_TRUE(cache.help(idle.compute()));
  EXPECT_FALSE(cache.help(idle.compute()));
  EXPECT_EQ(idle.calls, (std::vector<std::vector<std::string>>{{"c"}, {"b"}}));
  gate.release.set_value();
  auto values = call.get();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::string>{"slow", "v(b)", "v(c)", "slow"}));
  EXPECT_EQ(gate.computations.load(), 1);
  const CacheStats s = cache.stats();
  EXPECT_EQ(s.computed, 3u);
  EXPECT_EQ(s.waits, 0u);  // computed for the call, not shared with another
  EXPECT_EQ(s.size, 3u);
  EXPECT_FALSE(cache.help(idle.compute()));  // the call has ended: nothing left on offer
}

// An idle thread whose computation fails gives the key back: the call that
// offered it computes it itself.
TEST(SharedCacheTest, AFailedHelpLeavesTheKeyToItsCall) {
  Cache cache(100, SIZE_MAX, 1);
  cache.on_offer([] {});
  Gate gate;
  auto slow = [&](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
    ++gate.computations;
    gate.opened.wait();
    return std::vector<std::string>(keys.size(), "slow");
  };
  auto call = std::async(std::launch::async, [&] { return cache.get({"a", "b"}, slow); });
  while (gate.computations.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(cache.help([](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
    return Error("model failed");
  }));
  gate.release.set_value();
  auto values = call.get();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::string>{"slow", "slow"}));
  EXPECT_EQ(gate.computations.load(), 2);
}

void many_threads_agree(std::size_t group, int helpers);

// With groups of two, calls also take over each other's claimed keys, and
// idle threads (when there are) compute offered ones.
TEST(SharedCacheTest, ManyThreadsAgreeOnEveryValue) {
  for (const std::size_t group : {SIZE_MAX, std::size_t{2}}) {
    for (const int helpers : {0, 2}) {
      SCOPED_TRACE(::testing::Message() << "group " << group << ", idle threads " << helpers);
      many_threads_agree(group, helpers);
    }
  }
}

void many_threads_agree(std::size_t group, int helpers) {
  Cache cache(64, SIZE_MAX, group);
  std::atomic<bool> done{false};
  if (helpers > 0) cache.on_offer([] {});
  std::atomic<int> computed{0};
  auto compute = [&](const std::vector<std::string>& keys) -> Result<std::vector<std::string>> {
    computed += static_cast<int>(keys.size());
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back("v(" + k + ")");
    return out;
  };
  std::vector<std::thread> idle;
  for (int h = 0; h < helpers; ++h) {
    idle.emplace_back([&] {
      while (!done) {
        if (!cache.help(compute)) std::this_thread::yield();
      }
    });
  }
  std::vector<std::thread> threads;
  std::atomic<bool> all_right{true};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        std::vector<std::string> keys;
        for (int k = 0; k < 5; ++k) keys.push_back(std::to_string((i * 7 + k * 13 + t) % 200));
        auto values = cache.get(keys, compute);
        if (!values.ok()) {
          all_right = false;
          continue;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if ((*values)[k] != "v(" + keys[k] + ")") all_right = false;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  done = true;
  for (auto& t : idle) t.join();
  EXPECT_TRUE(all_right);
  EXPECT_LE(cache.stats().size, 64u);
  const CacheStats s = cache.stats();
  EXPECT_EQ(s.hits + s.waits + s.computed, s.lookups);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
