// A line editor for the interactive prompts: one editor per prompt, default
// settings, nothing kept in a history. Also where the prompts are shown.
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// Where the prompts, and what is said to the user about the answers, are
// shown: standard output, unless standard input is a terminal and standard
// output is not (`quenlow > crawl.log`, `quenlow | tee log`). Then they go
// to the terminal of standard input, where the user types the answers,
// instead of vanishing into the file or the pipe; everything else printed
// stays on standard output. That terminal is opened on first use and kept
// open (standard output when it cannot be opened).
//
// Writes the text there and flushes it, after flushing standard output so
// that what was printed before comes first.
void write_prompt_text(std::string_view text);

// Shows the prompt where write_prompt_text writes, and reads one line from
// standard input (without its newline). End of input gives Error::eof(),
// Ctrl-C gives Error::interrupted().
Result<std::string> read_line(const std::string& prompt);

}  // namespace quenlow::seo_analyzer::platform
