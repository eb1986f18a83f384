/*
 * Keeps one process-wide logger, which is installed once as terminal or file output or replaced by
 * a test sink, and sends each record to it. The mode, file and sink live in heap-allocated state
 * behind one mutex. The level ceiling sits in an atomic, so enabled() can be checked without
 * locking, and each installer stores the ceiling only after setting the mode. Until a logger is
 * installed the ceiling is 0, so every level (the lowest is 1) is disabled and write returns
 * before taking the lock.
 */
#include "seo_analyzer/logging.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "seo_analyzer/utils/platform/files.h"

namespace quenlow::seo_analyzer::logging {

namespace {

enum class Mode { None, Terminal, File, Sink };

struct LoggerState {
  std::mutex mutex;
  Mode mode = Mode::None;
  FILE* file = nullptr;
  std::function<void(Level, std::string_view)> sink;
};

LoggerState& state() {
  static LoggerState* s = new LoggerState();  // never destroyed: threads may log at exit
  return *s;
}

// Read without the lock on every facade call; written under the lock.
std::atomic<int> g_max_level{0};
// Level values rise with verbosity, so a ceiling of Info (3) enables Error, Warn and Info and
// leaves Debug (4) and Trace (5) disabled.
constexpr int THRESHOLD = static_cast<int>(Level::Info);

// Loops because write may accept only part of the buffer. EINTR retries, and any other error
// silently drops the rest of the line.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Status init_terminal() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.mode != Mode::None) return Error("attempted to set a logger after the logging system was already initialized");
  s.mode = Mode::Terminal;
  g_max_level.store(THRESHOLD, std::memory_order_release);
  return {};
}

Status init_file(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.mode != Mode::None) return Error("attempted to set a logger after the logging system was already initialized");
  auto fd = platform::create_file(path);
  if (!fd) return fd.take_error();
  // When fdopen fails, no FILE owns the descriptor yet, so it is closed here. errno is saved first
  // because close may overwrite it.
  FILE* f = ::fdopen(*fd, "w");
  if (!f) {
    int e = errno;
    ::close(*fd);
    return Error::os(e);
  }
  s.file = f;
  s.mode = Mode::File;
  g_max_level.store(THRESHOLD, std::memory_order_release);
  return {};
}

bool enabled(Level level) {
  return static_cast<int>(level) <= g_max_level.load(std::memory_order_acquire);
}

void write(Level level, std::string_view message) {
  if (!enabled(level)) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  switch (s.mode) {
    case Mode::None: return;
    case Mode::Terminal: {
      std::string line(message);
      line.push_back('\n');
      // Keep the C streams and the raw descriptors in order.
      std::fflush(stdout);
      write_all(level == Level::Error ? STDERR_FILENO : STDOUT_FILENO, line);
      return;
    }
    case Mode::File:
      std::fwrite(message.data(), 1, message.size(), s.file);
      std::fputc('\n', s.file);
      std::fflush(s.file);
      return;
    case Mode::Sink: s.sink(level, message); return;
  }
}

void flush() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fflush(s.file);
  std::fflush(stdout);
  std::fflush(stderr);
}

void set_sink_for_testing(std::function<void(Level, std::string_view)> sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.sink = std::move(sink);
  s.mode = Mode::Sink;
  // Unlike the installers, this replaces any existing logger, closing an open log file first.
  g_max_level.store(THRESHOLD, std::memory_order_release);
}

void reset_for_testing() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.sink = nullptr;
  s.mode = Mode::None;
  g_max_level.store(0, std::memory_order_release);
}

}  // namespace quenlow::seo_analyzer::logging

namespace quenlow::seo_analyzer::log {

using logging::Level;

void info_text(std::string_view text) { logging::write(Level::Info, text); }
void warn_text(std::string_view text) { logging::write(Level::Warn, text); }
void error_text(std::string_view text) { logging::write(Level::Error, text); }

}  // namespace quenlow::seo_analyzer::log
