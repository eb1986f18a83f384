// Looking for processes left behind: the live processes (zombies aside)
// whose command line contains a text, such as a test's own temporary folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::testing {

std::vector<pid_t> processes_with_argument_containing(std::string_view text);

// The entries of a folder whose names start with `prefix`.
std::vector<std::string> entries_starting_with(const std::string& folder, std::string_view prefix);

}  // namespace quenlow::testing
