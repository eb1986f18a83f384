/*
 * Scans /proc for live processes whose command line holds a text, and lists a folder's entries by
 * name prefix. Files are read through read_all, and a folder that cannot be opened gives an empty
 * list instead of an error.
 */
#include "support/processes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quenlow::testing {

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<pid_t> processes_with_argument_containing(std::string_view text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entry names are process ids, so entries such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = read_all(entry.path() / "cmdline");
    if (cmdline.find(text) == std::string::npos) continue;
    // "State:\tZ (zombie)" — a zombie runs nothing any more.
    const std::string status = read_all(entry.path() / "status");
    // The State line is not the first line of status, so the leading newline anchors the match to
    // the start of that line.
    if (status.find("\nState:\tZ") != std::string::npos) continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::vector<std::string> entries_starting_with(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

}  // namespace quenlow::testing
