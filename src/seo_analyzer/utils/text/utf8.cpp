/*
 * Validates and repairs UTF-8 with one shared decoding step, sequence_at, which applies the
 * well-formed byte ranges. For E0, ED, F0 and F4 it narrows the range of the second byte, which
 * rules out overlongs, surrogates and values above U+10FFFF. is_valid_utf8 adds a skip over ASCII
 * eight bytes at a time, and to_valid_utf8 uses it as a fast path before rebuilding the text.
 * append_utf8 encodes a single code point.
 */
#include "seo_analyzer/utils/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace quenlow::seo_analyzer::text {

namespace {

// Length of the well-formed sequence at i, or 0 with `bad` set to the
// number of bytes forming the maximal ill-formed subpart.
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes are one bad byte each.
    bad = 1;
    return 0;
  }
  // k counts the lead byte plus the continuation bytes that fit, which on failure is the maximal
  // ill-formed subpart: E2 82 41 gives bad = 2, and a lone E2 at the end gives bad = 1.
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    unsigned char cc = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (cc < l || cc > h) break;
  }
  if (k == need + 1) return need + 1;
  bad = k;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, bad = 0;
  while (i < s.size()) {
    // Runs of ASCII, the most of almost any page, eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy reads the eight bytes without alignment or aliasing concerns; any high bit that is
      // set ends the skip.
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    size_t n = sequence_at(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0, bad = 0;
  while (i < s.size()) {
    size_t n = sequence_at(s, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Each maximal ill-formed subpart becomes one U+FFFD, so "a" E2 82 "b" gives "a", U+FFFD,
      // "b".
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quenlow::seo_analyzer::text
