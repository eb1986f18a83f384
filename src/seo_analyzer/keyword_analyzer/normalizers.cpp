#include "seo_analyzer/keyword_analyzer/normalizers.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Calls fn(begin, end) for every maximal run of non-white-space characters.
// Ill-formed bytes count as non-white-space.
template <class Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t word_start = -1;
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space) {
      if (word_start >= 0) fn(word_start, at);
      word_start = -1;
    } else if (word_start < 0) {
      word_start = at;
    }
  }
  if (word_start >= 0) fn(word_start, n);
}

}  // namespace

std::string normalize_keyword(std::string_view keyword) {
  std::string text(keyword);
  if (ends_with(text, "'s")) text.resize(text.size() - 2);
  if (ends_with(text, "'")) text.resize(text.size() - 1);
  if (text.size() > 3 && ends_with(text, "ies")) {
    text.resize(text.size() - 3);
    text += 'y';
  } else if (text.size() >= 3 && ends_with(text, "es")) {
    text.resize(text.size() - 2);
  } else if (text.size() >= 2 && ends_with(text, "s")) {
    text.resize(text.size() - 1);
  }
  return text;
}

std::string normalize_text(std::string_view text) {
  std::string out;
  std::string_view previous;
  bool have_previous = false;
  for_each_word(text, [&](int32_t begin, int32_t end) {
    const std::string_view word = text.substr(begin, end - begin);
    if (have_previous && word == previous) return;
    if (!out.empty()) out += ' ';
    out.append(word);
    previous = word;
    have_previous = true;
  });
  return out;
}

std::vector<std::string> normalize_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(normalize_text(t));
  return out;
}

std::string lowercase_text(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::vector<std::string> lowercase_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(lowercase_text(t));
  return out;
}

bool is_blank(std::string_view text) {
  bool blank = true;
  for_each_word(text, [&](int32_t, int32_t) { blank = false; });
  return blank;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
