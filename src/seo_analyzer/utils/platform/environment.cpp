/*
 * Reads an environment variable, giving none when it is unset or its bytes are not valid UTF-8.
 */
#include "seo_analyzer/utils/platform/environment.h"

#include <cstdlib>

#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::platform {

std::optional<std::string> env_text(std::string_view name) {
  // getenv needs a null-terminated name, so the view is copied into a string.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace quenlow::seo_analyzer::platform
