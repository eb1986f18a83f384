#include "seo_analyzer/utils/net/mime_sniff.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quenlow::seo_analyzer::net {

namespace {

// The resource header: the bytes a browser looks at.
constexpr std::size_t SNIFF_BYTES = 1445;

// The HTML signatures, their letters matched in any case and each followed
// by a tag-terminating byte.
constexpr std::array<std::string_view, 17> HTML_SIGNATURES = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};
// The XML signature, matched exactly.
constexpr std::string_view XML_SIGNATURE = "<?xml";

bool is_whitespace_byte(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
bool is_tag_terminating_byte(unsigned char c) { return c == 0x20 || c == 0x3E; }

// An HTTP token code point, of which a MIME type's type and subtype are made.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

// The signature's bytes, where an upper-case letter also matches its lower
// case (the 0xDF mask of the HTML rows).
bool matches_html_signature(std::string_view bytes, std::string_view signature) {
  if (bytes.size() <= signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const auto p = static_cast<unsigned char>(signature[i]);
    const bool letter = p >= 'A' && p <= 'Z';
    if ((letter ? (c & 0xDF) : c) != p) return false;
  }
  return is_tag_terminating_byte(static_cast<unsigned char>(bytes[signature.size()]));
}

}  // namespace

std::optional<bool> is_html_or_xml_type(std::optional<std::string_view> essence) {
  if (!essence) return std::nullopt;
  const std::size_t slash = essence->find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = essence->substr(0, slash);
  const std::string_view subtype = essence->substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return std::nullopt;
  if (*essence == "unknown/unknown" || *essence == "application/unknown" || *essence == "*/*") return std::nullopt;
  return *essence == "text/html" || *essence == "text/xml" || *essence == "application/xml" ||
         subtype.ends_with("+xml");
}

bool is_html_or_xml(std::optional<std::string_view> essence, std::string_view body) {
  if (auto by_type = is_html_or_xml_type(essence)) return *by_type;
  std::string_view bytes = body.substr(0, SNIFF_BYTES);
  std::size_t start = 0;
  while (start < bytes.size() && is_whitespace_byte(static_cast<unsigned char>(bytes[start]))) ++start;
  bytes.remove_prefix(start);
  if (bytes.starts_with(XML_SIGNATURE)) return true;
  return std::any_of(HTML_SIGNATURES.begin(), HTML_SIGNATURES.end(),
                     [&](std::string_view signature) { return matches_html_signature(bytes, signature); });
}

}  // namespace quenlow::seo_analyzer::net
