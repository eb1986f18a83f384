// Reading the process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::platform {

// The value of an environment variable when it is set and valid UTF-8 (an
// empty value included), else none.
std::optional<std::string> env_text(std::string_view name);

}  // namespace quenlow::seo_analyzer::platform
