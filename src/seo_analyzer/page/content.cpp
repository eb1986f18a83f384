#include "seo_analyzer/page/content.h"

#include <initializer_list>

#include <unicode/uchar.h>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/content_extraction.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer {

namespace {

// Decodes the code point at text[i] and returns its length; an ill-formed
// byte reads as U+FFFD of length 1.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  std::uint32_t value = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
  }
  cp = 0xFFFD;
  if (len == 0 || i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 1;
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return len;
}

bool is_ascii_letter(std::uint32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

// Unicode word characters: letters of any script, marks, decimal digits,
// connector punctuation, and the two joiners.
bool is_word_char(std::uint32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp) || (cp >= '0' && cp <= '9') || cp == '_';
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return cp == 0x200C || cp == 0x200D;
  }
}

// Texts of all elements of the tag, trimmed, empty ones skipped.
std::vector<std::string> element_texts(const html::Document& document, const html::Selector& selector) {
  std::vector<std::string> texts;
  for (const auto& element : document.select(selector)) {
    const std::string text = element.text();
    const std::string_view trimmed = text::trim(text);
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  return texts;
}

struct TagSelectors {
  std::vector<std::string> tags;
  std::vector<html::Selector> selectors;

  explicit TagSelectors(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      tags.emplace_back(name);
      selectors.push_back(html::Selector::must(name));
    }
  }

  void collect(const html::Document& document, TextGroups& into) const {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      auto texts = element_texts(document, selectors[i]);
      if (!texts.empty()) into[tags[i]] = std::move(texts);
    }
  }
};

}  // namespace

ContentData ContentData::create(bool include_headings, bool include_elements) {
  ContentData data;
  if (include_headings) data.headings = TextGroups{};
  if (include_elements) data.additional_info = TextGroups{};
  return data;
}

std::uint64_t ContentData::count_words(std::string_view text) {
  std::uint64_t count = 0;
  bool previous_is_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    if (!is_ascii_letter(cp)) {
      previous_is_word = is_word_char(cp);
      i += len;
      continue;
    }
    // A run of ASCII letters: a match when neither neighbour is a word character.
    const bool starts_at_boundary = !previous_is_word;
    while (i < text.size() && is_ascii_letter(static_cast<unsigned char>(text[i]))) ++i;
    previous_is_word = true;
    bool ends_at_boundary = true;
    if (i < text.size()) {
      std::uint32_t next = 0;
      decode_utf8(text, i, next);
      ends_at_boundary = !is_word_char(next);
    }
    if (starts_at_boundary && ends_at_boundary) ++count;
  }
  return count;
}

Status ContentData::process(const html::Document& document, const CrawlerConfig& config) {
  auto text = content_extraction::extract_text_for_embedding(document, config);
  if (!text) return Error("Failed to extract text for keyword analysis: " + text.error().text());

  auto found = KeywordAnalyzer{}.analyze_keywords(*text);
  if (!found) return found.take_error();
  keywords = std::move(found.value());
  total_word_count = count_words(*text);

  // Parsed once per process, shared by every page.
  static const TagSelectors heading_tags{"h1", "h2", "h3", "h4", "h5", "h6"};
  static const TagSelectors element_tags{"blockquote", "pre", "code", "strong", "em", "mark"};
  if (headings) heading_tags.collect(document, *headings);
  if (additional_info) element_tags.collect(document, *additional_info);
  return {};
}

}  // namespace quenlow::seo_analyzer
