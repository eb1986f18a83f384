// Runs the built quenlow executable as a child process and collects what it
// printed and its exit status.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string stdin_text;                        // fed on standard input (then closed)
  bool stdin_is_pipe = false;                    // through a pipe instead of a file (text under 64 KiB)
  std::map<std::string, std::string> env;        // added to / replacing the environment
  std::vector<std::string> unset_env;            // removed from the environment
  std::optional<std::string> working_dir;        // default: a scratch folder, removed afterwards
  int timeout_seconds = 120;                     // the child is killed after this
};

RunResult run_quenlow(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs any program (its path) the same way. The child leads a process group
// of its own; on time-out that whole group is killed.
RunResult run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});

// A program started in the background as run_program starts it, for a test
// that acts on it while it runs (sends it a signal). wait() collects what it
// printed and its exit status (a status of 128 + n when signal n ended it);
// a program still running when the object goes is killed with its group.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Sends a signal to the program itself (not to its process group).
  void signal(int signal_number) const;
  // Waits until the program ends, at most the options' time-out (then its
  // group is killed and the exit status is -2).
  RunResult wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same for the built quenlow executable.
std::unique_ptr<BackgroundRun> start_quenlow(const std::vector<std::string>& args, const RunOptions& options = {});

// The path of a program found on PATH, or none.
std::optional<std::string> find_program(const std::string& name);

// A fresh temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace quenlow::testing
