/*
 * Small text helpers. Keyword endings are trimmed by fixed suffix rules, and page texts are
 * collapsed into single-spaced words without immediate repeats. Lower-casing and the blank check
 * defer to the unicode text utilities.
 */
#include "seo_analyzer/keyword_analyzer/normalizers.h"

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

std::string normalize_keyword(std::string_view keyword) {
  std::string word(keyword);
  // Possessives go first so the plural rules see the bare word: "dogs'" loses its apostrophe, then
  // "s", giving "dog"; "city's" gives "city".
  if (word.ends_with("'s")) word.resize(word.size() - 2);
  if (word.ends_with("'")) word.resize(word.size() - 1);
  // Only one branch applies, tried longest suffix first: "cities" becomes "city", "boxes" becomes
  // "box" and "cats" becomes "cat"; a lone "s" stays.
  if (word.size() > 3 && word.ends_with("ies")) {
    word.resize(word.size() - 3);
    word += 'y';
  } else if (word.size() >= 3 && word.ends_with("es")) {
    word.resize(word.size() - 2);
  } else if (word.size() >= 2 && word.ends_with("s")) {
    word.resize(word.size() - 1);
  }
  return word;
}

std::string normalize_text(std::string_view text) {
  std::string out;
  std::string_view previous;
  bool have_previous = false;
  for (const std::string_view word : text::split_white_space(text)) {
    // previous views the input text, which outlives the loop; "the the cat" becomes "the cat".
    if (have_previous && word == previous) continue;
    if (!out.empty()) out += ' ';
    out.append(word);
    previous = word;
    have_previous = true;
  }
  return out;
}

std::vector<std::string> normalize_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(normalize_text(t));
  return out;
}

std::string lowercase_text(std::string_view text) { return text::to_lower(text); }

std::vector<std::string> lowercase_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(lowercase_text(t));
  return out;
}

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

}  // namespace quenlow::seo_analyzer::keyword_analyzer
