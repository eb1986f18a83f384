// Interrupts (SIGINT, SIGTERM) handled outside the signal handler.
//
// While an InterruptWatcher lives, SIGINT and SIGTERM no longer end the
// process where it stands: their handler only writes the signal's number
// into a pipe (write(2) is async-signal-safe), and a thread of the watcher
// reads it and calls `on_signal(signal)` there, where any clean-up may run.
// It does so once: a second Ctrl-C while the first is being handled changes
// nothing. `on_signal` normally ends the process (std::_Exit with
// interrupt_exit_status). A handler that another part installs for a while
// (the line editor's, during a prompt) takes precedence until it restores
// the watcher's.
//
//   auto watcher = InterruptWatcher::start([](int signal) {
//     clean_up();
//     std::_Exit(interrupt_exit_status(signal));
//   });
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// The exit status of a process ended by a signal: 128 plus its number (130
// for SIGINT, 143 for SIGTERM).
int interrupt_exit_status(int signal);

class InterruptWatcher {
 public:
  // Installs the handlers and starts the thread. Fails when the pipe, the
  // handlers or the thread cannot be set up, or when another watcher lives.
  static Result<std::unique_ptr<InterruptWatcher>> start(std::function<void(int signal)> on_signal);

  // Restores the handlers that were in place before, then stops and joins
  // the thread (which first finishes an `on_signal` that is running).
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  InterruptWatcher() = default;
  void watch();

  std::function<void(int)> on_signal_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool handlers_installed_ = false;
  std::thread thread_;
};

}  // namespace quenlow::seo_analyzer::platform
