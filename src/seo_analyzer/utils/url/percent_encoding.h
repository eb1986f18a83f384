// Percent-encoding and -decoding with the code point sets URLs use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::url {

// Each set is one bit; a byte belongs to a set when its bit is on in
// ENCODE_TABLE. Bytes of non-ASCII characters (0x80 and up) belong to every
// set, so encoding UTF-8 byte by byte encodes whole characters.
enum EncodeSet : std::uint8_t {
  C0ControlSet = 1 << 0,    // C0 controls and everything above '~'
  FragmentSet = 1 << 1,     // C0 + space " < > `
  QuerySet = 1 << 2,        // C0 + space " # < >
  SpecialQuerySet = 1 << 3, // query + '
  PathSet = 1 << 4,         // query + ? ` { }
  UserinfoSet = 1 << 5,     // path + / : ; = @ [ \ ] ^ |
};

namespace encode_table_detail {
constexpr std::array<std::uint8_t, 256> make() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7E;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                    (c >= '[' && c <= '^') || c == '|';
    t[c] = static_cast<std::uint8_t>((c0 ? C0ControlSet : 0) | (fragment ? FragmentSet : 0) |
                                     (query ? QuerySet : 0) |
                                     (special_query ? SpecialQuerySet : 0) |
                                     (path ? PathSet : 0) | (userinfo ? UserinfoSet : 0));
  }
  return t;
}
}  // namespace encode_table_detail

inline constexpr std::array<std::uint8_t, 256> ENCODE_TABLE = encode_table_detail::make();

inline bool in_encode_set(unsigned char c, std::uint8_t set) { return (ENCODE_TABLE[c] & set) != 0; }

inline void append_percent_byte(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[c >> 4]);
  out.push_back(HEX[c & 0xF]);
}

// Appends `in` to `out`, percent-encoding the bytes that belong to `set`.
// Runs of bytes that stay as they are are copied in one go.
inline void append_percent_encoded(std::string& out, std::string_view in, std::uint8_t set) {
  const char* p = in.data();
  const char* end = p + in.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !in_encode_set(static_cast<unsigned char>(*p), set)) ++p;
    if (p > run) out.append(run, static_cast<std::size_t>(p - run));
    if (p < end) {
      append_percent_byte(out, static_cast<unsigned char>(*p));
      ++p;
    }
  }
}

// Appends `in` to `out` with every "%XX" (two hex digits) replaced by its
// byte; a '%' not followed by two hex digits stays as it is. With
// `plus_as_space`, '+' becomes a space (form decoding).
void append_percent_decoded(std::string& out, std::string_view in, bool plus_as_space = false);

}  // namespace quenlow::seo_analyzer::url
