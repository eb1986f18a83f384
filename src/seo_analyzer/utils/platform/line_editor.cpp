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

  // Unless both standard input and standard output are terminals, the
  // editor reads plain lines and shows no prompt (output into a pipe, as in
  // `quenlow | tee log`, too): show it here, before the read. Without a
  // terminal on standard input no typed answer is echoed, so the prompt's
  // line is ended after the read.
  const bool terminal_input = ::isatty(::fileno(stdin)) != 0;
  const bool editor_prompts = terminal_input && ::isatty(::fileno(stdout)) != 0;
  if (!editor_prompts) std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  int count = 0;
  const char* line = el_gets(el, &count);
  if (!terminal_input && !g_interrupted.load()) std::fputc('\n', stdout);
  std::string text;
  bool got = line != nullptr && count > 0 && !g_interrupted.load();
  if (got) text.assign(line, static_cast<size_t>(count));
  el_end(el);
  sigaction(SIGINT, &old, nullptr);

  if (g_interrupted.load()) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return Error::interrupted();
  }
  if (!got) return Error::eof();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace quenlow::seo_analyzer::platform
