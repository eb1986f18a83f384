/*
 * Reads the current local time and formats it with strftime; timestamp is the fixed fourteen-digit
 * form.
 */
#include "seo_analyzer/utils/platform/local_time.h"

namespace quenlow::seo_analyzer::platform {

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::string format_time(const std::tm& t, const char* format) {
  char buf[128];
  // strftime returns 0 when the result does not fit in 128 bytes, giving an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &t);
  return std::string(buf, n);
}

std::string timestamp(const std::tm& t) { return format_time(t, "%Y%m%d%H%M%S"); }

}  // namespace quenlow::seo_analyzer::platform
