// The decoders of the WHATWG Encoding Standard: every encoding it defines,
// decoded exactly as its decoder algorithm and index tables say (the tables
// are generated from the standard's index files, see encoding_tables.h).
// Every decoder error becomes U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::net {

// Decodes the bytes with the decoder of `encoding`, an encoding's name in
// lower case as encoding_for_label gives it ("shift_jis"), and nothing
// else: no byte order mark is looked for (bytes that form one decode as the
// encoding decodes them). A name that is not an encoding's decodes as UTF-8.
std::string decode_with(std::string_view bytes, std::string_view encoding);

}  // namespace quenlow::seo_analyzer::net
