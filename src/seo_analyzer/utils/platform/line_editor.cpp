#include "seo_analyzer/utils/platform/line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace quenlow::seo_analyzer::platform {

namespace {

std::atomic<bool> g_interrupted{false};
std::string g_prompt;

extern "C" void on_sigint(int) { g_interrupted.store(true); }
extern "C" char* prompt_fn(EditLine*) { return const_cast<char*>(g_prompt.c_str()); }

// The terminal of standard input, opened for writing; null when it has
// none or cannot be opened. Opened by its name rather than as the
// controlling terminal (/dev/tty): the terminal the user types on is the
// one to answer on, and a process may have none under its control.
std::FILE* open_input_terminal() {
  char name[256];
  if (::ttyname_r(STDIN_FILENO, name, sizeof name) != 0) return nullptr;
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* terminal = ::fdopen(fd, "w");
  if (!terminal) ::close(fd);
  return terminal;
}

// Where the prompts go (see write_prompt_text).
std::FILE* prompt_output() {
  static std::FILE* const output = []() -> std::FILE* {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) == 1) return stdout;
    std::FILE* terminal = open_input_terminal();
    return terminal ? terminal : stdout;
  }();
  return output;
}

}  // namespace

void write_prompt_text(std::string_view text) {
  std::fflush(stdout);
  std::FILE* out = prompt_output();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

Result<std::string> read_line(const std::string& prompt) {
  g_prompt = prompt;
  g_interrupted.store(false);

  // Ctrl-C interrupts the read instead of ending the process.
  struct sigaction sa {}, old {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the pending read returns
  sigaction(SIGINT, &sa, &old);

  std::FILE* const out = prompt_output();
  EditLine* el = el_init("quenlow", stdin, out, stderr);
  if (!el) {
    sigaction(SIGINT, &old, nullptr);
    return Error::from_errno();
  }
  el_set(el, EL_PROMPT, prompt_fn);
  el_set(el, EL_EDITOR, "emacs");

  // Unless both standard input and the prompts' output are terminals, the
  // editor reads plain lines and shows no prompt: show it here, before the
  // read. Without a terminal on standard input no typed answer is echoed,
  // so the prompt's line is ended after the read.
  const bool terminal_input = ::isatty(::fileno(stdin)) != 0;
  const bool editor_prompts = terminal_input && ::isatty(::fileno(out)) != 0;
  if (editor_prompts) std::fflush(stdout);
  else write_prompt_text(prompt);
  int count = 0;
  const char* line = el_gets(el, &count);
  if (!terminal_input && !g_interrupted.load()) std::fputc('\n', out);
  std::string text;
  bool got = line != nullptr && count > 0 && !g_interrupted.load();
  if (got) text.assign(line, static_cast<size_t>(count));
  el_end(el);
  sigaction(SIGINT, &old, nullptr);

  if (g_interrupted.load()) {
    std::fputc('\n', out);
    std::fflush(out);
    return Error::interrupted();
  }
  if (!got) return Error::eof();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace quenlow::seo_analyzer::platform
