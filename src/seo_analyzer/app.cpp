/*
 * Drives one program run. It may reopen itself in a terminal, then parses options, starts logging
 * and localisation, and exports keys, models, prompts and settings to the environment. It then
 * installs an interrupt handler and runs the crawl through run_with_prompts. Interactive runs,
 * those without a start URL, wait for Enter before returning, and a failed run prints its error to
 * stderr and returns 1.
 */
#include "seo_analyzer/app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/keyword_analyzer/worker_control.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/run_driver.h"
#include "seo_analyzer/utils/platform/devtools_client.h"
#include "seo_analyzer/utils/platform/interrupts.h"
#include "seo_analyzer/utils/platform/line_editor.h"
#include "seo_analyzer/utils/platform/terminal.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::app {

namespace {

void print_error_line(const Error& e) {
  // Standard output is flushed first so the error line follows any pending normal output.
  std::fflush(stdout);
  std::string line = "Error: " + e.debug() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

struct Service {
  const char* display;
  const char* key_var;
  const char* model_var;
  const char* prompt_var;
  // These pointers point into the parsed Args, so the table is only valid while those arguments
  // live.
  const std::optional<std::string>* key;
  const std::string* model;
  const std::optional<std::string>* prompt_file;
};

void init_localisation(const std::string& locale) {
  Status st = I18n::init(locale);
  if (!st) {
    std::fprintf(stderr, "[ERROR] Failed to initialize i18n system with locale '%s': %s\n", locale.c_str(),
                 st.error().text().c_str());
    // On failure the run continues in English, and if that also fails it continues anyway. The log
    // line below still names the requested locale.
    Status fb = I18n::init("en");
    if (!fb) {
      std::fprintf(stderr, "[ERROR] Failed to initialize i18n system with fallback locale 'en': %s\n",
                   fb.error().text().c_str());
    } else {
      std::fputs("[INFO] Initialized i18n system with fallback locale 'en'.\n", stderr);
    }
    std::fflush(stderr);
  }
  log::info_with_params("log.init_i18n", {{"locale", locale}});
}

}  // namespace

Result<std::string> read_prompt_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno();
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      int e = errno;
      ::close(fd);
      return Error::os(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // The whole file is read before the check, so one invalid byte anywhere rejects it.
  if (!text::is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
  // The environment cannot carry a NUL character: such a file cannot be passed on.
  if (text.find('\0') != std::string::npos) return Error("file contains a NUL character");
  return text;
}

std::string device_label(const std::string& device) {
  if (device == "gpu") return "GPU (forced)";
  if (device == "cpu") return "CPU (forced)";
  return "auto-detect";
}

void write_environment(const Args& args) {
  const Service services[] = {
      {"Anthropic", "ANTHROPIC_API_KEY", "ANTHROPIC_MODEL", "ANTHROPIC_PROMPT", &args.anthropic_api_key,
       &args.anthropic_model, &args.anthropic_prompt_file},
      {"DeepSeek", "DEEPSEEK_API_KEY", "DEEPSEEK_MODEL", "DEEPSEEK_PROMPT", &args.deepseek_api_key,
       &args.deepseek_model, &args.deepseek_prompt_file},
      {"OpenAI", "OPENAI_API_KEY", "OPENAI_MODEL", "OPENAI_PROMPT", &args.openai_api_key, &args.openai_model,
       &args.openai_prompt_file},
      {"Gemini", "GEMINI_API_KEY", "GEMINI_MODEL", "GEMINI_PROMPT", &args.gemini_api_key, &args.gemini_model,
       &args.gemini_prompt_file},
  };
  for (const auto& s : services) {
    // The key variable is set only when a key was given; the model variable is always set.
    if (*s.key) set_env(s.key_var, **s.key);
    set_env(s.model_var, *s.model);
    std::string prompt;
    if (*s.prompt_file) {
      const std::string& path = **s.prompt_file;
      auto text = read_prompt_file(path);
      if (text) {
        log::info_with_params("log.using_custom_prompt", {{"analyzer", s.display}, {"path", path}});
        prompt = std::move(*text);
      } else {
        log::error_with_params("log.error_reading_prompt_file",
                               {{"analyzer", s.display}, {"path", path}, {"error", text.error().text()}});
        log::info_with_params("log.using_default_prompt", {{"analyzer", s.display}});
      }
    }
    // Always set, so a missing or unreadable prompt file leaves the variable empty rather than
    // unset.
    set_env(s.prompt_var, prompt);
  }
  if (args.html_templates_dir) set_env("HTML_TEMPLATES_DIR", *args.html_templates_dir);
  set_env("MODEL_DEVICE", args.device);
}

int run_main(int argc, char** argv) {
  // Terminal check: where the platform can reopen the program in a
  // terminal window, a run without a terminal on standard output does so.
  if (!platform::stdout_is_terminal() && platform::can_relaunch_in_terminal()) {
    Status st = platform::relaunch_in_terminal();
    if (!st) {
      print_error_line(st.error());
      return 1;
    }
    // The relaunched copy does the work, and this process ends with 0.
    return 0;
  }

  // Options (usage errors, help and version end the process here).
  Args args = Args::parse(argc, argv);

  // Logger.
  if (args.log_file) {
    Status st = logging::init_file(*args.log_file);
    if (!st) {
      print_error_line(st.error());
      return 1;
    }
    log::info_text("Logging to file: " + *args.log_file);
  } else {
    Status st = logging::init_terminal();
    if (!st) {
      print_error_line(st.error());
      return 1;
    }
    log::info_text("Logging to standard output (stdout/stderr)");
  }

  // Localisation.
  init_localisation(args.locale);

  // Environment, before any other thread exists.
  write_environment(args);

  // Start-up lines.
  log::info_with_params("log.using_device", {{"device", device_label(args.device)}});
  log::info_with_params("log.arguments", {{"args", args.debug()}});
  const bool interactive = !args.url_to_begin_crawl.has_value();
  if (interactive) log::info("log.running_interactive");

  // An interrupt ends the run where it stands, with its clean-up done
  // outside the signal handler: the browser is stopped and its profile
  // folder (the crawled site's cookies and cache) removed, and the process
  // ends with 130 (SIGINT) or 143 (SIGTERM), without a success line.
  auto watcher = platform::InterruptWatcher::start([](int signal) {
    log::error_text(std::string("Interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                    ": the crawl is stopped");
    platform::end_all_browsers();
    logging::flush();
    std::fflush(nullptr);
    // _Exit skips destructors and atexit handlers, which is why the logs and stdio are flushed by
    // hand first.
    std::_Exit(platform::interrupt_exit_status(signal));
  });
  // A failed watcher is only logged, and the run proceeds without interrupt handling.
  if (!watcher) log::error_text("Interrupts cannot be handled: " + watcher.error().text());

  // The run.
  Status result = run_with_prompts(args);

  // Interactive runs wait for Enter before the window closes.
  if (interactive) {
    platform::write_prompt_text("\nPress ENTER to exit...\n");
    char buf[256];
    while (true) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Stops at a newline, end of input or a read error; EINTR is retried.
      if (n <= 0 || std::memchr(buf, '\n', static_cast<size_t>(n))) break;
    }
  }

  // Stop the keyword worker if the run started it.
  if (keyword_analyzer::worker_started()) keyword_analyzer::send_shutdown();

  // Logs are flushed before the error line so that it is written last.
  if (!result) {
    logging::flush();
    print_error_line(result.error());
    return 1;
  }
  return 0;
}

}  // namespace quenlow::seo_analyzer::app
