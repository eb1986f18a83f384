// Opens a local HTML file in headless Chromium (the Debian package), from its
// command line: the document after load and what the page wrote to its
// console (script errors, blocked loads, security-policy violations).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenlow::testing {

struct BrowserLoad {
  int exit_code = -1;
  std::string dom;                   // the serialised document after load
  std::vector<std::string> console;  // one line per console message
};

// The Chromium executable on PATH, or none.
std::optional<std::string> chromium_path();

// Loads the file with a fresh profile folder (removed afterwards); the
// browser keeps its sandbox unless the tests run as root.
BrowserLoad open_in_chromium(const std::string& browser, const std::string& file);

}  // namespace quenlow::testing
