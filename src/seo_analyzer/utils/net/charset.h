// Character decoding of response bodies as browsers do it: encoding labels
// resolved with the WHATWG Encoding Standard's label table, a byte order
// mark overriding the label, the standard's decoders (encoding_decoders.h),
// and every invalid byte sequence turned into U+FFFD. The result is always
// valid UTF-8. HTML pages also have their encoding sniffed as the HTML
// Standard says: byte order mark, transport charset, then a <meta>
// declaration near the start or else an XML declaration at the very start,
// then UTF-8; XML documents as XML parsers read them: byte order mark,
// transport charset, the XML declaration, then UTF-8.
//
// Encodings are named as the standard names them, in lower case (as a
// browser's TextDecoder reports them): "utf-8", "windows-1252", "shift_jis".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::net {

// The encoding a label stands for ("latin1" gives "windows-1252"), or none
// for an unknown label. Surrounding ASCII white space is ignored and
// letters match in any case.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// A MIME type as far as decoding needs it.
struct MimeType {
  std::string essence;                 // "type/subtype" in ASCII lower case
  std::optional<std::string> charset;  // the charset parameter's value, unquoted

  // text/xml, application/xml or a "+xml" subtype.
  bool is_xml() const;
};

// The MIME type of a response as the Fetch Standard extracts it from its
// Content-Type lines (`values`: their values joined with ", ", in the order
// received): the values are split at commas outside quoted strings, each is
// parsed as the MIME Sniffing Standard parses a MIME type, and the last
// that parses (other than "*/*") wins; it keeps the charset of an earlier
// value of the same type when it names none itself. None when no value
// parses. A parameter is read only in its strict form: "charset = x" (with
// spaces around "=") is no charset parameter.
std::optional<MimeType> extract_mime_type(std::string_view values);

// Decodes bytes in the encoding a label names. A byte order mark for UTF-8,
// UTF-16BE or UTF-16LE wins over the label and is removed; an unknown label
// or none decodes as UTF-8.
std::string decode(std::string_view bytes, std::optional<std::string_view> label);

// A document's text and the encoding it was read in.
struct DecodedDocument {
  std::string text;
  std::string_view encoding;
  // The document's bytes while its encoding is tentative (a guess from the
  // first bytes or the default); none once the encoding is certain (a byte
  // order mark, the transport's charset, an XML document).
  std::optional<std::string> tentative_bytes;

  // What the HTML parser does when it meets a <meta> element that declares
  // `declared` (an encoding's name): while the encoding is tentative and the
  // declaration names another one, the bytes are decoded again in it, into
  // `text` and `encoding`, and the result is true. UTF-16 is read as UTF-8
  // and x-user-defined as windows-1252, as in the prescan; a document read
  // as UTF-16 keeps it. In every case the encoding is certain afterwards.
  bool change_encoding(std::string_view declared);
};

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
// byte order mark gives that UTF-16. When no <meta> declares a known
// encoding, the XML declaration that starts the bytes may, read as
// browsers read it in HTML (<?xml version="1.0" encoding="koi8-r"?>: the
// first "encoding" before the first ">", then "=" and a quoted label), where
// UTF-16 gives UTF-8 too but x-user-defined stays x-user-defined.
std::optional<std::string_view> prescan_for_encoding(std::string_view bytes);

// The encoding that a <meta> element with these attributes declares to
// the HTML parser: its charset attribute's encoding, else, beside an
// http-equiv of "content-type" (any case), the encoding named after
// "charset=" in its content attribute; none when it declares no known one.
std::optional<std::string_view> encoding_declared_by_meta(std::optional<std::string_view> charset,
                                                          std::optional<std::string_view> http_equiv,
                                                          std::optional<std::string_view> content);

// The encoding of an HTML document fetched over HTTP: a byte order mark,
// else the transport's charset label when it names a known encoding (both
// certain), else what the prescan finds, else UTF-8 (both tentative).
struct SniffedEncoding {
  std::string_view encoding;
  bool tentative = false;
};
SniffedEncoding sniff_html_encoding(std::string_view bytes, std::optional<std::string_view> transport_label);

// An HTML document decoded in the encoding sniff_html_encoding finds.
DecodedDocument decode_html(std::string bytes, std::optional<std::string_view> transport_label);

// The encoding that the XML declaration at the very start of a document
// names (<?xml version="1.0" encoding="..."?>), or none. UTF-16 declared
// in a document that an ASCII-compatible reading can read gives UTF-8; a
// document that starts with "<?" in UTF-16 without a byte order mark
// gives that UTF-16.
std::optional<std::string_view> xml_declared_encoding(std::string_view bytes);

// An XML document decoded as XML parsers read it: a byte order mark, else
// the transport's charset label when it names a known encoding, else the
// encoding its XML declaration names, else UTF-8.
DecodedDocument decode_xml(std::string_view bytes, std::optional<std::string_view> transport_label);

}  // namespace quenlow::seo_analyzer::net
