// Start-up and shut-down, observed on the real executable.
#include "seo_analyzer/app.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "support/run_binary.h"

namespace qs = quenlow::seo_analyzer;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

namespace {
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }
}  // namespace

TEST(Startup, HelpVersionAndUsageErrorStatuses) {
  auto help = run_quenlow({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(contains(help.out, "Usage:"));
  auto version = run_quenlow({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "quenlow 25.8.21\n");
  // XML is not an accepted output type. The run exits with status 2, and standard error lists the
  // accepted values.
  auto bad = run_quenlow({"--output-type", "XML"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(bad.out.empty()) << "nothing is logged before the options parse";
  EXPECT_TRUE(contains(bad.err, "possible values"));
}

TEST(Startup, InteractiveRunAbortedAtThePrompt) {
  // No start URL: interactive mode; end of input at the URL prompt aborts the run.
  auto r = run_quenlow({});
  EXPECT_TRUE(contains(r.out, "Running in interactive mode. Ctrl+C to quit\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nPress ENTER to exit...\n"));
  // An aborted prompt counts as an error: status 1 and an "Error: " line on standard error, after
  // the exit prompt was printed.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "Error: "));
}

TEST(Startup, UnknownLocaleFallsBackToEnglish) {
  // A start URL makes the run non-interactive, and --max-pages 0 limits it to zero pages.
  auto r = run_quenlow({"--url-to-begin-crawl", "http://127.0.0.1:9/", "--locale", "fr", "--max-pages", "0"});
  // The locale failure and the English fallback go to standard error, while the start-up lines
  // checked below go to standard output.
  EXPECT_TRUE(contains(r.err,
                       "[ERROR] Failed to initialize i18n system with locale 'fr': Default locale 'fr' is not "
                       "available in built-in translations\n[INFO] Initialized i18n system with fallback locale "
                       "'en'.\n"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Logging to standard output (stdout/stderr)\n"));
  EXPECT_TRUE(contains(r.out, "Initializing i18n system with locale: fr\n"));
  EXPECT_TRUE(contains(r.out, "Using device for model inference: auto-detect\n"));
  EXPECT_FALSE(contains(r.out, "Running in interactive mode"));
}

TEST(Startup, ArgumentsLineNeverShowsKeys) {
  // The key text must appear nowhere on either stream; the arguments line shows it masked as ***.
  auto r = run_quenlow({"--url-to-begin-crawl", "http://127.0.0.1:9/", "--gemini-api-key", "AIza-secret-1",
                        "--device", "cpu", "--max-pages", "0"});
  EXPECT_FALSE(contains(r.out + r.err, "AIza-secret-1"));
  EXPECT_TRUE(contains(r.out, "gemini_api_key: Some(\"***\")"));
  EXPECT_TRUE(contains(r.out, "Using device for model inference: CPU (forced)\n"));
}

TEST(Startup, LogFileReceivesEverything) {
  TempDir dir;
  const std::string log = dir.file("run.log");
  auto r = run_quenlow({"--url-to-begin-crawl", "http://127.0.0.1:9/", "--log-file", log, "--max-pages", "0"});
  const std::string text = quenlow::testing::read_file(log);
  // With --log-file the start-up lines, including the arguments line, go to the file and not to
  // standard output.
  EXPECT_TRUE(contains(text, "Logging to file: " + log + "\n"));
  EXPECT_TRUE(contains(text, "Arguments: Args { "));
  EXPECT_FALSE(contains(r.out, "Arguments:"));
}

TEST(Startup, LogFileInMissingFolderFailsWithStatusOne) {
  TempDir dir;
  const std::string log = dir.file("missing/run.log");
  // The log folder does not exist and is not created. The run stops with status 1, and the
  // operating system's not-found error is the only text on standard error.
  auto r = run_quenlow({"--url-to-begin-crawl", "http://127.0.0.1:9/", "--log-file", log});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// A process may be allowed fewer cores than the machine has (taskset, a
// container's CPU set): the program's own libraries must not write to
// standard error about it.
TEST(Startup, NothingElseOnStandardErrorWhenAllowedOneCore) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Stops at the first CPU the test process may use, so the new set holds exactly one.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);  // this thread, inherited by the child
  TempDir dir;
  auto r = run_quenlow({"--url-to-begin-crawl", "http://127.0.0.1:9/", "--log-file", dir.file("missing/run.log")});
  // Puts the original mask back before the expectations below, so later tests run with all cores.
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(r.exit_code, 1);
  // This is the same exact standard-error text as in the test above; any extra library message
  // would break the equality.
  EXPECT_EQ(r.err, "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // Clears the variables the tests inspect, starts the translations in English and captures log
  // messages in lines, so each test sees only its own output.
  void SetUp() override {
    for (const char* v : {"ANTHROPIC_API_KEY", "ANTHROPIC_MODEL", "ANTHROPIC_PROMPT", "DEEPSEEK_API_KEY",
                          "OPENAI_API_KEY", "GEMINI_API_KEY", "GEMINI_PROMPT", "HTML_TEMPLATES_DIR", "MODEL_DEVICE"})
      ::unsetenv(v);
    ASSERT_TRUE(qs::I18n::init("en"));
    qs::logging::set_sink_for_testing([this](qs::logging::Level, std::string_view m) { lines.emplace_back(m); });
  }
  void TearDown() override { qs::logging::reset_for_testing(); }
  // Returns <unset> for a missing variable, so a variable that is unset and one that is set but
  // empty compare differently.
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
  }
  std::vector<std::string> lines;
};

TEST_F(EnvironmentTest, WritesEveryServiceWhateverTheSwitches) {
  TempDir dir;
  quenlow::testing::write_file(dir.file("p.txt"), "Review {url} in {lang}\n");
  ::setenv("OPENAI_API_KEY", "from-shell", 1);
  qs::Args a;
  a.anthropic_api_key = "ak";  // review switched off, key written all the same
  a.gemini_prompt_file = dir.file("p.txt");
  a.anthropic_prompt_file = dir.file("missing.txt");
  a.device = "GPU";
  qs::app::write_environment(a);
  EXPECT_EQ(env("ANTHROPIC_API_KEY"), "ak");
  EXPECT_EQ(env("ANTHROPIC_MODEL"), "claude-3-haiku-20240307");
  // The missing Anthropic prompt file still sets ANTHROPIC_PROMPT, with an empty value, and the
  // log reports the default prompt.
  EXPECT_EQ(env("ANTHROPIC_PROMPT"), "");
  // There is no DeepSeek key in Args or in the environment, so the variable stays unset.
  EXPECT_EQ(env("DEEPSEEK_API_KEY"), "<unset>");
  EXPECT_EQ(env("OPENAI_API_KEY"), "from-shell");
  EXPECT_EQ(env("GEMINI_PROMPT"), "Review {url} in {lang}\n");
  EXPECT_EQ(env("HTML_TEMPLATES_DIR"), "<unset>");
  // The device text is written as given, keeping its case.
  EXPECT_EQ(env("MODEL_DEVICE"), "GPU");
  // Exactly three log lines, in service order: the Anthropic file error and its fallback, then the
  // Gemini custom prompt.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Error reading custom prompt file for Anthropic at " + dir.file("missing.txt") +
                          ": No such file or directory. Falling back to default.");
  EXPECT_EQ(lines[1], "Using default prompt for Anthropic");
  EXPECT_EQ(lines[2], "Using custom prompt for Gemini from file: " + dir.file("p.txt"));
}

TEST(Startup, DeviceLabels) {
  // Only lower-case gpu and cpu force a device. Any other text, including upper-case GPU, reads as
  // auto-detect.
  EXPECT_EQ(qs::app::device_label("gpu"), "GPU (forced)");
  EXPECT_EQ(qs::app::device_label("cpu"), "CPU (forced)");
  EXPECT_EQ(qs::app::device_label("GPU"), "auto-detect");
  EXPECT_EQ(qs::app::device_label("auto"), "auto-detect");
}

TEST(Startup, PromptFilesThatCannotPassThroughTheEnvironment) {
  TempDir dir;
  // A byte that is not valid UTF-8 and an embedded NUL cannot be stored in an environment
  // variable, and a folder cannot be read as a file. read_prompt_file gives an empty result for
  // each.
  quenlow::testing::write_file(dir.file("bad.txt"), std::string("a\xff", 2));
  quenlow::testing::write_file(dir.file("nul.txt"), std::string("a\0b", 3));
  EXPECT_FALSE(qs::app::read_prompt_file(dir.file("bad.txt")));
  EXPECT_FALSE(qs::app::read_prompt_file(dir.file("nul.txt")));
  EXPECT_FALSE(qs::app::read_prompt_file(dir.path()));  // a folder
}
