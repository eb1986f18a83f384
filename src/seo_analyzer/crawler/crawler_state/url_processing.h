// URL processing: the URL-stack loop, generic over the crawl state and the per-URL task.
//
// The loop runs on the calling thread. It takes URLs from the back of the
// state's URL stack, without their #fragment (a fragment never changes what
// the server sends), marks each visited as it takes it, and starts one task
// per new URL (never more than `concurrent_requests` at once, never more than
// 10 per refill, each start of a URL that will be requested preceded by the
// rate-limit delay; with a page limit, never more than the pages still
// wanted). The tasks run on a fixed set of `concurrent_requests`
// threads, each of which keeps what it builds for itself (its HTML parser)
// from task to task. The loop collects finished tasks one at a time from a
// completion queue, keeps their pages, lets the caller write the per-page
// output and pushes the links each page found (without their fragments, and
// only those not yet visited) back onto the stack.
//
// The state type needs these members (the crawl state has them; tests use a
// small stand-in): `max_pages` (optional count), `delay` (a duration),
// `concurrent_requests`, and shared handles `url_stack` (Guarded deque of
// texts), `visited_urls` (Guarded set of texts), `pages` (Guarded vector of
// pages) and `active_tasks` (shared atomic counter).
//
// Lock order: `url_stack` (write) before `visited_urls`. No lock is held
// while the loop waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/url/url.h"
#include "seo_analyzer/utils/guarded.h"
#include "seo_analyzer/utils/net/charset.h"

namespace quenlow::seo_analyzer {

struct CrawlerState;

// The page fetch of the crawl's strategy: the page's text (for a browser
// fetch, its rendering wrapper) with the encoding the page was read in, and
// its bytes while that encoding is tentative; or an error.
using FetchContent = std::function<Result<net::DecodedDocument>(const std::string& url)>;

// Failures of a crawl that its run reports after the loop.
struct CrawlProblems {
  // The start URL of a page crawl; when its own task fails, the error is kept.
  std::string start_url;
  Guarded<std::optional<Error>> start_url_error;
  // The first failed write of the single report file.
  Guarded<std::optional<Error>> report_write_error;
  // The first failure to start the crawl's browser for a page.
  Guarded<std::optional<Error>> browser_start_error;
};

// The crawl's URL-stack loop: every task is `crawl_url` with the given
// fetch; each kept page is written to the single report file, or gets its
// file in the folder formats, as it is collected.
Status process_stack(CrawlerState& state, FetchContent fetch, std::shared_ptr<CrawlProblems> problems = nullptr);

// What a finished task hands back: its URL, the links its page found, the
// analysed page (none when the URL was dropped) and the page's text for the
// single report file (empty for the folder formats).
template <class PageT>
struct CrawlOutcome {
  std::string url;
  std::vector<std::string> links;
  std::optional<PageT> page;
  std::string output;
};

namespace url_loop_detail {

// Lowers the shared count of active tasks exactly once, whichever way the
// task's thread leaves its work.
template <class CounterHandle>
class ActiveTaskGuard {
 public:
  explicit ActiveTaskGuard(CounterHandle counter) : counter_(std::move(counter)) {}
  ~ActiveTaskGuard() { counter_->fetch_sub(1); }
  ActiveTaskGuard(const ActiveTaskGuard&) = delete;
  ActiveTaskGuard& operator=(const ActiveTaskGuard&) = delete;

 private:
  CounterHandle counter_;
};

// Finished tasks in the order they finished.
template <class R>
class CompletionQueue {
 public:
  void push(std::uint64_t id, R result) {
    {
      std::lock_guard lock(mutex_);
      done_.emplace_back(id, std::move(result));
    }
    cv_.notify_one();
  }

  // Waits for the first finished task and takes it out.
  std::pair<std::uint64_t, R> pop() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !done_.empty(); });
    auto item = std::move(done_.front());
    done_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::uint64_t, R>> done_;
};

// At most `size` threads, started as work arrives and kept until the pool
// ends, that run the jobs given to them in the order given. A job given while
// every idle thread already has a job waiting for it gets a thread of its
// own: an idle thread takes only one job, and a long one would hold back the
// jobs queued behind it. The destructor lets the threads finish the jobs
// given and joins them.
class TaskThreads {
 public:
  explicit TaskThreads(std::size_t size) : size_(size == 0 ? 1 : size) {}
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    threads_.clear();  // joins
  }

  // False when no thread could be started to run the job (it is dropped).
  bool run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // Each idle thread takes one of the queued jobs; one that has been
      // woken for a job but has not taken it yet still counts as idle.
      if (jobs_.size() > idle_ && threads_.size() < size_) {
        try {
          threads_.emplace_back([this] { serve(); });
          ++idle_;  // idle from its start, before it first takes the lock
        } catch (...) {
          if (threads_.empty()) {
            jobs_.pop_back();
            return false;
          }
        }
      }
    }
    cv_.notify_one();
    return true;
  }

 private:
  // Counted idle from the moment run starts it (see run).
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // closing, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      ++idle_;
    }
  }

  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool closing_ = false;
  std::vector<std::jthread> threads_;
};

// The loop's default: every URL it starts is requested, so every start
// waits the rate-limit delay.
struct EveryUrlIsRequested {
  bool operator()(const std::string&) const { return true; }
};

}  // namespace url_loop_detail

// Runs the loop until the stack is empty and no task runs, or until the page
// limit is reached; then waits for the tasks still running and drops their
// results.
//
// `task(url)` runs on one of the loop's task threads and returns
// Result<CrawlOutcome<P>>; it is called concurrently from several threads.
// `on_page_stored(state, outcome)` runs on the loop's thread right after the
// outcome's page has been moved to the end of `pages`: the page's report
// output is written there, so that the report holds exactly the pages the
// crawl keeps (the results that a page-limit stop drops are never written).
// `requested(url)` tells whether the task of a URL will request it (for
// example, not when the URL is on another host): only those starts wait the
// rate-limit delay.
template <class State, class Task, class OnPageStored, class Requested = url_loop_detail::EveryUrlIsRequested>
Status run_url_stack_loop(State& state, Task task, OnPageStored on_page_stored, Requested requested = {}) {
  using R = std::invoke_result_t<const Task&, const std::string&>;
  namespace d = url_loop_detail;

  log::info("log.starting_stack");

  // The command line refuses 0; a limit of 0 would never start a task, so it
  // counts as 1 here.
  const std::size_t concurrency = state.concurrent_requests == 0 ? 1 : state.concurrent_requests;
  const std::optional<std::size_t> max_pages = state.max_pages;
  if (max_pages) log::info_with_params("log.page_limit", {{"limit", std::to_string(*max_pages)}});

  // Declared before the task threads so that it outlives every one of them.
  d::CompletionQueue<R> queue;
  // The started tasks whose results have not been collected.
  std::unordered_set<std::uint64_t> task_handles;
  d::TaskThreads threads(concurrency);
  std::uint64_t next_id = 0;
  std::int64_t loop_counter = 0;

  auto stack_empty = [&] { return state.url_stack->read([](const auto& s) { return s.empty(); }); };
  auto page_count = [&] { return state.pages->read([](const auto& p) { return p.size(); }); };
  auto active = [&] { return static_cast<std::size_t>(state.active_tasks->load()); };
  // How many tasks may run at once. With a page limit, no more than the
  // pages still wanted: every running task can then keep its page, so none
  // is analysed (keywords, embedding, reviews) only to be dropped at the
  // limit. A task that ends without a page frees its place for the next URL,
  // so the limit is still reached when pages fail.
  auto running_limit = [&]() -> std::size_t {
    if (!max_pages) return concurrency;
    const std::size_t kept = page_count();
    return kept >= *max_pages ? 0 : std::min(concurrency, *max_pages - kept);
  };

  auto start_task = [&](std::string url) {
    const std::uint64_t id = next_id++;
    auto counter = state.active_tasks;
    counter->fetch_add(1);
    const bool started = threads.run([&queue, &task, id, counter, url = std::move(url)] {
      std::optional<R> result;
      {
        d::ActiveTaskGuard<decltype(counter)> guard(counter);
        try {
          result.emplace(task(url));
        } catch (const std::exception& e) {
          result.emplace(Error(std::string("task ended abnormally: ") + e.what()));
        } catch (...) {
          result.emplace(Error("task ended abnormally"));
        }
      }
      queue.push(id, std::move(*result));
    });
    if (started) {
      task_handles.insert(id);
    } else {
      counter->fetch_sub(1);  // no thread to run it: the task never ran
    }
  };

  auto page_limit_stop = [&] {
    log::warn_with_params("log.page_limit_reached", {{"limit", std::to_string(*max_pages)}});
    state.url_stack->write([](auto& s) { s.clear(); });
  };

  // Handles one collected result; returns false when the page limit stops the loop.
  auto handle_result = [&](R& result) {
    if (!result.ok()) return true;  // a failed task is dropped without a line
    auto& outcome = result.value();
    if (loop_counter % 10 == 0) {
      log::info_text("Completed URL: " + outcome.url + " - Found " + std::to_string(outcome.links.size()) +
                     " URLs");
    }
    if (outcome.page) {
      state.pages->write([&](auto& pages) { pages.push_back(std::move(*outcome.page)); });
      on_page_stored(state, std::as_const(outcome));
      if (max_pages && page_count() >= *max_pages) {
        page_limit_stop();
        return false;
      }
    }
    if (!outcome.links.empty()) {
      state.url_stack->write([&](auto& stack) {
        state.visited_urls->read([&](const auto& visited) {
          for (const auto& link : outcome.links) {
            const std::string_view target = url::without_fragment(link);
            if (!visited.contains(std::string(target))) stack.emplace_back(target);
          }
        });
      });
    }
    return true;
  };

  while (true) {
    ++loop_counter;
    if (loop_counter % 50 == 0) {
      state.url_stack->read([&](const auto& s) {
        log::info_text("Stack size: " + std::to_string(s.size()) + ", Active tasks: " + std::to_string(active()) +
                       ", Active futures: " + std::to_string(task_handles.size()));
      });
    }

    if (max_pages && page_count() >= *max_pages) {
      page_limit_stop();
      break;
    }

    const std::size_t may_run = running_limit();
    if (task_handles.size() < may_run) {
      const std::size_t batch_size = std::min<std::size_t>(may_run - task_handles.size(), 10);
      std::vector<std::string> batch;
      // Each URL is marked visited as it is taken, so that a URL is never
      // started twice, not even when it stands twice in one batch.
      state.url_stack->write([&](auto& stack) {
        state.visited_urls->write([&](auto& visited) {
          while (batch.size() < batch_size && !stack.empty()) {
            std::string taken = std::move(stack.back());
            stack.pop_back();
            std::string url(url::without_fragment(taken));
            if (visited.insert(url).second) batch.push_back(std::move(url));
          }
        });
      });
      for (auto& url : batch) {
        if (requested(url)) std::this_thread::sleep_for(state.delay);
        start_task(std::move(url));
      }
    }

    const bool empty = stack_empty();
    if (!task_handles.empty() && task_handles.size() < may_run && !empty) continue;
    if (!task_handles.empty()) {
      auto [id, result] = queue.pop();
      task_handles.erase(id);
      if (!handle_result(result)) break;
      continue;
    }
    if (empty && active() == 0) {
      log::info("log.no_more_urls");
      break;
    }
    if (empty) {
      // Tasks of another loop on the same state are still running.
      auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(state.delay);
      std::this_thread::sleep_for(std::max(pause, std::chrono::milliseconds(1)));
    }
  }

  while (active() != 0) {
    log::info_with_params("log.waiting_tasks", {{"count", std::to_string(active())}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!task_handles.empty()) {
    log::info_with_params("log.waiting_futures", {{"count", std::to_string(task_handles.size())}});
    // Every remaining task has finished or is about to hand over its result;
    // the results are dropped.
    while (!task_handles.empty()) task_handles.erase(queue.pop().first);
  }

  const std::size_t visited = state.visited_urls->read([](const auto& v) { return v.size(); });
  log::info_text("Stack processing complete. Total URLs visited: " + std::to_string(visited));
  log::info_text("Total pages analyzed: " + std::to_string(page_count()));
  return {};
}

}  // namespace quenlow::seo_analyzer
