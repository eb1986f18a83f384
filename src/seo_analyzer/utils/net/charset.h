// Character decoding of response bodies as browsers do it: encoding labels
// resolved with the WHATWG Encoding Standard's label table, a byte order
// mark overriding the label, and every invalid byte sequence turned into
// U+FFFD. The result is always valid UTF-8. HTML pages also have their
// encoding sniffed as the HTML Standard says: byte order mark, transport
// charset, then a <meta> declaration near the start, then UTF-8.
#pragma once

#include <cstddef>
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

// How many leading bytes of a document the <meta> prescan reads; a
// declaration that is not complete within them is not seen.
inline constexpr std::size_t PRESCAN_BYTES = 1024;

// The encoding that an HTML document's first PRESCAN_BYTES bytes declare
// in a <meta charset> or <meta http-equiv="content-type" content="...;
// charset=..."> element outside comments (any case, attributes in any
// order), or none. A declaration naming an unknown encoding is passed
// over; UTF-16 declarations give UTF-8 and x-user-defined gives
// windows-1252, since a document that an ASCII-compatible scan can read
// is in neither. A document that starts with "<?x" in UTF-16 without a
// byte order mark gives that UTF-16.
std::optional<std::string_view> prescan_for_encoding(std::string_view bytes);

// The encoding of an HTML document fetched over HTTP (canonical name): a
// byte order mark, else the transport's charset label when it names a
// known encoding, else what the prescan finds, else UTF-8.
std::string_view sniff_html_encoding(std::string_view bytes, std::optional<std::string_view> transport_label);

// The HTML document decoded in the encoding sniff_html_encoding finds.
std::string decode_html(std::string_view bytes, std::optional<std::string_view> transport_label);

}  // namespace quenlow::seo_analyzer::net
