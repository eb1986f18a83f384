#include "seo_analyzer/utils/text/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>

namespace quenlow::seo_analyzer::text {

struct RegexImpl {
  std::string pattern;
  std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

constexpr std::string_view kWordBoundary = "(?:(?<=\\w)(?!\\w)|(?<!\\w)(?=\\w))";
constexpr std::string_view kNotWordBoundary = "(?:(?<=\\w)(?=\\w)|(?<!\\w)(?!\\w))";

// Rewrites the constructs whose ICU meaning differs from the one promised
// in regex.h: ICU's \b never falls before a combining mark or a format
// character (so "\u0301abc" would hold a word and "abc\u00ADdef" none), and
// its $ also matches before a final line break.
std::string translate(std::string_view p) {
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
      if (e == 'b' && class_depth == 0) out += kWordBoundary;
      else if (e == 'B' && class_depth == 0) out += kNotWordBoundary;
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

// Runs `f(start, end)` for each non-overlapping match; stops when f
// returns false.
template <class F>
void each_match(const RegexImpl& impl, std::string_view text, F f) {
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  {
    std::unique_ptr<icu::RegexMatcher> m(impl.compiled->matcher(status));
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

}  // namespace

Result<Regex> Regex::create(std::string_view pattern) {
  auto impl = std::make_shared<RegexImpl>();
  impl->pattern = std::string(pattern);
  std::string translated = translate(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UParseError perr{};
  icu::UnicodeString upat =
      icu::UnicodeString::fromUTF8(icu::StringPiece(translated.data(), static_cast<int32_t>(translated.size())));
  impl->compiled.reset(icu::RegexPattern::compile(upat, UREGEX_UNIX_LINES, perr, status));
  if (U_FAILURE(status) || !impl->compiled) {
    return Error("invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status));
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
