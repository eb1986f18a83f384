// A client for a headless Chrome-family browser, driven over the Chrome
// DevTools protocol on --remote-debugging-pipe: the browser reads commands
// from its fd 3 and writes replies and events to its fd 4, each message one
// JSON object followed by a NUL byte.
//
// One DevToolsBrowser is one browser process with its own fresh profile
// folder, in its own process group. Any number of threads may send commands
// at once: every command carries an id, a reader thread matches each reply
// to the command that waits for it, and events are buffered for the page
// session they belong to. Every command waits at most its time-out. When the
// browser object goes away (or close() is called) the browser is asked to
// close, then its whole process group is killed and reaped and the profile
// folder removed, also after a crash of the browser.
//
//   auto browser = DevToolsBrowser::launch({});
//   auto target = (*browser)->command("Target.createTarget", {{"url", "about:blank"}});
//   auto page = DevToolsSession::attach(*browser, (*target)["targetId"]);
//   (*page)->command("Page.enable");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// The names looked up on PATH for a browser, in this order, after the
// CHROME_PATH environment variable.
inline constexpr const char* BROWSER_EXECUTABLE_NAMES[] = {"chromium", "chromium-browser", "google-chrome-stable",
                                                           "google-chrome"};

// The time-out of every protocol command unless the caller gives another.
inline constexpr std::chrono::milliseconds DEVTOOLS_COMMAND_TIMEOUT{30000};

// Finds the browser: CHROME_PATH when it is set and not empty (it must name
// an executable file), else the first of BROWSER_EXECUTABLE_NAMES found on
// PATH. The error says what was tried.
Result<std::string> find_browser_executable();

// Whether the browser's sandbox can stay on: not when this process runs as
// root, where Chromium refuses to start with it.
bool browser_sandbox_available();

struct BrowserLaunchOptions {
  // The browser to run; none means find_browser_executable().
  std::optional<std::string> executable;
  bool headless = true;
  // None means browser_sandbox_available().
  std::optional<bool> sandbox;
  std::chrono::milliseconds command_timeout = DEVTOOLS_COMMAND_TIMEOUT;
  // Where the profile folder is made; none means the system's temporary folder.
  std::optional<std::string> profile_parent;
};

// The command line a launch runs (without the executable): headless mode,
// no GPU, first-run, background networking, component updates and sync off,
// the DevTools pipe, the profile folder, and --no-sandbox when the sandbox
// is off.
std::vector<std::string> browser_arguments(const BrowserLaunchOptions& options, const std::string& profile_dir);

// The environment a browser gets: ours without the variables whose names
// end in _API_KEY or _PROMPT (the language-model keys and prompts), and
// with TMPDIR set to `temp_dir`, so that what the browser keeps in the
// temporary folder (its singleton socket and lock folder) goes where it
// is removed with the profile, also when the browser is killed.
std::vector<std::string> browser_environment(const char* const* environ_entries, const std::string& temp_dir);

// Ends every browser this process has started and not yet closed, at once,
// for a process that is about to end (on an interrupt): kills each
// browser's process group, waits for it to go and removes its profile
// folder. From then on no browser starts (DevToolsBrowser::launch fails).
// Safe to call from any thread while other threads use or close browsers.
void end_all_browsers();

// A protocol event: its method and parameters.
struct DevToolsEvent {
  std::string method;
  nlohmann::json params;
};

class DevToolsSession;

class DevToolsBrowser : public std::enable_shared_from_this<DevToolsBrowser> {
 public:
  // Starts the browser and waits (at most the command time-out) until it
  // answers on its pipe. On failure nothing is left behind.
  static Result<std::shared_ptr<DevToolsBrowser>> launch(const BrowserLaunchOptions& options);

  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  // Sends a browser-level command and waits for its reply: the reply's
  // "result" object, or an error with the protocol's message. A time-out
  // means the browser no longer answers: it is killed.
  Result<nlohmann::json> command(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // False once the pipe has closed or the browser has been killed.
  bool alive() const;
  // Asks the browser to close, waits a few seconds for it, then kills its
  // process group, reaps it and removes the profile folder. Idempotent.
  void close();
  // Kills the process group at once (as a crash would).
  void kill();

  pid_t pid() const { return pid_; }
  const std::string& profile_dir() const { return profile_dir_; }
  std::chrono::milliseconds command_timeout() const { return command_timeout_; }

 private:
  friend class DevToolsSession;
  struct Pending;
  struct Mailbox;

  DevToolsBrowser() = default;
  // `timed_out` is set when no answer came in time (or the pipe stayed full).
  Result<nlohmann::json> send_and_wait(std::string_view method, nlohmann::json params, const std::string& session,
                                       std::chrono::milliseconds timeout, bool* timed_out = nullptr);
  // Writes one message; fails when the pipe is closed or stays full.
  Status write_message(const std::string& text, std::chrono::milliseconds timeout);
  // Sends without waiting for the reply (used from the reader thread).
  void send_detached(std::string_view method, nlohmann::json params, const std::string& session);
  void reader_loop();
  void dispatch(std::string_view message);
  void mark_dead(const std::string& reason);
  std::shared_ptr<Mailbox> open_mailbox(const std::string& session);
  void close_mailbox(const std::string& session);
  void reap_and_clean();

  pid_t pid_ = -1;
  int to_browser_ = -1;    // our end of the browser's fd 3
  int from_browser_ = -1;  // our end of the browser's fd 4
  int wake_read_ = -1;     // a pipe that stops the reader thread
  int wake_write_ = -1;
  std::string profile_dir_;
  std::chrono::milliseconds command_timeout_ = DEVTOOLS_COMMAND_TIMEOUT;
  std::thread reader_;

  std::timed_mutex write_mutex_;
  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::map<std::string, std::shared_ptr<Mailbox>> mailboxes_;
  std::optional<std::string> dead_;  // why the pipe is closed
  bool closed_ = false;
  std::mutex close_mutex_;
};

// A page attached in flatten mode: commands are sent with its session id,
// and its events are kept (at most the last MAX_BUFFERED_EVENTS) until a
// wait takes them. A JavaScript dialog that the page opens is accepted at
// once, since an open dialog blocks the page's scripts and every evaluation.
class DevToolsSession {
 public:
  static constexpr std::size_t MAX_BUFFERED_EVENTS = 10000;

  static Result<std::unique_ptr<DevToolsSession>> attach(std::shared_ptr<DevToolsBrowser> browser,
                                                         const std::string& target_id);
  ~DevToolsSession();
  DevToolsSession(const DevToolsSession&) = delete;
  DevToolsSession& operator=(const DevToolsSession&) = delete;

  // As DevToolsBrowser::command, in this session. A time-out here means the
  // page no longer answers; the browser itself is left running.
  Result<nlohmann::json> command(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Waits for the first buffered or arriving event for which `match` is
  // true and takes it (with every buffered event before it) out of the
  // buffer. Fails on the time-out, when the page crashes or is detached,
  // and when the browser goes away.
  Result<DevToolsEvent> wait_for_event(const std::function<bool(const DevToolsEvent&)>& match,
                                       std::chrono::milliseconds timeout);
  // Drops every buffered event.
  void clear_events();

  const std::string& id() const { return id_; }
  const std::string& target_id() const { return target_id_; }

 private:
  DevToolsSession() = default;
  std::shared_ptr<DevToolsBrowser> browser_;
  std::shared_ptr<DevToolsBrowser::Mailbox> mailbox_;
  std::string id_;
  std::string target_id_;
};

namespace devtools_detail {

// Chrome writes lone UTF-16 surrogates of page text as \uD800-style escapes,
// which are not valid JSON text; this replaces each one by \uFFFD and keeps
// every other byte.
std::string replace_lone_surrogate_escapes(std::string_view message);

// The id of a reply from the first bytes of its message ({"id":42,...}), for
// a message too large to parse.
std::optional<std::uint64_t> leading_message_id(std::string_view message_start);

}  // namespace devtools_detail

}  // namespace quenlow::seo_analyzer::platform
