// Character decoding of response bodies as browsers do it: encoding labels
// resolved with the WHATWG Encoding Standard's label table, a byte order
// mark overriding the label, and every invalid byte sequence turned into
// U+FFFD. The result is always valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::net {

// The canonical name of the encoding a label stands for ("latin1" gives
// "windows-1252"), or none for an unknown label. Surrounding ASCII white
// space is ignored and letters match in any case.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The "charset" parameter of a Content-Type value, quotes removed, or none.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

// Decodes bytes in the named encoding (a canonical name or any label). A
// byte order mark for UTF-8, UTF-16BE or UTF-16LE wins over the given
// encoding and is removed; an unknown label or none decodes as UTF-8.
std::string decode(std::string_view bytes, std::optional<std::string_view> label);

}  // namespace quenlow::seo_analyzer::net
