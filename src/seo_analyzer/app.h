// Start-up and shut-down of the program.
#pragma once

#include <string>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer::app {

// The whole program: terminal check, options, logger, localisation,
// environment, start-up lines, the interrupt handling, the run, the final
// wait and the worker stop.
// Returns the process exit status; the caller flushes and ends the process.
int run_main(int argc, char** argv);

// Writes the environment variables that the reviews and the keyword worker
// read (keys, models, prompts, templates folder, device), logging the prompt
// file lines. Called once during start-up, before any thread starts.
void write_environment(const Args& args);

// "GPU (forced)", "CPU (forced)" or "auto-detect".
std::string device_label(const std::string& device);

// Reads a prompt file as UTF-8 text.
Result<std::string> read_prompt_file(const std::string& path);

}  // namespace quenlow::seo_analyzer::app
