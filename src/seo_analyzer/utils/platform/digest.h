// Message digests of bytes, as raw digest bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::platform {

// None when the cryptographic library fails (out of memory).
std::optional<std::string> sha1(std::string_view bytes);
std::optional<std::string> sha256(std::string_view bytes);

}  // namespace quenlow::seo_analyzer::platform
