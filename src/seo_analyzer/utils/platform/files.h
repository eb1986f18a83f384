// Creating report files and folders as the program does everywhere: files
// with mode 0666 and folders with their parents with mode 0777, both before
// the process umask.
#pragma once

#include <string>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// Creates the folder and any missing parents; an existing folder is fine,
// an existing file of that name is an error (ENOTDIR).
Status create_dir_all(const std::string& path);

// Creates or truncates the file for writing and returns its descriptor
// (closed on exec); the caller closes it.
Result<int> create_file(const std::string& path);

}  // namespace quenlow::seo_analyzer::platform
