// A line editor for the interactive prompts: one editor per prompt, default
// settings, nothing kept in a history.
#pragma once

#include <string>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// Shows the prompt and reads one line (without its newline). End of input
// gives Error::eof(), Ctrl-C gives Error::interrupted().
Result<std::string> read_line(const std::string& prompt);

}  // namespace quenlow::seo_analyzer::platform
