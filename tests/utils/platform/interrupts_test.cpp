#include "seo_analyzer/utils/platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quenlow::seo_analyzer::platform {
namespace {

// The signals reach the watcher's callback on its own thread, once: a
// second SIGINT (and a SIGTERM) while the first is being handled neither
// calls it again nor ends the process. After the watcher the previous
// handlers are back.
TEST(InterruptWatcher, ActsOnTheFirstSignalOnlyAndRestoresTheHandlers) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> seen;
  bool handled = false;  // the callback may finish
  {
    auto watcher = InterruptWatcher::start([&](int signal) {
      std::unique_lock lock(mutex);
      seen.push_back(signal);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return handled; });
    });
    ASSERT_TRUE(watcher) << watcher.error().text();
    EXPECT_FALSE(InterruptWatcher::start([](int) {}));  // one at a time

    ASSERT_EQ(::raise(SIGINT), 0);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.empty(); }));
    }
    // While the first is handled.
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    {
      std::lock_guard lock(mutex);
      handled = true;
    }
    cv.notify_all();
  }  // the watcher stops here, after reading every byte the handler wrote
  EXPECT_EQ(seen, std::vector<int>{SIGINT});

  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(interrupt_exit_status(SIGINT), 130);
  EXPECT_EQ(interrupt_exit_status(SIGTERM), 143);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
