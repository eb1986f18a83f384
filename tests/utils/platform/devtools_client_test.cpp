/*
 * Covers the DevTools client: repair of lone surrogate escapes and reading a reply's id from text
 * too large to parse, finding the browser through CHROME_PATH then PATH, and launching it. Launch
 * tests run shell scripts that record their arguments and environment or never answer, and check
 * that each failure is reported with a clear text and leaves no quenlow-browser- profile folder
 * and no process naming the test folder. The fixture tests need an installed Chromium: SetUp
 * launches one per test, pages are opened through Target.createTarget and DevToolsSession::attach,
 * and TearDown closes the browser and checks that nothing is left behind.
 */
#include "seo_analyzer/utils/platform/devtools_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer::platform {
namespace {

using nlohmann::json;
using quenlow::testing::entries_starting_with;
using quenlow::testing::processes_with_argument_containing;
using quenlow::testing::read_file;
using quenlow::testing::TempDir;
using quenlow::testing::write_file;
using std::chrono::milliseconds;

// Substring test used for error texts, recorded arguments and environment dumps.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv or unsetenv, since those calls may
  // invalidate the pointer getenv returned. A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Puts back the value seen at construction, or unsets the variable if there was none; nested
  // objects undo their changes in reverse order.
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes a shell script with a shebang line and mode 0755, so that it can be run directly as the
// browser executable.
std::string make_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(DevToolsMessages, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"v":"x\ud800y"})", R"({"v":"x\ufffdy"})"},
      {R"({"v":"\udc00"})", R"({"v":"\ufffd"})"},
      {R"({"v":"\ud83d\ude00"})", R"({"v":"\ud83d\ude00"})"},       // a proper pair stays
      {R"({"v":"\ud83d\u0041"})", R"({"v":"\ufffd\u0041"})"},       // high surrogate, then no low one
      {R"({"v":"\\ud800"})", R"({"v":"\\ud800"})"},                 // an escaped backslash, not an escape
      {R"({"v":"a\"\ud800"})", R"({"v":"a\"\ufffd"})"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
      {R"({"v":"\ud800)", R"({"v":"\ufffd)"},                       // cut short: no crash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devtools_detail::replace_lone_surrogate_escapes(c.in), c.out) << c.in;
  }
  // What Chrome sends for page text with a lone surrogate parses after repair.
  const auto repaired = devtools_detail::replace_lone_surrogate_escapes(R"({"id":3,"result":{"value":"x\ud800y"}})");
  const json j = json::parse(repaired);
  EXPECT_EQ(j["result"]["value"], "x\xEF\xBF\xBDy");
}

// leading_message_id reads the number after a leading "id" without parsing the whole message, so a
// reply cut short still finds its waiter.
TEST(DevToolsMessages, LeadingIdOfAReplyTooLargeToParse) {
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"id":42,"result":{"result":)"), 42u);
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"id":7})"), 7u);
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"method":"Page.loadEventFired"})"), std::nullopt);
  // No digits, digits the text may cut short, and a number too large to fit all give nullopt
  // rather than a wrong id.
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"id":})"), std::nullopt);
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"id":12)"), std::nullopt);  // cut inside the number
  EXPECT_EQ(devtools_detail::leading_message_id(R"({"id":99999999999999999999999,)"), std::nullopt);
}

// CHROME_PATH wins when it is set and not empty; otherwise each PATH folder is searched for the
// known browser names.
TEST(BrowserDiscovery, ChromePathFirstThenTheNamesOnPath) {
  TempDir dir;
  const std::string fake = make_script(dir, "google-chrome", "exit 0\n");
  const std::string second = make_script(dir, "chromium-browser", "exit 0\n");
  // A file that exists but is not executable must be skipped during the PATH search.
  write_file(dir.file("chromium"), "not executable");
  {
    ScopedEnv chrome("CHROME_PATH", nullptr);
    // The relative entry and the empty entry come first, and the search must still find the
    // browser in the temp folder.
    ScopedEnv path("PATH", ("relative/dir::" + dir.path()).c_str());
    // "chromium" is not executable; "chromium-browser" comes before "google-chrome".
    auto found = find_browser_executable();
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, second);
  }
  {
    ScopedEnv chrome("CHROME_PATH", fake.c_str());
    ScopedEnv path("PATH", "");
    EXPECT_EQ(find_browser_executable().value(), fake);
  }
  {
    // A CHROME_PATH that names a file that cannot run is an error naming the variable, not a
    // reason to search PATH.
    ScopedEnv chrome("CHROME_PATH", dir.file("chromium").c_str());
    auto found = find_browser_executable();
    ASSERT_FALSE(found);
    EXPECT_TRUE(contains(found.error().text(), "CHROME_PATH")) << found.error().text();
  }
  {
    // An empty CHROME_PATH counts as unset, so the search falls through to PATH, and folders that
    // do not exist give the not-found message.
    ScopedEnv chrome("CHROME_PATH", "");
    ScopedEnv path("PATH", "/nonexistent-a:/nonexistent-b");
    auto found = find_browser_executable();
    ASSERT_FALSE(found);
    EXPECT_TRUE(contains(found.error().text(), "No Chrome or Chromium browser found")) << found.error().text();
  }
}

// The script prints one argument per line and dumps its environment, then exits 3 without speaking
// on the DevTools pipe, so each launch fails after the browser has started.
TEST(BrowserLaunch, TheBrowserGetsItsFlagsAndNoKeysOrPrompts) {
  TempDir dir;
  // A stand-in that records what it was given and ends without answering.
  const std::string fake = make_script(dir, "browser",
                                       "printf '%s\\n' \"$@\" > \"$RECORD_DIR/args\"\n"
                                       "env > \"$RECORD_DIR/env\"\n"
                                       "exit 3\n");
  ScopedEnv record("RECORD_DIR", dir.path().c_str());
  // Variables holding keys or prompts must not reach the browser's environment, while an unrelated
  // one is passed on.
  ScopedEnv key("OPENAI_API_KEY", "sk-secret");
  ScopedEnv prompt("GEMINI_PROMPT", "secret prompt");
  ScopedEnv kept("QUENLOW_KEPT", "yes");

  // Each pass launches once with the sandbox and once without, and the recorded files are
  // overwritten by the next run.
  for (bool sandbox : {true, false}) {
    BrowserLaunchOptions options;
    options.executable = fake;
    options.sandbox = sandbox;
    options.profile_parent = dir.path();
    auto browser = DevToolsBrowser::launch(options);
    ASSERT_FALSE(browser);
    EXPECT_TRUE(contains(browser.error().text(), "did not start")) << browser.error().text();

    const std::string args = read_file(dir.file("args"));
    // Each flag carries its newline so it matches a whole recorded argument, not part of a longer
    // one.
    for (const char* flag : {"--headless\n", "--disable-gpu\n", "--no-first-run\n",
                             "--disable-background-networking\n", "--disable-component-update\n",
                             "--disable-sync\n", "--remote-debugging-pipe\n"}) {
      EXPECT_TRUE(contains(args, flag)) << flag;
    }
    // The profile folder is made under profile_parent with the quenlow-browser- prefix.
    EXPECT_TRUE(contains(args, "--user-data-dir=" + dir.path() + "/quenlow-browser-")) << args;
    EXPECT_EQ(contains(args, "--no-sandbox"), !sandbox) << args;

    const std::string env = read_file(dir.file("env"));
    EXPECT_FALSE(contains(env, "sk-secret"));
    EXPECT_FALSE(contains(env, "secret prompt"));
    EXPECT_TRUE(contains(env, "QUENLOW_KEPT=yes"));
    // The failed start leaves no profile folder.
    EXPECT_TRUE(entries_starting_with(dir.path(), "quenlow-browser-").empty());
  }
}

// The script writes 200 lines to stderr before the failure line, so the error must hold only the
// last lines, joined by " | ".
TEST(BrowserLaunch, AFailedStartShowsWhatTheBrowserWrote) {
  TempDir dir;
  std::string noise;
  for (int i = 0; i < 200; ++i) noise += "echo 'noise line " + std::to_string(i) + "' >&2\n";
  const std::string fake = make_script(dir, "browser", noise + "echo 'Failed to move to new namespace' >&2\nexit 1\n");
  BrowserLaunchOptions options;
  options.executable = fake;
  options.profile_parent = dir.path();
  auto browser = DevToolsBrowser::launch(options);
  ASSERT_FALSE(browser);
  const std::string& text = browser.error().text();
  EXPECT_TRUE(contains(text, "did not start: ")) << text;
  EXPECT_TRUE(text.ends_with("noise line 199 | Failed to move to new namespace")) << text;
  EXPECT_FALSE(contains(text, "noise line 1 ")) << "only the last lines";
  EXPECT_TRUE(entries_starting_with(dir.path(), "quenlow-browser-").empty());
}

// The script starts the helper in the background and waits, so it never answers; after the 300 ms
// timeout the launch must end both the script and the helper.
TEST(BrowserLaunch, ABrowserThatNeverAnswersIsEndedWithItsHelpers) {
  TempDir dir;
  // A copy of sleep under the test's folder, so that its command line names it.
  std::filesystem::copy_file("/bin/sleep", dir.file("helper"));
  const std::string fake = make_script(dir, "browser", "\"$(dirname \"$0\")/helper\" 60 &\nwait\n");
  BrowserLaunchOptions options;
  options.executable = fake;
  options.profile_parent = dir.path();
  options.command_timeout = milliseconds(300);
  auto browser = DevToolsBrowser::launch(options);
  ASSERT_FALSE(browser);
  EXPECT_TRUE(contains(browser.error().text(), "timed out")) << browser.error().text();
  // Both the script and the helper name the test folder in their arguments, so an empty result
  // means neither still runs.
  EXPECT_TRUE(processes_with_argument_containing(dir.path()).empty());
  EXPECT_TRUE(entries_starting_with(dir.path(), "quenlow-browser-").empty());
}

// The executable does not exist, so starting the process fails before any pipe traffic.
TEST(BrowserLaunch, AnExecutableThatCannotRunFailsClearly) {
  TempDir dir;
  BrowserLaunchOptions options;
  options.executable = dir.file("missing-browser");
  options.profile_parent = dir.path();
  auto browser = DevToolsBrowser::launch(options);
  ASSERT_FALSE(browser);
  EXPECT_TRUE(contains(browser.error().text(), "Failed to start the browser")) << browser.error().text();
  EXPECT_TRUE(entries_starting_with(dir.path(), "quenlow-browser-").empty());
}

// ---- with a real browser ----

class DevToolsBrowserTest : public ::testing::Test {
 protected:
  // Skips when no browser is found; otherwise every test starts with a running browser whose
  // profile lives under dir_.
  void SetUp() override {
    if (!find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
    BrowserLaunchOptions options;
    options.profile_parent = dir_.path();
    auto launched = DevToolsBrowser::launch(options);
    ASSERT_TRUE(launched) << launched.error().text();
    browser_ = std::move(*launched);
  }
  // close ends the browser before the pointer is dropped, so the checks below see no browser
  // process and no profile folder.
  void TearDown() override {
    if (browser_) browser_->close();
    browser_.reset();
    EXPECT_TRUE(processes_with_argument_containing(dir_.path()).empty());
    EXPECT_TRUE(entries_starting_with(dir_.path(), "quenlow-browser-").empty());
  }

  // The EXPECT macros are used because gtest's ASSERT macros need a function that returns void.
  std::unique_ptr<DevToolsSession> open_page(const std::string& url = "about:blank") {
    auto target = browser_->command("Target.createTarget", {{"url", url}});
    EXPECT_TRUE(target) << target.error().text();
    auto session = DevToolsSession::attach(browser_, (*target)["targetId"].get<std::string>());
    EXPECT_TRUE(session) << session.error().text();
    return std::move(*session);
  }

  TempDir dir_;
  std::shared_ptr<DevToolsBrowser> browser_;
};

// Exactly one profile folder exists while the browser runs, and it is removed at TearDown.
TEST_F(DevToolsBrowserTest, RunsInItsProfileAndAnswersConcurrentCommands) {
  EXPECT_FALSE(processes_with_argument_containing(dir_.path()).empty());
  EXPECT_EQ(entries_starting_with(dir_.path(), "quenlow-browser-").size(), 1u);
  auto page = open_page();
  // Many threads at once: each gets the reply to its own command.
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 16; ++i) {
    // Each thread evaluates i * 2; the reply's value as JSON text, such as "14" for i = 7, must
    // match its own command, which shows that replies are matched by id.
    answers.push_back(std::async(std::launch::async, [&page, i] {
      auto r = page->command("Runtime.evaluate", {{"expression", std::to_string(i) + " * 2"}, {"returnByValue", true}});
      return r ? (*r)["result"]["value"].dump() : r.error().text();
    }));
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i].get(), std::to_string(i * 2));
  // An unknown method returns an error naming it, and the browser keeps running.
  auto unknown = browser_->command("No.such.method");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(contains(unknown.error().text(), "No.such.method failed")) << unknown.error().text();
  EXPECT_TRUE(browser_->alive());
}

TEST_F(DevToolsBrowserTest, APageThatDoesNotAnswerLeavesTheBrowserRunning) {
  auto page = open_page();
  // The script never returns, so the command gives up after 300 ms while the browser itself still
  // answers other commands.
  auto hung = page->command("Runtime.evaluate", {{"expression", "for (;;) {}"}}, milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_TRUE(contains(hung.error().text(), "timed out")) << hung.error().text();
  EXPECT_TRUE(browser_->alive());
  auto targets = browser_->command("Target.getTargets");
  EXPECT_TRUE(targets) << targets.error().text();
}

TEST_F(DevToolsBrowserTest, ACrashedPageEndsTheWaitsOnIt) {
  auto page = open_page();
  // Inspector.enable lets the crash be reported to the session; the reply to Page.crash may never
  // come, so its result is ignored.
  ASSERT_TRUE(page->command("Inspector.enable"));
  (void)page->command("Page.crash", json::object(), milliseconds(2000));
  // The wait ends with a "crashed" error rather than running to DEVTOOLS_COMMAND_TIMEOUT.
  auto event = page->wait_for_event([](const DevToolsEvent& e) { return e.method == "Page.loadEventFired"; },
                                    DEVTOOLS_COMMAND_TIMEOUT);
  ASSERT_FALSE(event);
  EXPECT_TRUE(contains(event.error().text(), "crashed")) << event.error().text();
  EXPECT_TRUE(browser_->alive());
}

TEST_F(DevToolsBrowserTest, ABrowserThatDiesFailsWhatWaitsForIt) {
  auto page = open_page();
  // A command on a promise that never settles and a wait for an event that never matches are both
  // in flight when the browser is killed.
  auto waiting = std::async(std::launch::async, [&page] {
    return page->command("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}});
  });
  auto event = std::async(std::launch::async, [&page] {
    return page->wait_for_event([](const DevToolsEvent&) { return false; }, DEVTOOLS_COMMAND_TIMEOUT);
  });
  // As a crash would: the browser's main process ends without a word.
  ASSERT_EQ(::kill(browser_->pid(), SIGKILL), 0);
  auto reply = waiting.get();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(contains(reply.error().text(), "closed its DevTools pipe")) << reply.error().text();
  auto ev = event.get();
  ASSERT_FALSE(ev);
  EXPECT_TRUE(contains(ev.error().text(), "closed its DevTools pipe")) << ev.error().text();
  // After the pipe closes the browser reports not alive, and later commands fail at once.
  EXPECT_FALSE(browser_->alive());
  auto later = browser_->command("Browser.getVersion");
  EXPECT_FALSE(later);
  page.reset();
  // TearDown checks that its helpers and its profile folder are gone.
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
