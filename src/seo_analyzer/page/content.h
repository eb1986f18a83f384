// What the reports show about a page's text: keywords with scores, the word
// count, heading texts and a few emphasis elements, and the body's hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analysis.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/page/page_output.h"
#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer {

struct ContentData {
  // Nested elements repeat their text once per level (an h1 holds the text
  // of every h1 nested in it); beyond this many bytes in all, the texts of
  // headings and elements are cut, so that a page nested hundreds of
  // levels deep cannot make them grow without bound.
  static constexpr std::size_t MAX_ELEMENT_TEXT_BYTES = 4 * 1024 * 1024;

  std::vector<KeywordAnalysis> keywords;
  std::uint64_t total_word_count = 0;
  std::optional<TextGroups> headings;
  std::optional<TextGroups> additional_info;
  std::optional<std::string> content_hash;

  // Empty record; the two maps exist (empty) only when asked for.
  static ContentData create(bool include_headings, bool include_elements);

  // Fills keywords (from the keyword worker; blocks until it answers), the
  // word count, and the heading and element texts. On an error nothing is
  // changed.
  Status process(const html::Document& document, const CrawlerConfig& config);

  // process in two steps: begin reads the document and sends the keyword
  // request; finish waits for the keywords and fills the record (nothing
  // on an error).
  struct Begun {
    PendingKeywords keywords;
    std::uint64_t total_word_count = 0;
    std::optional<TextGroups> headings;
    std::optional<TextGroups> additional_info;
  };
  Result<Begun> begin(const html::Document& document, const CrawlerConfig& config) const;
  Status finish(Begun begun);

  // The matches of \b[a-zA-Z]+\b, word boundaries taken between Unicode
  // word and non-word characters: "naïve" has no word, "e-mail" two.
  static std::uint64_t count_words(std::string_view text);

  bool operator==(const ContentData&) const = default;
};

}  // namespace quenlow::seo_analyzer
