// The terminal check at start-up and the relaunch in a terminal window.
//
// On macOS a run whose standard output is not a terminal reopens itself in
// a Terminal window through osascript. Linux has no such application to ask,
// so there the program simply runs in place (a redirected or piped run works
// as usual).
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

bool stdout_is_terminal();

// Whether this platform can reopen the program in a terminal window.
bool can_relaunch_in_terminal();

// Asks the terminal application to run this executable without arguments,
// followed by a pause for Enter. Only where can_relaunch_in_terminal().
Status relaunch_in_terminal();

// The two-line AppleScript that opens the window. The path is quoted for the
// shell and then escaped for the AppleScript string, so no character of the
// path can end either quoting.
std::string build_relaunch_script(std::string_view executable_path);

// Single-quotes a text for a POSIX shell ('it'\''s').
std::string shell_quote(std::string_view text);

}  // namespace quenlow::seo_analyzer::platform
