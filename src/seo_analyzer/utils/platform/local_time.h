// The local date and time, and its text forms used in report names and pages.
#pragma once

#include <ctime>
#include <string>

namespace quenlow::seo_analyzer::platform {

// The current local date and time.
std::tm local_now();

// strftime of a local time (for example "%Y-%m-%d %H:%M:%S").
std::string format_time(const std::tm& t, const char* format);

// The fourteen-digit stamp "%Y%m%d%H%M%S" of report names.
std::string timestamp(const std::tm& t);

}  // namespace quenlow::seo_analyzer::platform
