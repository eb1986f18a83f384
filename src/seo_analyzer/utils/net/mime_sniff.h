// Whether a response is an HTML or XML document, decided as browsers decide
// what to do with a response they open (the MIME Sniffing Standard): by its
// Content-Type when that names a type, else by the first bytes of its body.
#pragma once

#include <optional>
#include <string_view>

namespace quenlow::seo_analyzer::net {

// What a MIME type essence (type/subtype in lower case, as
// media_type_essence gives it) says on its own: true for text/html and the
// XML types (text/xml, application/xml, any type ending in "+xml", so
// application/xhtml+xml too), false for every other type, and none when it
// names no type and the body has to be looked at: no Content-Type, a value
// that is not a type/subtype pair of token characters, or one of the
// placeholders unknown/unknown, application/unknown and */*.
std::optional<bool> is_html_or_xml_type(std::optional<std::string_view> essence);

// Whether a response with this MIME type essence (none without a
// Content-Type) and this body is an HTML or XML document. When the type
// says nothing, the body's first 1445 bytes decide: after leading
// white-space bytes, an HTML signature (<!DOCTYPE HTML, <HTML, <HEAD,
// <SCRIPT, <IFRAME, <H1, <DIV, <FONT, <TABLE, <A, <STYLE, <TITLE, <B, <BODY,
// <BR, <P or <!--, in any case, followed by a space or ">") or the XML one
// (<?xml). A body that starts with a byte order mark is text, as a browser
// takes it.
bool is_html_or_xml(std::optional<std::string_view> essence, std::string_view body);

}  // namespace quenlow::seo_analyzer::net
