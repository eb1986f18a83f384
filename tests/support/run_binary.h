// Runs the built quenlow executable as a child process and collects what it
// printed and its exit status.
#pragma once

#include <map>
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
