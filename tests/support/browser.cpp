/*
 * Finds a Chromium executable on PATH and loads one local file in it headless, returning the exit
 * code, the DOM printed on stdout and the console lines picked out of stderr.
 */
#include "support/browser.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/run_binary.h"

namespace quenlow::testing {

std::optional<std::string> chromium_path() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (auto path = find_program(name)) return path;
  }
  return std::nullopt;
}

BrowserLoad open_in_chromium(const std::string& browser, const std::string& file) {
  TempDir profile;
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--user-data-dir=" + profile.path(),
                                   "--enable-logging=stderr", "--v=0", "--dump-dom",
                                   "file://" + std::filesystem::absolute(file).string()};
  // As root the sandbox is turned off; the flag goes at the front so the file URL stays the last
  // argument.
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  RunOptions options;
  options.timeout_seconds = 90;
  const RunResult r = run_program(browser, args, options);
  BrowserLoad load;
  load.exit_code = r.exit_code;
  load.dom = r.out;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    // Only stderr lines carrying the :CONSOLE marker count as page console output; other log lines
    // are dropped.
    if (line.find(":CONSOLE") != std::string::npos) load.console.push_back(line);
  }
  return load;
}

}  // namespace quenlow::testing
