// The URL-stack loop driven by scripted tasks: refills, page limits, batch
// duplicates, link pushing and the progress lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/url_processing.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/guarded.h"

namespace quenlow::seo_analyzer {
namespace {

struct FakePage {
  std::string url;
};

// The members of the crawl state that the loop uses.
struct FakeState {
  std::optional<std::size_t> max_pages;
  std::chrono::milliseconds delay{0};
  std::size_t concurrent_requests = 1;
  std::shared_ptr<Guarded<std::deque<std::string>>> url_stack = std::make_shared<Guarded<std::deque<std::string>>>();
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> visited_urls =
      std::make_shared<Guarded<std::unordered_set<std::string>>>();
  std::shared_ptr<Guarded<std::vector<FakePage>>> pages = std::make_shared<Guarded<std::vector<FakePage>>>();
  std::shared_ptr<std::atomic<std::size_t>> active_tasks = std::make_shared<std::atomic<std::size_t>>(0);

  void seed(const std::vector<std::string>& urls) {
    url_stack->write([&](auto& s) { s.assign(urls.begin(), urls.end()); });
  }
  std::vector<std::string> page_urls() const {
    return pages->read([](const auto& p) {
      std::vector<std::string> out;
      for (const auto& page : p) out.push_back(page.url);
      return out;
    });
  }
};

using Outcome = CrawlOutcome<FakePage>;

// Records every log line; log keys show with their parameters so that the
// tests do not depend on the message tables' wording.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init_from("en",
                                {{"en", R"({"locale":"en","messages":{
        "log.starting_stack":"starting_stack",
        "log.page_limit":"page_limit {limit}",
        "log.page_limit_reached":"page_limit_reached {limit}",
        "log.no_more_urls":"no_more_urls",
        "log.waiting_tasks":"waiting_tasks {count}",
        "log.waiting_futures":"waiting_futures {count}"}})"}},
                                {{"en", "{}"}})
                    .ok());
    logging::set_sink_for_testing([this](logging::Level, std::string_view line) {
      std::vector<std::function<void(const std::string&)>> hooks;
      {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        hooks = hooks_;
      }
      for (auto& h : hooks) h(std::string(line));
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count_prefix(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  void on_line(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    hooks_.push_back(std::move(hook));
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::function<void(const std::string&)>> hooks_;
};

auto no_folder_output = [](FakeState&, const Outcome&) {};

// A site given as a map page -> links; every URL yields a page.
struct ScriptedSite {
  std::map<std::string, std::vector<std::string>> links;
  std::mutex mutex;
  std::map<std::string, int> calls;

  Result<Outcome> operator()(const std::string& url) {
    {
      std::lock_guard lock(mutex);
      ++calls[url];
    }
    auto it = links.find(url);
    return Outcome{url, it == links.end() ? std::vector<std::string>{} : it->second, FakePage{url}, {}};
  }
};

TEST_F(LoopTest, FollowsLinksLastInFirstOutAndSkipsVisitedOnes) {
  FakeState state;
  ScriptedSite site;
  site.links = {{"/", {"/a", "/b"}}, {"/b", {"/", "/c", "/a"}}, {"/c", {"/b"}}, {"/a", {"/"}}};
  state.seed({"/"});
  auto task = [&](const std::string& url) { return site(url); };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());

  // "/" pushes /a,/b; /b (last) is taken next and pushes /c and /a (the
  // visited "/" is not pushed); then /a (pushed last), then /c, then the
  // stale copy of /a is dropped when taken.
  EXPECT_EQ(state.page_urls(), (std::vector<std::string>{"/", "/b", "/a", "/c"}));
  for (const auto& [url, n] : site.calls) EXPECT_EQ(n, 1) << url;
  EXPECT_EQ(state.active_tasks->load(), 0u);
  auto l = lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l.front(), "starting_stack");
  EXPECT_EQ(l[l.size() - 3], "no_more_urls");
  EXPECT_EQ(l[l.size() - 2], "Stack processing complete. Total URLs visited: 4");
  EXPECT_EQ(l.back(), "Total pages analyzed: 4");
}

// A URL is marked visited as it is taken, so no URL is started twice, not
// even when it stands twice in one batch.
TEST_F(LoopTest, AUrlIsNeverStartedTwice) {
  struct Case {
    std::size_t concurrency;
    std::vector<std::string> stack;  // front to back
  };
  const Case cases[] = {
      {3, {"/b", "/a", "/a"}},  // one batch of three
      {2, {"/a", "/b", "/a"}},
      {1, {"/b", "/a", "/a", "/b"}},
      {10, {"/a#x", "/a", "/a#y", "/b#"}},  // the same URLs with fragments
  };
  for (const auto& c : cases) {
    FakeState state;
    state.concurrent_requests = c.concurrency;
    state.seed(c.stack);
    ScriptedSite site;
    auto task = [&](const std::string& url) { return site(url); };
    ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
    EXPECT_EQ(site.calls, (std::map<std::string, int>{{"/a", 1}, {"/b", 1}})) << "concurrency " << c.concurrency;
  }
}

// A link's fragment names a place in a page, not another page: the crawl
// takes, marks and reports URLs without it.
TEST_F(LoopTest, FragmentsAreDroppedFromCrawledUrls) {
  FakeState state;
  state.concurrent_requests = 4;
  ScriptedSite site;
  site.links = {{"/", {"/a#part-1", "/b", "/a#part-2", "/a", "/#top"}}, {"/a", {"/b#x", "/#"}}};
  state.seed({"/#start"});
  auto task = [&](const std::string& url) { return site(url); };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
  EXPECT_EQ(site.calls, (std::map<std::string, int>{{"/", 1}, {"/a", 1}, {"/b", 1}}));
  auto pages = state.page_urls();
  EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()), (std::set<std::string>{"/", "/a", "/b"}));
  EXPECT_EQ(state.visited_urls->copy(), (std::unordered_set<std::string>{"/", "/a", "/b"}));
}

// Only the starts of URLs that will be requested wait the rate-limit delay.
// (With a delay of an hour, a wait for any of these would never end.)
TEST_F(LoopTest, UrlsThatAreNotRequestedDoNotWaitTheDelay) {
  FakeState state;
  state.delay = std::chrono::hours(1);
  state.concurrent_requests = 2;
  ScriptedSite site;
  site.links = {{"https://other.example/", {"mailto:a@b.example", "https://other.example/x"}}};
  state.seed({"https://other.example/"});
  std::vector<std::string> asked;
  auto requested = [&](const std::string& url) {
    asked.push_back(url);
    return false;
  };
  auto task = [&](const std::string& url) { return site(url); };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output, requested).ok());
  EXPECT_EQ(site.calls.size(), 3u);
  EXPECT_EQ(asked.size(), 3u);  // once per start
}

// The tasks run on a fixed set of threads, as many as the concurrency
// limit, which serve one task after another (and keep their parsers).
TEST_F(LoopTest, TasksRunOnAFixedSetOfThreads) {
  FakeState state;
  state.concurrent_requests = 3;
  std::vector<std::string> urls;
  for (int i = 0; i < 40; ++i) urls.push_back("/p" + std::to_string(i));
  state.seed(urls);
  std::mutex m;
  std::map<std::thread::id, int> tasks_per_thread;
  auto task = [&](const std::string& url) -> Result<Outcome> {
    {
      std::lock_guard lock(m);
      ++tasks_per_thread[std::this_thread::get_id()];
    }
    return Outcome{url, {}, FakePage{url}, {}};
  };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
  EXPECT_EQ(state.page_urls().size(), 40u);
  EXPECT_LE(tasks_per_thread.size(), 3u);
  EXPECT_FALSE(tasks_per_thread.contains(std::this_thread::get_id()));
}

// A long task does not hold back the tasks started beside it, whatever the
// order they are started in: every one that finds no idle thread free for
// it gets a thread of its own. The start page's thread is idle when its
// links are started, the long page first (it stands last on the stack):
// that thread takes the long page, the ten short ones get other threads.
TEST_F(LoopTest, ALongTaskDoesNotHoldBackTheTasksStartedBesideIt) {
  for (int round = 0; round < 20; ++round) {
    FakeState state;
    state.concurrent_requests = 20;
    std::vector<std::string> start_links;
    for (int i = 1; i <= 10; ++i) start_links.push_back("/t" + std::to_string(i));
    start_links.push_back("/long");
    state.seed({"/"});
    std::mutex m;
    std::condition_variable cv;
    std::size_t short_done = 0;
    bool all_short_done_first = false;
    auto task = [&](const std::string& url) -> Result<Outcome> {
      if (url == "/") return Outcome{url, start_links, FakePage{url}, {}};
      std::unique_lock lock(m);
      if (url == "/long") {
        // Only a guard against a hang: the short ones take microseconds.
        all_short_done_first = cv.wait_for(lock, std::chrono::seconds(30), [&] { return short_done == 10; });
      } else {
        ++short_done;
        cv.notify_all();
      }
      return Outcome{url, {}, FakePage{url}, {}};
    };
    ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
    ASSERT_TRUE(all_short_done_first) << "round " << round << ": the short tasks waited behind the long one";
    EXPECT_EQ(state.page_urls().size(), 12u);
  }
}

TEST_F(LoopTest, FirstTwoTurnsStartTenTasksEachBeforeWaiting) {
  FakeState state;
  state.concurrent_requests = 20;
  std::vector<std::string> urls;
  for (int i = 0; i < 25; ++i) urls.push_back("/p" + std::to_string(i));
  state.seed(urls);
  ScriptedSite site;
  auto task = [&](const std::string& url) { return site(url); };
  std::vector<std::size_t> visited_at_collection;
  auto on_page = [&](FakeState& s, const Outcome&) {
    visited_at_collection.push_back(s.visited_urls->read([](const auto& v) { return v.size(); }));
  };
  ASSERT_TRUE(run_url_stack_loop(state, task, on_page).ok());
  // When the first result is collected, two refills of 10 have been taken.
  ASSERT_EQ(visited_at_collection.size(), 25u);
  EXPECT_EQ(visited_at_collection.front(), 20u);
  EXPECT_EQ(state.page_urls().size(), 25u);
}

TEST_F(LoopTest, PageLimitZeroStartsNothing) {
  FakeState state;
  state.max_pages = 0;
  state.seed({"/", "/a"});
  ScriptedSite site;
  auto task = [&](const std::string& url) { return site(url); };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
  EXPECT_TRUE(site.calls.empty());
  EXPECT_TRUE(state.url_stack->read([](const auto& s) { return s.empty(); }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"starting_stack", "page_limit 0", "page_limit_reached 0",
                                               "Stack processing complete. Total URLs visited: 0",
                                               "Total pages analyzed: 0"}));
}

// With a page limit, no more tasks run than the pages still wanted, so every
// page that is analysed is kept; a task that ends without a page frees its
// place, so the limit is still reached when pages fail.
TEST_F(LoopTest, PageLimitRunsNoMoreTasksThanThePagesStillWanted) {
  struct Case {
    std::size_t limit;
    std::size_t concurrency;
    std::size_t urls;                  // "/p0" .. on the stack; "/p<urls-1>" is taken first
    std::set<std::string> failing;     // URLs whose task ends without a page
    std::size_t expected_calls;        // tasks started
  };
  const Case cases[] = {
      {3, 20, 30, {}, 3},
      {25, 4, 40, {}, 25},  // a limit above the concurrency
      {2, 20, 30, {"/p29", "/p28", "/p27", "/p26", "/p25"}, 7},
      // The hostile case: one page wanted and every URL failing but the last.
      {1, 20, 12, {"/p11", "/p10", "/p9", "/p8", "/p7", "/p6", "/p5", "/p4", "/p3", "/p2", "/p1"}, 12},
  };
  for (const auto& c : cases) {
    FakeState state;
    state.concurrent_requests = c.concurrency;
    state.max_pages = c.limit;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < c.urls; ++i) urls.push_back("/p" + std::to_string(i));
    state.seed(urls);

    std::mutex m;
    std::vector<std::string> calls;
    std::atomic<std::size_t> running{0};
    std::atomic<std::size_t> most_running{0};
    auto task = [&](const std::string& url) -> Result<Outcome> {
      const std::size_t now = ++running;
      for (std::size_t seen = most_running.load(); now > seen && !most_running.compare_exchange_weak(seen, now);) {
      }
      {
        std::lock_guard lock(m);
        calls.push_back(url);
      }
      // Let the loop try to start more tasks while this one runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      if (!c.failing.contains(url)) return Outcome{url, {}, FakePage{url}, {}};
      // The ways a task ends without a page.
      switch (url.back() % 3) {
        case 0:
          return Error("boom");
        case 1:
          throw std::runtime_error("bad");
        default:
          return Outcome{url, {}, std::nullopt, {}};
      }
    };
    ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());

    const std::string name = "limit " + std::to_string(c.limit) + ", concurrency " + std::to_string(c.concurrency);
    EXPECT_EQ(calls.size(), c.expected_calls) << name;
    EXPECT_LE(most_running.load(), std::min(c.limit, c.concurrency)) << name;
    const auto pages = state.page_urls();
    EXPECT_EQ(pages.size(), c.limit) << name;
    for (const auto& page : pages) EXPECT_FALSE(c.failing.contains(page)) << name << ": " << page;
    EXPECT_EQ(state.active_tasks->load(), 0u) << name;
    EXPECT_EQ(count_prefix("page_limit_reached " + std::to_string(c.limit)), 1u) << name;
    // No task was running at the limit: nothing to wait for, nothing dropped.
    EXPECT_EQ(count_prefix("waiting_futures"), 0u) << name;
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
}

// Tasks still running when the limit is reached: the page list may also
// grow from elsewhere (another loop on the same state). They are waited for
// and their results dropped.
TEST_F(LoopTest, PageLimitReachedWhileATaskRunsDropsItsResult) {
  FakeState state;
  state.concurrent_requests = 4;
  state.max_pages = 2;
  state.seed({"/slow", "/fast"});

  // The slow task is held until the loop reports that it waits for it.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  on_line([&](const std::string& line) {
    if (line.rfind("waiting_tasks", 0) == 0) {
      std::lock_guard lock(m);
      release = true;
      cv.notify_all();
    }
  });
  auto task = [&](const std::string& url) -> Result<Outcome> {
    if (url == "/slow") {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
      return Outcome{url, {"/from-slow"}, FakePage{url}, {}};
    }
    state.pages->write([](auto& pages) { pages.push_back(FakePage{"/elsewhere"}); });
    return Outcome{url, {}, FakePage{url}, {}};
  };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());

  auto pages = state.page_urls();
  EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()), (std::set<std::string>{"/elsewhere", "/fast"}));
  EXPECT_TRUE(state.url_stack->read([](const auto& s) { return s.empty(); }));
  EXPECT_EQ(state.active_tasks->load(), 0u);
  EXPECT_EQ(count_prefix("page_limit_reached 2"), 1u);
  EXPECT_GE(count_prefix("waiting_tasks 1"), 1u);
  EXPECT_EQ(count_prefix("waiting_futures"), 1u);
  EXPECT_EQ(count_prefix("waiting_futures 1"), 1u);
  EXPECT_EQ(lines().back(), "Total pages analyzed: 2");
  // The slow task's link was never pushed.
  EXPECT_EQ(state.visited_urls->read([](const auto& v) { return v.size(); }), 2u);
}

TEST_F(LoopTest, FailedAndThrowingTasksAreDroppedAndTheCounterStillFalls) {
  FakeState state;
  state.concurrent_requests = 3;
  state.seed({"/ok", "/error", "/throws", "/none"});
  auto task = [&](const std::string& url) -> Result<Outcome> {
    if (url == "/error") return Error("boom");
    if (url == "/throws") throw std::runtime_error("bad");
    if (url == "/none") return Outcome{url, {"/never"}, std::nullopt, {}};  // links without a page are still pushed
    return Outcome{url, {}, FakePage{url}, {}};
  };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());
  auto pages = state.page_urls();
  EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()), (std::set<std::string>{"/ok", "/never"}));
  EXPECT_EQ(state.active_tasks->load(), 0u);
}

TEST_F(LoopTest, ProgressLinesFollowTheTurnCounter) {
  // With one task at a time every turn starts one task and collects it, so
  // the tenth turn collects the tenth page of a chain.
  FakeState state;
  ScriptedSite site;
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    site.links["/p" + std::to_string(i)] =
        i + 1 < n ? std::vector<std::string>{"/p" + std::to_string(i + 1)} : std::vector<std::string>{};
  }
  state.seed({"/p0"});
  auto task = [&](const std::string& url) { return site(url); };
  ASSERT_TRUE(run_url_stack_loop(state, task, no_folder_output).ok());

  std::vector<std::string> progress;
  for (const auto& l : lines()) {
    if (l.rfind("Completed URL: ", 0) == 0 || l.rfind("Stack size: ", 0) == 0) progress.push_back(l);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "Completed URL: /p9 - Found 1 URLs", "Completed URL: /p19 - Found 1 URLs",
                          "Completed URL: /p29 - Found 1 URLs", "Completed URL: /p39 - Found 1 URLs",
                          "Stack size: 1, Active tasks: 0, Active futures: 0", "Completed URL: /p49 - Found 1 URLs",
                          "Completed URL: /p59 - Found 0 URLs"}));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
