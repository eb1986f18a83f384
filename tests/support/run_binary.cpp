#include "support/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quenlow::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quenlow-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

RunResult run_quenlow(const std::vector<std::string>& args, const RunOptions& options) {
  return run_program(QUENLOW_BINARY, args, options);
}

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct BackgroundRun::Impl {
  TempDir io;
  // Without a working folder of its own the child runs in a scratch folder,
  // so reports named from the start URL never land in the build tree.
  TempDir scratch;
  pid_t pid = -1;
  int timeout_seconds = 0;
  bool reaped = false;
};

BackgroundRun::BackgroundRun(const std::string& path, const std::vector<std::string>& args, const RunOptions& options)
    : impl_(std::make_unique<Impl>()) {
  const std::string cwd = options.working_dir.value_or(impl_->scratch.path());
  const std::string in_path = impl_->io.file("stdin"), out_path = impl_->io.file("stdout"),
                    err_path = impl_->io.file("stderr");
  write_file(in_path, options.stdin_text);
  impl_->timeout_seconds = options.timeout_seconds;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = options.env.count(name) > 0;
    for (const auto& u : options.unset_env) drop = drop || u == name;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);

  // A piped text is written whole and the writing end closed before the
  // child starts: the child sees a pipe that ends, and a child that never
  // reads cannot block the test.
  int pipe_in = -1;
  if (options.stdin_is_pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    if (::fcntl(fds[1], F_GETPIPE_SZ) < static_cast<int>(options.stdin_text.size()) ||
        ::write(fds[1], options.stdin_text.data(), options.stdin_text.size()) !=
            static_cast<ssize_t>(options.stdin_text.size())) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw std::runtime_error("stdin text does not fit into a pipe");
    }
    ::close(fds[1]);
    pipe_in = fds[0];
  }

  // Everything the child needs is built before the fork: the test process
  // runs other threads (loopback servers), and one of them may hold the
  // allocator's lock at the moment of the fork, so a child that allocates
  // before execve can wait on it forever.
  std::string bin = path;
  std::vector<std::string> arg_strings = args;
  std::vector<char*> argv;
  argv.push_back(bin.data());
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = pipe_in >= 0 ? pipe_in : ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(bin.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // also here: the child may not have run yet
  if (pipe_in >= 0) ::close(pipe_in);
  if (pid < 0) throw std::runtime_error("fork failed");
  impl_->pid = pid;
}

BackgroundRun::~BackgroundRun() {
  if (!impl_->reaped) {
    ::kill(-impl_->pid, SIGKILL);
    ::waitpid(impl_->pid, nullptr, 0);
  }
}

void BackgroundRun::signal(int signal_number) const {
  if (!impl_->reaped) ::kill(impl_->pid, signal_number);
}

RunResult BackgroundRun::wait() {
  RunResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(impl_->timeout_seconds);
  while (true) {
    pid_t done = ::waitpid(impl_->pid, &status, WNOHANG);
    if (done == impl_->pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-impl_->pid, SIGKILL);
      ::waitpid(impl_->pid, &status, 0);
      r.exit_code = -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  impl_->reaped = true;
  if (r.exit_code != -2) r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(impl_->io.file("stdout"));
  r.err = read_file(impl_->io.file("stderr"));
  return r;
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& options) {
  return BackgroundRun(path, args, options).wait();
}

std::unique_ptr<BackgroundRun> start_quenlow(const std::vector<std::string>& args, const RunOptions& options) {
  return std::make_unique<BackgroundRun>(QUENLOW_BINARY, args, options);
}

}  // namespace quenlow::testing
