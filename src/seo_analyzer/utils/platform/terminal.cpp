/*
 * Checks whether standard output is a terminal and, on macOS, reopens the executable in a Terminal
 * window. There the running executable's canonical path is shell-quoted and escaped into an
 * AppleScript, and osascript runs that script while this process waits for osascript to exit.
 * Other platforms refuse the relaunch with an error.
 */
#include "seo_analyzer/utils/platform/terminal.h"

#include <unistd.h>

#include <filesystem>

#include "seo_analyzer/utils/text/utf8.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace quenlow::seo_analyzer::platform {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Closes the quote, adds an escaped quote and reopens it, so "it's" becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string build_relaunch_script(std::string_view executable_path) {
  const std::string command =
      shell_quote(text::to_valid_utf8(executable_path)) +
      " ; echo -e '\\nExecution finished. Press Enter to close.' ; read";
  std::string escaped;
  for (char c : command) {
    // The command goes inside an AppleScript string literal, so each backslash and double quote in
    // it gets a backslash.
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return "tell application \"Terminal\" to activate\n"
         "tell application \"Terminal\" to do script \"" + escaped + "\"";
}

#if defined(__APPLE__)
bool can_relaunch_in_terminal() { return true; }

Status relaunch_in_terminal() {
  char buf[4096];
  uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) != 0) return Error::os(ENAMETOOLONG);
  std::error_code ec;
  auto path = std::filesystem::canonical(buf, ec);
  if (ec) return Error::from_error_code(ec);
  const std::string script = build_relaunch_script(path.string());
  const char* argv[] = {"osascript", "-e", script.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "osascript", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return Error::os(rc);
  int status;
  // Repeats waitpid only when a signal interrupted it, so osascript is reaped before returning.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}
#else
bool can_relaunch_in_terminal() { return false; }

Status relaunch_in_terminal() {
  return Error("reopening in a terminal window is not supported on this platform");
}
#endif

}  // namespace quenlow::seo_analyzer::platform
