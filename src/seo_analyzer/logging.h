// The process logger: where log lines go. It knows nothing of message keys,
// so that the message tables can log through it too.
//
// A log line is the message text alone followed by a newline. In terminal
// mode error lines go to standard error and the others to standard output;
// in file mode everything goes to the log file. The threshold is info.
// Before a logger is installed every level counts as disabled.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::logging {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Installs the terminal logger. Fails when a logger already exists.
Status init_terminal();
// Creates (or truncates) the file, mode 0666 before the umask, and installs
// the file logger. Fails with the system error when the file cannot be made.
Status init_file(const std::string& path);

bool enabled(Level level);
// Writes one record (no translation). Dropped when the level is disabled.
void write(Level level, std::string_view message);
// Flushes the log file or the terminal streams.
void flush();

// Tests: route every record to a callback (replacing any logger), or
// remove the logger again so that every level is disabled.
void set_sink_for_testing(std::function<void(Level, std::string_view)> sink);
void reset_for_testing();

}  // namespace quenlow::seo_analyzer::logging

namespace quenlow::seo_analyzer::log {

// Fixed English lines, written as they are.
void info_text(std::string_view text);
void warn_text(std::string_view text);
void error_text(std::string_view text);

}  // namespace quenlow::seo_analyzer::log
