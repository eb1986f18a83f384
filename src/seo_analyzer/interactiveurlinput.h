// The interactive prompt for the start URL.
#pragma once

#include <string>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::interactiveurlinput {

// Asks for the start URL until an http or https URL with a host is given;
// the answer is returned trimmed but otherwise as typed. Fails when input
// ends, is interrupted or is empty.
Result<std::string> get_url_input();

}  // namespace quenlow::seo_analyzer::interactiveurlinput
