#include "seo_analyzer/utils/platform/devtools_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <system_error>
#include <utility>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::platform {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A reply larger than this is dropped unread; the command waiting for it
// fails. Far above any page the crawl keeps (the body limit is 50 MiB).
constexpr std::size_t MAX_MESSAGE_BYTES = std::size_t{512} * 1024 * 1024;
constexpr std::size_t READ_CHUNK_BYTES = std::size_t{256} * 1024;
// How long close() waits for the browser to end by itself.
constexpr milliseconds CLOSE_GRACE{5000};
// How long close() waits for the killed helpers of the browser to end.
constexpr milliseconds GROUP_EXIT_WAIT{5000};

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Moves a descriptor to a number of at least 10, so that placing the
// browser's ends on 3 and 4 can never overwrite one with the other.
int move_high(int fd) {
  if (fd >= 10) return fd;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string millis_text(milliseconds d) { return std::to_string(d.count()) + " ms"; }

// The browser's standard error, inside its profile folder.
constexpr const char* BROWSER_STDERR_FILE = "browser-stderr.log";
// The browser's temporary folder, inside its profile folder.
constexpr const char* BROWSER_TEMP_FOLDER = "tmp";

// The last few lines of a file (at most about 1 KiB), joined by " | ".
std::string last_lines(const std::string& path) {
  constexpr std::size_t TAIL_BYTES = 1024;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  const std::streamoff from = size > static_cast<std::streamoff>(TAIL_BYTES) ? size - TAIL_BYTES : 0;
  in.seekg(from);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (from > 0) tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));  // no partial first line
  std::string joined;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string_view line(tail.data() + start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) joined += (joined.empty() ? "" : " | ") + std::string(line);
    start = end + 1;
  }
  return text::to_valid_utf8(joined);
}

// Removes a browser's profile folder. A helper killed a moment ago may
// still be writing into it: a failed removal is tried again for a while.
void remove_profile_folder(const std::string& folder) {
  std::error_code ec;
  for (int attempt = 0; attempt < 50; ++attempt) {
    ec.clear();
    std::filesystem::remove_all(folder, ec);
    if (!ec) return;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Every browser this process has started and not yet cleaned up: its
// process (the leader of its own group; -1 until it runs) and its profile
// folder. Once `ended` is set (end_all_browsers), no browser starts any more.
struct LiveBrowser {
  pid_t pid = -1;
  std::string profile_dir;
};
struct BrowserRegistry {
  std::mutex mutex;
  bool ended = false;
  std::map<const DevToolsBrowser*, LiveBrowser> live;
};

BrowserRegistry& browser_registry() {
  static BrowserRegistry registry;
  return registry;
}

}  // namespace

// ---- discovery and launch settings ----

Result<std::string> find_browser_executable() {
  if (const char* env = std::getenv("CHROME_PATH"); env && *env) {
    if (is_executable_file(env)) return std::string(env);
    return Error(std::string("CHROME_PATH names no executable file: ") + env);
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (const char* name : BROWSER_EXECUTABLE_NAMES) {
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      // An empty element of PATH is the current folder; a browser is never
      // taken from there.
      if (!dir.empty() && dir.front() == '/') {
        const std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return Error(
      "No Chrome or Chromium browser found: set CHROME_PATH, or install one of chromium, chromium-browser, "
      "google-chrome-stable, google-chrome on PATH");
}

bool browser_sandbox_available() { return ::geteuid() != 0; }

std::vector<std::string> browser_arguments(const BrowserLaunchOptions& options, const std::string& profile_dir) {
  std::vector<std::string> args;
  if (options.headless) args.emplace_back("--headless");
  for (const char* flag : {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync", "--remote-debugging-pipe"}) {
    args.emplace_back(flag);
  }
  args.push_back("--user-data-dir=" + profile_dir);
  if (!options.sandbox.value_or(browser_sandbox_available())) args.emplace_back("--no-sandbox");
  // The first tab: a blank page rather than the browser's start page.
  args.emplace_back("about:blank");
  return args;
}

std::vector<std::string> browser_environment(const char* const* environ_entries, const std::string& temp_dir) {
  std::vector<std::string> env;
  for (const char* const* e = environ_entries; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.ends_with("_API_KEY") || name.ends_with("_PROMPT") || name == "TMPDIR") continue;
    env.emplace_back(entry);
  }
  env.push_back("TMPDIR=" + temp_dir);
  return env;
}

// ---- message helpers ----

namespace devtools_detail {

namespace {

// The code unit of a \uXXXX escape starting at `i` (the backslash), or -1.
long escape_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = text::hex_digit_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < message.size()) {
    const char c = message[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= message.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const long unit = escape_unit(message, i);
    if (unit < 0) {
      // Any other escape: copy the backslash and the character it escapes.
      out.append(message.substr(i, 2));
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_unit(message, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(message.substr(i, 12));  // a proper pair
        i += 12;
        continue;
      }
      out.append("\\ufffd");
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
    } else {
      out.append(message.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

std::optional<std::uint64_t> leading_message_id(std::string_view s) {
  constexpr std::string_view prefix = "{\"id\":";
  if (!s.starts_with(prefix)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = prefix.size();
  const std::size_t first = i;
  while (i < s.size() && i < first + 19 && s[i] >= '0' && s[i] <= '9') id = id * 10 + static_cast<unsigned>(s[i++] - '0');
  if (i == first || i >= s.size() || (s[i] != ',' && s[i] != '}')) return std::nullopt;
  return id;
}

}  // namespace devtools_detail

// ---- the browser ----

struct DevToolsBrowser::Pending {
  std::string method;
  std::string session;
  std::promise<Result<json>> reply;
};

struct DevToolsBrowser::Mailbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<DevToolsEvent> events;
  std::optional<std::string> closed;  // why no more events will come
};

Result<std::shared_ptr<DevToolsBrowser>> DevToolsBrowser::launch(const BrowserLaunchOptions& options) {
  std::string executable;
  if (options.executable) {
    executable = *options.executable;
  } else {
    auto found = find_browser_executable();
    if (!found) return found.take_error();
    executable = std::move(*found);
  }

  std::string parent;
  if (options.profile_parent) {
    parent = *options.profile_parent;
  } else {
    std::error_code ec;
    parent = std::filesystem::temp_directory_path(ec).string();
    if (ec) parent = "/tmp";
  }

  // The object owns the profile folder once it exists and, once started, the
  // process: every failure below is cleaned up by its destructor.
  std::shared_ptr<DevToolsBrowser> browser(new DevToolsBrowser());
  browser->command_timeout_ = options.command_timeout;

  // The profile folder is made and the process started under the registry's
  // lock (released before `browser` on every way out), so that
  // end_all_browsers() either finds both or stops the start.
  BrowserRegistry& registry = browser_registry();
  std::unique_lock registered(registry.mutex);
  if (registry.ended) return Error("No browser starts any more: the program is ending");
  std::string profile = parent + "/quenlow-browser-XXXXXX";
  if (::mkdtemp(profile.data()) == nullptr) {
    return Error("Failed to create the browser's profile folder in " + parent + ": " + std::strerror(errno));
  }
  browser->profile_dir_ = profile;
  registry.live[browser.get()].profile_dir = profile;
  // The browser's temporary folder lives in its profile folder and goes
  // with it: a killed browser leaves nothing in the system's.
  const std::string temp_dir = profile + "/" + BROWSER_TEMP_FOLDER;
  if (::mkdir(temp_dir.c_str(), 0700) != 0) {
    return Error("Failed to create the browser's temporary folder " + temp_dir + ": " + std::strerror(errno));
  }

  // Socket pairs rather than pipes: a write to a browser that has gone
  // away fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE.
  int to[2], from[2], wake[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to) != 0) return Error::from_errno();
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from) != 0) {
    const Error e = Error::from_errno();
    ::close(to[0]);
    ::close(to[1]);
    return e;
  }
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const Error e = Error::from_errno();
    for (int fd : {to[0], to[1], from[0], from[1]}) ::close(fd);
    return e;
  }
  browser->to_browser_ = to[0];
  browser->from_browser_ = from[0];
  browser->wake_read_ = wake[0];
  browser->wake_write_ = wake[1];
  int child_in = move_high(to[1]);
  int child_out = move_high(from[1]);
  if (child_in < 0 || child_out < 0) {
    const Error e = Error::from_errno();
    close_fd(child_in);
    close_fd(child_out);
    return e;
  }

  std::vector<std::string> argv_text = browser_arguments(options, profile);
  argv_text.insert(argv_text.begin(), executable);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = browser_environment(environ, temp_dir);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // What the browser writes on standard error is kept in its profile
  // folder, for the error of a start that fails.
  const std::string stderr_path = profile + "/" + BROWSER_STDERR_FILE;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&actions, child_out, 4);
  // Nothing else of ours (sockets, files) reaches the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  // Its own process group, so that it and all its helpers can be ended at
  // once; default signal handling and an empty signal mask.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigfillset(&default_signals);
  sigdelset(&default_signals, SIGKILL);
  sigdelset(&default_signals, SIGSTOP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(child_in);
  close_fd(child_out);
  if (rc != 0) return Error("Failed to start the browser " + executable + ": " + std::strerror(rc));
  browser->pid_ = pid;
  registry.live[browser.get()].pid = pid;
  registered.unlock();

  browser->reader_ = std::thread([raw = browser.get()] { raw->reader_loop(); });

  auto version = browser->command("Browser.getVersion", json::object(), options.command_timeout);
  if (!version) {
    std::string text = "The browser " + executable + " did not start: " + version.error().text();
    if (const std::string said = last_lines(stderr_path); !said.empty()) text += "; it wrote: " + said;
    return Error(text);
  }
  return browser;
}

DevToolsBrowser::~DevToolsBrowser() { close(); }

bool DevToolsBrowser::alive() const {
  std::lock_guard lock(mutex_);
  return !dead_;
}

Result<json> DevToolsBrowser::command(std::string_view method, json params, std::optional<milliseconds> timeout) {
  bool timed_out = false;
  auto reply = send_and_wait(method, std::move(params), "", timeout.value_or(command_timeout_), &timed_out);
  // A browser that lets a command of its own time out is hung: end it, so
  // that the next user starts a new one.
  if (timed_out) kill();
  return reply;
}

Result<json> DevToolsBrowser::send_and_wait(std::string_view method, json params, const std::string& session,
                                            milliseconds timeout, bool* timed_out) {
  const auto deadline = Clock::now() + timeout;
  auto pending = std::make_shared<Pending>();
  pending->method = std::string(method);
  pending->session = session;
  auto future = pending->reply.get_future();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (dead_) return Error(std::string(method) + " failed: " + *dead_);
    id = next_id_++;
    pending_[id] = pending;
  }
  json message = {{"id", id}, {"method", std::string(method)}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);

  auto forget = [&] {
    std::lock_guard lock(mutex_);
    return pending_.erase(id) > 0;
  };
  if (Status sent = write_message(text, timeout); !sent) {
    if (forget()) {
      if (timed_out) *timed_out = true;
      return Error(std::string(method) + " failed: " + sent.error().text());
    }
    return future.get();  // the reader (or a shutdown) answered it meanwhile
  }
  if (future.wait_until(deadline) != std::future_status::ready) {
    if (forget()) {
      if (timed_out) *timed_out = true;
      return Error(std::string(method) + " timed out after " + millis_text(timeout));
    }
  }
  return future.get();
}

Status DevToolsBrowser::write_message(const std::string& text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(write_mutex_, std::defer_lock);
  if (!lock.try_lock_until(deadline)) return Error("the browser's pipe stays full");
  if (to_browser_ < 0) return Error("the browser's pipe is closed");
  // The message and its NUL terminator.
  const std::string_view parts[2] = {text, std::string_view("\0", 1)};
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const ssize_t n = ::send(to_browser_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        part.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Error("the browser's pipe stays full");
        pollfd p{to_browser_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        continue;
      }
      return Error("the browser's pipe is closed");
    }
  }
  return {};
}

void DevToolsBrowser::send_detached(std::string_view method, json params, const std::string& session) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (dead_) return;
    id = next_id_++;  // no one waits: its reply is dropped
  }
  json message = {{"id", id}, {"method", std::string(method)}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  (void)write_message(message.dump(-1, ' ', false, json::error_handler_t::replace), command_timeout_);
}

void DevToolsBrowser::reader_loop() {
  std::string buffer;
  std::size_t start = 0;     // where the current message begins
  std::size_t scanned = 0;   // bytes after start already searched for NUL
  bool skipping = false;     // inside a message too large to keep
  std::vector<char> chunk(READ_CHUNK_BYTES);
  while (true) {
    pollfd fds[2] = {{from_browser_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      mark_dead(std::string("reading the browser's pipe failed: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(from_browser_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      mark_dead(n == 0 ? "the browser closed its DevTools pipe"
                       : std::string("reading the browser's pipe failed: ") + std::strerror(errno));
      return;
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    while (true) {
      const std::size_t nul = buffer.find('\0', start + scanned);
      if (nul == std::string::npos) {
        scanned = buffer.size() - start;
        break;
      }
      if (!skipping) dispatch(std::string_view(buffer).substr(start, nul - start));
      skipping = false;
      start = nul + 1;
      scanned = 0;
    }
    if (!skipping && buffer.size() - start > MAX_MESSAGE_BYTES) {
      // Fail the command the message answers, then drop the rest of it.
      if (auto id = devtools_detail::leading_message_id(std::string_view(buffer).substr(start, 64))) {
        std::shared_ptr<Pending> p;
        {
          std::lock_guard lock(mutex_);
          if (auto it = pending_.find(*id); it != pending_.end()) {
            p = it->second;
            pending_.erase(it);
          }
        }
        if (p) p->reply.set_value(Error(p->method + " failed: its reply exceeds " + std::to_string(MAX_MESSAGE_BYTES) + " bytes"));
      }
      skipping = true;
    }
    if (skipping) {
      start = buffer.size();
      scanned = 0;
    }
    if (start > 0) {
      buffer.erase(0, start);
      start = 0;
    }
  }
}

void DevToolsBrowser::dispatch(std::string_view message) {
  json j = json::parse(message.begin(), message.end(), nullptr, false);
  if (j.is_discarded()) {
    const std::string repaired = devtools_detail::replace_lone_surrogate_escapes(message);
    j = json::parse(repaired.begin(), repaired.end(), nullptr, false);
  }
  if (j.is_discarded() || !j.is_object()) {
    // Unreadable: fail the command it answers, if that can be told.
    if (auto id = devtools_detail::leading_message_id(message.substr(0, 64))) {
      j = json{{"id", *id}, {"error", {{"message", "unreadable reply from the browser"}}}};
    } else {
      return;
    }
  }

  if (auto id = j.find("id"); id != j.end() && id->is_number_unsigned()) {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) return;  // timed out meanwhile, or sent detached
      p = it->second;
      pending_.erase(it);
    }
    if (auto err = j.find("error"); err != j.end()) {
      std::string text = p->method + " failed";
      if (err->is_object() && err->contains("message") && (*err)["message"].is_string()) {
        text += ": " + (*err)["message"].get<std::string>();
      }
      p->reply.set_value(Error(text));
    } else if (auto result = j.find("result"); result != j.end() && result->is_object()) {
      p->reply.set_value(std::move(*result));
    } else {
      p->reply.set_value(json::object());
    }
    return;
  }

  auto method = j.find("method");
  if (method == j.end() || !method->is_string()) return;
  DevToolsEvent event{method->get<std::string>(), j.contains("params") ? std::move(j["params"]) : json::object()};
  std::string session;
  if (auto s = j.find("sessionId"); s != j.end() && s->is_string()) session = s->get<std::string>();

  // A dialog blocks the page until it is answered.
  if (event.method == "Page.javascriptDialogOpening" && !session.empty()) {
    json answer = {{"accept", true}};
    if (event.params.contains("defaultPrompt") && event.params["defaultPrompt"].is_string()) {
      answer["promptText"] = event.params["defaultPrompt"];
    }
    send_detached("Page.handleJavaScriptDialog", std::move(answer), session);
  }

  // A page that crashed or was detached will answer nothing more.
  std::string gone_session;
  std::string gone_reason;
  if (event.method == "Target.detachedFromTarget" && event.params.contains("sessionId") &&
      event.params["sessionId"].is_string()) {
    gone_session = event.params["sessionId"].get<std::string>();
    gone_reason = "the page was detached";
  } else if (!session.empty() && event.method == "Inspector.targetCrashed") {
    gone_session = session;
    gone_reason = "the page crashed";
  } else if (!session.empty() && event.method == "Inspector.detached") {
    gone_session = session;
    gone_reason = "the page was detached";
  }
  if (!gone_session.empty()) {
    std::vector<std::shared_ptr<Pending>> failed;
    std::shared_ptr<Mailbox> box;
    {
      std::lock_guard lock(mutex_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second->session == gone_session) {
          failed.push_back(it->second);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      if (auto it = mailboxes_.find(gone_session); it != mailboxes_.end()) box = it->second;
    }
    for (auto& p : failed) p->reply.set_value(Error(p->method + " failed: " + gone_reason));
    if (box) {
      {
        std::lock_guard lock(box->mutex);
        if (!box->closed) box->closed = gone_reason;
      }
      box->cv.notify_all();
    }
    return;
  }

  if (session.empty()) return;
  std::shared_ptr<Mailbox> box;
  {
    std::lock_guard lock(mutex_);
    if (auto it = mailboxes_.find(session); it != mailboxes_.end()) box = it->second;
  }
  if (!box) return;
  {
    std::lock_guard lock(box->mutex);
    if (box->events.size() >= DevToolsSession::MAX_BUFFERED_EVENTS) box->events.pop_front();
    box->events.push_back(std::move(event));
  }
  box->cv.notify_all();
}

void DevToolsBrowser::mark_dead(const std::string& reason) {
  std::map<std::uint64_t, std::shared_ptr<Pending>> failed;
  std::map<std::string, std::shared_ptr<Mailbox>> boxes;
  {
    std::lock_guard lock(mutex_);
    if (!dead_) dead_ = reason;
    failed.swap(pending_);
    boxes = mailboxes_;
  }
  for (auto& [id, p] : failed) p->reply.set_value(Error(p->method + " failed: " + reason));
  for (auto& [id, box] : boxes) {
    {
      std::lock_guard lock(box->mutex);
      if (!box->closed) box->closed = reason;
    }
    box->cv.notify_all();
  }
}

std::shared_ptr<DevToolsBrowser::Mailbox> DevToolsBrowser::open_mailbox(const std::string& session) {
  auto box = std::make_shared<Mailbox>();
  std::lock_guard lock(mutex_);
  if (dead_) box->closed = *dead_;
  mailboxes_[session] = box;
  return box;
}

void DevToolsBrowser::close_mailbox(const std::string& session) {
  std::lock_guard lock(mutex_);
  mailboxes_.erase(session);
}

void DevToolsBrowser::kill() {
  std::lock_guard lock(close_mutex_);
  // Only while the process is not reaped: its id then still names it (or
  // its zombie), never a process that reused the number.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  mark_dead("the browser was killed");
}

void DevToolsBrowser::close() {
  // Ask politely first, while the browser still answers.
  bool first = false;
  {
    std::lock_guard lock(close_mutex_);
    first = !closed_;
    closed_ = true;
  }
  if (!first) return;
  if (pid_ > 0 && alive()) (void)send_and_wait("Browser.close", json::object(), "", CLOSE_GRACE);
  reap_and_clean();
}

void DevToolsBrowser::reap_and_clean() {
  {
    std::lock_guard lock(close_mutex_);
    if (pid_ > 0) {
      // Give the browser a moment to end by itself, without reaping it, so
      // that its process group stays valid for the kill below.
      const auto deadline = Clock::now() + CLOSE_GRACE;
      while (Clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid != 0) break;
        std::this_thread::sleep_for(milliseconds(10));
      }
      // Helpers the browser left behind share its process group.
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      // Killed helpers take a moment to end; wait until the group is gone,
      // so that nothing of the browser runs once close() has returned.
      const auto group_deadline = Clock::now() + GROUP_EXIT_WAIT;
      while (::kill(-pid_, 0) == 0 && Clock::now() < group_deadline) std::this_thread::sleep_for(milliseconds(5));
      pid_ = -1;
    }
  }
  mark_dead("the browser was closed");
  if (reader_.joinable()) {
    const char byte = 0;
    while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
    }
    reader_.join();
  }
  {
    // No command is being written while its descriptor goes.
    std::lock_guard lock(write_mutex_);
    close_fd(to_browser_);
  }
  close_fd(from_browser_);
  close_fd(wake_read_);
  close_fd(wake_write_);
  if (!profile_dir_.empty()) {
    remove_profile_folder(profile_dir_);
    profile_dir_.clear();
  }
  BrowserRegistry& registry = browser_registry();
  std::lock_guard lock(registry.mutex);
  registry.live.erase(this);
}

void end_all_browsers() {
  BrowserRegistry& registry = browser_registry();
  // Held to the end: no browser starts, and none is forgotten, meanwhile.
  std::lock_guard lock(registry.mutex);
  registry.ended = true;
  for (const auto& [owner, browser] : registry.live) {
    if (browser.pid > 0) ::kill(-browser.pid, SIGKILL);
  }
  // Until each group is gone: a browser its owner has not reaped yet is
  // reaped here (its zombie would keep the group alive), and the helpers
  // of its group end with it.
  const auto deadline = Clock::now() + GROUP_EXIT_WAIT;
  for (const auto& [owner, browser] : registry.live) {
    if (browser.pid <= 0) continue;
    while (Clock::now() < deadline) {
      ::waitpid(browser.pid, nullptr, WNOHANG);
      if (::kill(-browser.pid, 0) != 0) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  for (const auto& [owner, browser] : registry.live) remove_profile_folder(browser.profile_dir);
}

// ---- sessions ----

Result<std::unique_ptr<DevToolsSession>> DevToolsSession::attach(std::shared_ptr<DevToolsBrowser> browser,
                                                                 const std::string& target_id) {
  auto reply = browser->command("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
  if (!reply) return reply.take_error();
  auto id = reply->find("sessionId");
  if (id == reply->end() || !id->is_string()) return Error("Target.attachToTarget gave no session id");
  std::unique_ptr<DevToolsSession> session(new DevToolsSession());
  session->id_ = id->get<std::string>();
  session->target_id_ = target_id;
  session->mailbox_ = browser->open_mailbox(session->id_);
  session->browser_ = std::move(browser);
  return session;
}

DevToolsSession::~DevToolsSession() {
  if (browser_) browser_->close_mailbox(id_);
}

Result<json> DevToolsSession::command(std::string_view method, json params, std::optional<milliseconds> timeout) {
  return browser_->send_and_wait(method, std::move(params), id_, timeout.value_or(browser_->command_timeout()));
}

Result<DevToolsEvent> DevToolsSession::wait_for_event(const std::function<bool(const DevToolsEvent&)>& match,
                                                      milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mailbox_->mutex);
  while (true) {
    auto& events = mailbox_->events;
    for (auto it = events.begin(); it != events.end(); ++it) {
      if (!match(*it)) continue;
      DevToolsEvent found = std::move(*it);
      events.erase(events.begin(), std::next(it));
      return found;
    }
    if (mailbox_->closed) return Error(*mailbox_->closed);
    if (mailbox_->cv.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      return Error("timed out after " + millis_text(timeout));
    }
  }
}

void DevToolsSession::clear_events() {
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->events.clear();
}

}  // namespace quenlow::seo_analyzer::platform
