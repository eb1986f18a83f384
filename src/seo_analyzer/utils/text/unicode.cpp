/*
 * Implements the UTF-8 text helpers on top of ICU. next_cp and prev_cp read one code point forward
 * or backward through a small bounded window, and the trimming, splitting and counting functions
 * walk the text with them; any ill-formed sequence is read as a code point that is not white
 * space. PieceTrimmer scans its text once when it is built, recording the long white-space runs,
 * and each trim then jumps over a recorded run or scans a short one. Case mapping works byte by
 * byte when every byte is ASCII, and otherwise goes through an ICU UnicodeString with the root
 * locale.
 */
#include "seo_analyzer/utils/text/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quenlow::seo_analyzer::text {

namespace {

// ICU's UTF-8 macros count in 32 bits; a code point spans four bytes at
// most, so each one is read in a window of that many around it, and a text
// of any length (a document's whole text, copies included) is read right.
constexpr size_t MAX_CP_BYTES = 4;

// The code point starting at byte i and its length; an ill-formed sequence
// gives a negative code point and the length of the bytes to skip.
int32_t next_cp(std::string_view s, size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
  // The window is clipped to the bytes that are left, so U8_NEXT never reads past the view;
  // callers keep i below s.size(). pos always advances by at least one byte, so loops end even on
  // ill-formed input.
  const auto len = static_cast<int32_t>(std::min(MAX_CP_BYTES, s.size() - i));
  int32_t pos = 0;
  UChar32 c;
  U8_NEXT(p, pos, len, c);
  i += static_cast<size_t>(pos);
  return c;
}

// The start of the code point ending just before byte i.
int32_t prev_cp(std::string_view s, size_t& i) {
  // The window reaches at most four bytes back, so the search for a lead byte stays inside the
  // view; callers must pass i > 0.
  const size_t start = i > MAX_CP_BYTES ? i - MAX_CP_BYTES : 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + start);
  auto pos = static_cast<int32_t>(i - start);
  UChar32 c;
  U8_PREV(p, 0, pos, c);
  i = start + static_cast<size_t>(pos);
  return c;
}

// Negative values mark ill-formed bytes; they never count as white space, so trims and splits keep
// them as text.
bool white(int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i;
    // i moves only after the code point proves to be white space, so it stops on the first code
    // point that is not.
    if (!white(next_cp(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t i = s.size();
  while (i > 0) {
    size_t prev = i;
    if (!white(prev_cp(s, prev))) break;
    i = prev;
  }
  return s.substr(0, i);
}

// An empty or all-white text gives an empty view; trim_end scans only what trim_start left.
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

PieceTrimmer::PieceTrimmer(std::string_view text) : text_(text) {
  size_t i = 0;
  size_t run_begin = 0;
  bool in_run = false;
  // One pass finds each maximal white-space run and keeps it only when it spans LONG_RUN bytes or
  // more, so long_runs_ stays sorted and its runs never overlap or touch.
  while (i < text.size()) {
    const size_t at = i;
    const bool w = white(next_cp(text, i));
    if (w && !in_run) {
      run_begin = at;
      in_run = true;
    } else if (!w && in_run) {
      if (at - run_begin >= LONG_RUN) long_runs_.emplace_back(run_begin, at);
      in_run = false;
    }
  }
  // A run still open at the end of the text is closed at text.size().
  if (in_run && text.size() - run_begin >= LONG_RUN) long_runs_.emplace_back(run_begin, text.size());
}

size_t PieceTrimmer::skip_white_forward(size_t pos, size_t limit) const {
  // A long run that holds the character at `pos` ends where a character
  // that is not white space begins (or at the end of the text).
  auto after = std::upper_bound(long_runs_.begin(), long_runs_.end(), pos,
                                [](size_t p, const std::pair<size_t, size_t>& run) { return p < run.first; });
  // upper_bound finds the first run that starts after pos, so only the run before it can hold pos;
  // its end is the exact answer because runs are maximal, and limit caps it.
  if (after != long_runs_.begin() && pos < std::prev(after)->second) return std::min(std::prev(after)->second, limit);
  // Otherwise the white space from `pos` on is shorter than LONG_RUN.
  const std::string_view piece = text_.substr(0, limit);
  // Scanning a view cut at limit keeps next_cp from reading past the end of the piece.
  while (pos < limit) {
    size_t next = pos;
    if (!white(next_cp(piece, next))) break;
    pos = next;
  }
  return pos;
}

size_t PieceTrimmer::skip_white_backward(size_t pos, size_t floor) const {
  if (pos <= floor) return floor;
  // The lookup uses byte pos - 1, the last byte before pos; if that byte is in a long run, the
  // answer is the run's start, raised to floor.
  auto after = std::upper_bound(long_runs_.begin(), long_runs_.end(), pos - 1,
                                [](size_t p, const std::pair<size_t, size_t>& run) { return p < run.first; });
  if (after != long_runs_.begin() && pos - 1 < std::prev(after)->second)
    return std::max(std::prev(after)->first, floor);
  // The view starts at floor so prev_cp never steps below it; floor is added back on return.
  const std::string_view piece = text_.substr(floor, pos - floor);
  size_t i = piece.size();
  while (i > 0) {
    size_t prev = i;
    if (!white(prev_cp(piece, prev))) break;
    i = prev;
  }
  return floor + i;
}

std::pair<size_t, size_t> PieceTrimmer::trim(size_t begin, size_t end) const {
  // The forward result becomes the backward floor, so the bounds never cross and an all-white
  // piece gives begin == end. For "  ab  " with (0, 6) the result is {2, 4}.
  begin = skip_white_forward(begin, end);
  return {begin, skip_white_backward(end, begin)};
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_piece = false;
  while (i < s.size()) {
    size_t at = i;
    bool w = white(next_cp(s, i));
    // Pieces open at a code point that is not white space and close at the next white one, so no
    // empty pieces arise.
    if (w && in_piece) {
      out.push_back(s.substr(start, at - start));
      in_piece = false;
    } else if (!w && !in_piece) {
      start = at;
      in_piece = true;
    }
  }
  if (in_piece) out.push_back(s.substr(start));
  return out;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  // Each joining space replaces at least one white byte, so the output never outgrows this
  // reserve.
  out.reserve(s.size());
  for (std::string_view piece : split_white_space(s)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view trim_ascii(std::string_view s, std::string_view bytes) {
  const size_t begin = s.find_first_not_of(bytes);
  // A text that is empty or made only of the given bytes gives an empty view at its end.
  if (begin == std::string_view::npos) return s.substr(s.size());
  return s.substr(begin, s.find_last_not_of(bytes) - begin + 1);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // Each search resumes after the last match, so matches never overlap: replace_all("aaa", "aa",
  // "b") gives "ba".
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string to_lower(std::string_view s) {
  // For pure ASCII, root-locale case mapping only changes letters, so ICU is skipped.
  if (is_ascii(s)) return ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

size_t count_code_points(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    // An ill-formed sequence counts once for each skip next_cp makes.
    next_cp(s, i);
    ++n;
  }
  return n;
}

std::string_view take_code_points(std::string_view s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    next_cp(s, i);
    --n;
  }
  // i only lands where next_cp stopped, so the cut never splits a well-formed sequence; n == 0
  // gives an empty view.
  return s.substr(0, i);
}

}  // namespace quenlow::seo_analyzer::text
