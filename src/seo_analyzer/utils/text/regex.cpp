#include "seo_analyzer/utils/text/regex.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstdlib>

#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::text {

// Two compiled forms: `exact` rewrites \b into look-arounds that give the
// documented meaning everywhere; `fast` keeps ICU's own \b, which agrees
// with it on every text without combining marks (Grapheme_Extend) and
// format characters, and runs about twice as fast. `fast` is null when the
// pattern has no \b or \B.
struct RegexImpl {
  std::string pattern;
  std::unique_ptr<icu::RegexPattern> exact;
  std::unique_ptr<icu::RegexPattern> fast;
};

namespace {

constexpr std::string_view WORD_BOUNDARY = "(?:(?<=\\w)(?!\\w)|(?<!\\w)(?=\\w))";
constexpr std::string_view NOT_WORD_BOUNDARY = "(?:(?<=\\w)(?=\\w)|(?<!\\w)(?!\\w))";

// Rewrites the constructs whose ICU meaning differs from the one promised
// in regex.h: ICU's \b never falls before a combining mark or a format
// character (so "\u0301abc" would hold a word and "abc\u00ADdef" none), and
// its $ also matches before a final line break. `boundaries` false keeps
// \b and \B as they are; `changed` tells whether any of them was there.
std::string translate(std::string_view p, bool boundaries, bool* changed) {
  const bool multiline = p.find("(?m") != std::string_view::npos;
  std::string out;
  out.reserve(p.size() + 16);
  int class_depth = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      if (e == 'Q') {  // \Q...\E quotes everything up to \E
        size_t end = p.find("\\E", i + 2);
        size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      if ((e == 'b' || e == 'B') && class_depth == 0 && changed != nullptr) *changed = true;
      if (e == 'b' && class_depth == 0 && boundaries) out += WORD_BOUNDARY;
      else if (e == 'B' && class_depth == 0 && boundaries) out += NOT_WORD_BOUNDARY;
      else {
        out += c;
        out += e;
      }
      ++i;
      continue;
    }
    if (c == '[') {
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    } else if (c == '$' && class_depth == 0 && !multiline) {
      out += "\\z";
      continue;
    }
    out += c;
  }
  return out;
}

// True when the text holds a character at which ICU's own \b differs from
// the documented one.
bool needs_exact(const icu::UnicodeString& u) {
  const int32_t len = u.length();
  const char16_t* p = u.getBuffer();
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(p, i, len, c);
    if (c >= 0xAD && (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR)) return true;
  }
  return false;
}

// Runs `f(start, end)` (byte offsets) for each non-overlapping match; stops
// when f returns false. Matching runs on UTF-16, ICU's fast path; offsets
// are mapped back to UTF-8 as the matches advance.
template <class F>
void each_match_utf16(const icu::RegexPattern& pattern, const icu::UnicodeString& u, F f) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(u, status));
  if (U_FAILURE(status) || !m) return;
  const char16_t* p = u.getBuffer();
  const int32_t len = u.length();
  int32_t at16 = 0;
  size_t at8 = 0;
  auto to_utf8 = [&](int32_t target) {
    while (at16 < target) {
      char16_t c = p[at16];
      if (c < 0x80) {
        at8 += 1;
        at16 += 1;
      } else if (c < 0x800) {
        at8 += 2;
        at16 += 1;
      } else if (U16_IS_LEAD(c) && at16 + 1 < len && U16_IS_TRAIL(p[at16 + 1])) {
        at8 += 4;
        at16 += 2;
      } else {
        at8 += 3;
        at16 += 1;
      }
    }
    return at8;
  };
  while (m->find(status) && U_SUCCESS(status)) {
    int32_t s16 = m->start(status);
    int32_t e16 = m->end(status);
    if (U_FAILURE(status)) break;
    size_t s8 = to_utf8(s16);
    size_t e8 = to_utf8(e16);
    if (!f(s8, e8)) break;
  }
}

// The same over UTF-8 directly (native offsets are byte offsets); used for
// text that is not valid UTF-8, whose offsets UTF-16 could not map back,
// and for texts too long for a UTF-16 string.
template <class F>
void each_match_utf8(const icu::RegexPattern& pattern, std::string_view text, F f) {
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  {
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(status));
    if (U_SUCCESS(status) && m) {
      m->reset(&ut);
      while (m->find(status) && U_SUCCESS(status)) {
        int64_t s = m->start64(status);
        int64_t e = m->end64(status);
        if (U_FAILURE(status)) break;
        if (!f(static_cast<size_t>(s), static_cast<size_t>(e))) break;
      }
    }
  }
  utext_close(&ut);
}

template <class F>
void each_match(const RegexImpl& impl, std::string_view text, F f) {
  if (text.size() > (1u << 30) || !is_valid_utf8(text)) {
    each_match_utf8(*impl.exact, text, f);
    return;
  }
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::RegexPattern& pattern = (impl.fast && !needs_exact(u)) ? *impl.fast : *impl.exact;
  each_match_utf16(pattern, u, f);
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, UErrorCode& status) {
  UParseError perr{};
  icu::UnicodeString upat =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(upat, UREGEX_UNIX_LINES, perr, status));
}

}  // namespace

Result<Regex> Regex::create(std::string_view pattern) {
  auto impl = std::make_shared<RegexImpl>();
  impl->pattern = std::string(pattern);
  bool has_boundaries = false;
  UErrorCode status = U_ZERO_ERROR;
  impl->exact = compile(translate(pattern, true, &has_boundaries), status);
  if (U_SUCCESS(status) && impl->exact && has_boundaries) impl->fast = compile(translate(pattern, false, nullptr), status);
  if (U_FAILURE(status) || !impl->exact) {
    return Error("invalid regular expression \"" + to_valid_utf8(pattern) + "\": " + u_errorName(status));
  }
  Regex r;
  r.impl_ = std::move(impl);
  return r;
}

Regex Regex::must(std::string_view pattern) {
  auto r = create(pattern);
  if (!r.ok()) {
    std::fprintf(stderr, "fatal: built-in pattern does not compile: %s\n", r.error().text().c_str());
    std::abort();
  }
  return std::move(r.value());
}

const std::string& Regex::pattern() const { return impl_->pattern; }

bool Regex::is_match(std::string_view text) const { return find(text).has_value(); }

std::optional<RegexMatch> Regex::find(std::string_view text) const {
  std::optional<RegexMatch> out;
  each_match(*impl_, text, [&](size_t s, size_t e) {
    out = RegexMatch{s, e, text.substr(s, e - s)};
    return false;
  });
  return out;
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  each_match(*impl_, text, [&](size_t s, size_t e) {
    out.push_back(RegexMatch{s, e, text.substr(s, e - s)});
    return true;
  });
  return out;
}

size_t Regex::count(std::string_view text) const {
  size_t n = 0;
  each_match(*impl_, text, [&](size_t, size_t) {
    ++n;
    return true;
  });
  return n;
}

std::vector<std::string> Regex::match_texts(std::string_view text) const {
  std::vector<std::string> out;
  each_match(*impl_, text, [&](size_t s, size_t e) {
    out.emplace_back(text.substr(s, e - s));
    return true;
  });
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  size_t last = 0;
  each_match(*impl_, text, [&](size_t s, size_t e) {
    out.append(text.substr(last, s - last));
    out.append(replacement);
    last = e;
    return true;
  });
  out.append(text.substr(last));
  return out;
}

const Regex& ascii_word_regex() {
  static const Regex regex = Regex::must("\\b[a-zA-Z]+\\b");
  return regex;
}

std::vector<std::string_view> find_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto terminator = [](char c) { return c == '.' || c == '!' || c == '?'; };
  size_t i = 0;
  while (i < text.size()) {
    // A match starts at the first character that is not a terminator and
    // runs to the next terminator, which it includes.
    while (i < text.size() && terminator(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && !terminator(text[i])) ++i;
    if (i >= text.size()) break;  // no terminator left: no further match
    out.push_back(text.substr(start, i + 1 - start));
    ++i;
  }
  return out;
}

size_t count_sentences(std::string_view text) { return find_sentences(text).size(); }

}  // namespace quenlow::seo_analyzer::text
