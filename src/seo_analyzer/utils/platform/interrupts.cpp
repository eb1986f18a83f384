#include "seo_analyzer/utils/platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace quenlow::seo_analyzer::platform {

namespace {

constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM};

// The pipe's writing end for the handler (-1 when no watcher lives), and
// whether a watcher lives. Lock-free atomics are safe to use in a handler.
std::atomic<int> g_signal_fd{-1};
std::atomic<bool> g_watching{false};
// The handlers in place before the watcher's, restored when it goes.
struct sigaction g_previous[std::size(WATCHED_SIGNALS)];

// The whole handler: one byte with the signal's number into the pipe. A
// full pipe drops the byte: the watcher acts on the first signal only.
extern "C" void on_interrupt(int signal) {
  const int saved_errno = errno;
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// The byte that stops the watcher's thread (no signal has the number 0).
constexpr unsigned char STOP_BYTE = 0;

}  // namespace

int interrupt_exit_status(int signal) { return 128 + signal; }

Result<std::unique_ptr<InterruptWatcher>> InterruptWatcher::start(std::function<void(int signal)> on_signal) {
  bool expected = false;
  if (!g_watching.compare_exchange_strong(expected, true)) return Error("an interrupt watcher is already running");
  // From here on the destructor undoes whatever was set up.
  std::unique_ptr<InterruptWatcher> watcher(new InterruptWatcher());
  watcher->on_signal_ = std::move(on_signal);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno();
  watcher->read_fd_ = fds[0];
  watcher->write_fd_ = fds[1];
  // The handler must never block.
  if (::fcntl(watcher->write_fd_, F_SETFL, O_NONBLOCK) != 0) return Error::from_errno();
  try {
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->watch(); });
  } catch (const std::system_error& e) {
    return Error(std::string("Failed to start the interrupt watcher: ") + e.what());
  }

  g_signal_fd.store(watcher->write_fd_);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : WATCHED_SIGNALS) sigaddset(&action.sa_mask, signal);
  // Interrupted system calls of the other threads go on as if nothing happened.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i) {
    if (::sigaction(WATCHED_SIGNALS[i], &action, &g_previous[i]) != 0) {
      const Error error = Error::from_errno();
      for (std::size_t k = 0; k < i; ++k) ::sigaction(WATCHED_SIGNALS[k], &g_previous[k], nullptr);
      return error;
    }
  }
  watcher->handlers_installed_ = true;
  return watcher;
}

InterruptWatcher::~InterruptWatcher() {
  if (handlers_installed_) {
    for (std::size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i) ::sigaction(WATCHED_SIGNALS[i], &g_previous[i], nullptr);
  }
  g_signal_fd.store(-1);
  if (thread_.joinable()) {
    while (true) {
      const ssize_t n = ::write(write_fd_, &STOP_BYTE, 1);
      if (n == 1 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      // A pipe full of signal bytes empties as the thread reads them.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  g_watching.store(false);
}

void InterruptWatcher::watch() {
  // The signals are delivered to the other threads: the main thread's
  // blocking reads (a prompt's) are the ones a handler must interrupt.
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : WATCHED_SIGNALS) sigaddset(&watched, signal);
  ::pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  bool handled = false;
  while (true) {
    unsigned char byte = STOP_BYTE;
    const ssize_t n = ::read(read_fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == STOP_BYTE) return;
    // Only the first signal is acted on; the ones after it (a second
    // Ctrl-C while the first is handled) are read and dropped.
    if (!handled) {
      handled = true;
      on_signal_(static_cast<int>(byte));
    }
  }
}

}  // namespace quenlow::seo_analyzer::platform
