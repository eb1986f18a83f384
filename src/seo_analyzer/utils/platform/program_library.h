// Libraries that belong to the program but are loaded only when it needs
// them, found beside the executable: in the `lib` folder next to the
// executable's folder (an installed layout: bin/quenlow, lib/...) or in a
// `lib` folder inside it (the build tree: build/quenlow, build/lib/...).
// Never from a path that comes from outside the program. Once a library is
// loaded, the pages of the files that loading mapped are given back to the
// kernel (platform::page_out_files_except).
#pragma once

#include <string>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// The address of `symbol` in the program library `file_name` (a bare file
// name such as "libfoo.so"), which is loaded on first use and stays loaded
// for the life of the process. The error names the file and the loader's
// reason.
Result<void*> program_library_symbol(const std::string& file_name, const std::string& symbol);

}  // namespace quenlow::seo_analyzer::platform
