#include "seo_analyzer/utils/platform/line_editor.h"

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

}  // namespace

Result<std::string> read_line(const std::string& prompt) {
  g_prompt = prompt;
  g_interrupted.store(false);

  // Ctrl-C interrupts the read instead of ending the process.
  struct sigaction sa {}, old {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the pending read returns
  sigaction(SIGINT, &sa, &old);

  EditLine* el = el_init("quenlow", stdin, stdout, stderr);
  if (!el) {
    sigaction(SIGINT, &old, nullptr);
    return Error::from_errno();
  }
  el_set(el, EL_PROMPT, prompt_fn);
  el_set(el, EL_EDITOR, "emacs");

  // Without a terminal on standard input the editor reads plain lines and
  // shows no prompt; show it here, and end its line after the read since no
  // typed answer is echoed.
  const bool plain_input = ::isatty(::fileno(stdin)) == 0;
  if (plain_input) std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  int count = 0;
  const char* line = el_gets(el, &count);
  if (plain_input && !g_interrupted.load()) std::fputc('\n', stdout);
  std::string text;
  bool got = line != nullptr && count > 0 && !g_interrupted.load();
  if (got) text.assign(line, static_cast<size_t>(count));
  el_end(el);
  sigaction(SIGINT, &old, nullptr);

  if (g_interrupted.load()) {
    std::fputc('\n', stdout);
    return Error::interrupted();
  }
  if (!got) return Error::eof();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace quenlow::seo_analyzer::platform
