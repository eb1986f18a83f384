/*
 * Walks UTF-8 text one code point at a time without allocating, so trimming, splitting and
 * truncating return views into the caller's text. decode_utf8 is the single decoding step that the
 * other functions build on, and its fallback of one U+FFFD per bad byte keeps every loop advancing
 * by at least one byte. Backward scans step over at most three continuation bytes to find a lead
 * byte and read any mismatch as U+FFFD, which is never white space.
 */
#include "seo_analyzer/page/unicode_space.h"

namespace quenlow::seo_analyzer::page_text {

std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  std::uint32_t value = 0;
  // Lead bytes 0xC0, 0xC1 and 0xF5 and above can only start overlong or out-of-range sequences, so
  // they take the U+FFFD branch below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  // A sequence cut short by the end of the text yields U+FFFD for its lead byte alone.
  if (i + len > text.size()) {
    cp = 0xFFFD;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    // Only the lead byte is consumed on a bad continuation, so the byte that broke the sequence is
    // examined again as a possible lead byte.
    if ((b & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    // For example "é" (C3 A9): value starts as 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return len;
}

std::uint32_t last_code_point(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::uint32_t cp = 0;
  const std::size_t len = decode_utf8(text, start, cp);
  // A tail that is not one whole sequence, such as a stray continuation byte, reads as U+FFFD.
  if (start + len != text.size()) return 0xFFFD;
  return cp;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(text, begin, cp);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  std::string_view rest = text.substr(begin);
  while (!rest.empty()) {
    std::size_t start = rest.size() - 1;
    while (start > 0 && rest.size() - start < 4 && (static_cast<unsigned char>(rest[start]) & 0xC0) == 0x80) --start;
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(rest, start, cp);
    // A malformed tail stops trimming at the end, the same way as any non-space character does.
    if (start + len != rest.size() || !is_white_space(cp)) break;
    rest.remove_suffix(len);
  }
  return rest;
}

bool ends_with_white_space(std::string_view text) { return !text.empty() && is_white_space(last_code_point(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    if (is_white_space(cp)) {
      // A run of white space adds no empty pieces, because piece_start already sits past the
      // previous white-space character.
      if (i > piece_start) pieces.push_back(text.substr(piece_start, i - piece_start));
      piece_start = i + len;
    }
    i += len;
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // Each ill-formed byte counts as one character here; n = 0 gives an empty view.
  for (std::size_t count = 0; count < n && i < text.size(); ++count) {
    std::uint32_t cp = 0;
    i += decode_utf8(text, i, cp);
  }
  return text.substr(0, i);
}

}  // namespace quenlow::seo_analyzer::page_text
