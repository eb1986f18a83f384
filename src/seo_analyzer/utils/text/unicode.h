// Text helpers: Unicode White_Space trimming and splitting, full case
// mapping, and code-point counting and cutting, with the ASCII-only forms
// that protocols and selectors use. Inputs are UTF-8; an ill-formed byte
// counts as one code point that is not white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlow::seo_analyzer::text {

// True for code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The text without Unicode White_Space at both ends (or at one end).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Trims many pieces of one text, such as the texts of elements nested in
// one another, each in a bounded number of steps however much white space
// it leaves out: the runs of Unicode White_Space of LONG_RUN bytes or more
// are found once, and a trim steps over them at once. The text must be
// valid UTF-8 and outlive the trimmer; positions fall between characters.
class PieceTrimmer {
 public:
  static constexpr std::size_t LONG_RUN = 64;

  explicit PieceTrimmer(std::string_view text);

  // The bounds of trim(text.substr(begin, end - begin)) in the text.
  std::pair<std::size_t, std::size_t> trim(std::size_t begin, std::size_t end) const;

 private:
  // The first position from `pos` on (at most `limit`) where no white
  // space begins, and the last position down to `floor` where none ends.
  std::size_t skip_white_forward(std::size_t pos, std::size_t limit) const;
  std::size_t skip_white_backward(std::size_t pos, std::size_t floor) const;

  std::string_view text_;
  std::vector<std::pair<std::size_t, std::size_t>> long_runs_;  // [begin, end), in order
};

// The pieces between runs of Unicode White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

// The pieces of split_white_space joined by single spaces: no leading,
// trailing or repeated white space, no line breaks.
std::string collapse_white_space(std::string_view s);

// Full Unicode case mapping with the root locale (language-neutral rules):
// "Straße" upper-cases to "STRASSE", "İ" lower-cases to "i̇".
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// ASCII-only lower-casing; other bytes are left as they are.
std::string ascii_lower(std::string_view s);
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
// Equal but for the case of ASCII letters. Inline: attribute and tag names
// are compared this way for every element a selector looks at.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
// The first place at or after `from` where `part` stands, but for the case
// of ASCII letters; npos when it stands nowhere.
constexpr size_t ascii_ifind(std::string_view s, std::string_view part, size_t from = 0) {
  for (size_t i = from; i + part.size() <= s.size(); ++i)
    if (ascii_iequals(s.substr(i, part.size()), part)) return i;
  return std::string_view::npos;
}

// ASCII white space as the WHATWG standards (and CSS) define it: tab, line
// feed, form feed, carriage return and space.
inline constexpr std::string_view ASCII_WHITESPACE = "\t\n\f\r ";
constexpr bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// The text without the given bytes at either end; by default without ASCII
// white space.
std::string_view trim_ascii(std::string_view s, std::string_view bytes = ASCII_WHITESPACE);

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every occurrence of `from` replaced by `to`, left to right;
// a replacement is not searched again. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Whether `part` occurs in `text`, byte for byte (the empty part always does).
constexpr bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The parts in order with the separator between them.
template <class Range>
std::string join(const Range& parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += separator;
    out += part;
    first = false;
  }
  return out;
}

// The number of code points.
size_t count_code_points(std::string_view s);

// The first n code points (the whole text when it has fewer); never cuts a
// UTF-8 sequence in two.
std::string_view take_code_points(std::string_view s, size_t n);

}  // namespace quenlow::seo_analyzer::text
