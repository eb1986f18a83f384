/*
 * Builds a page's ContentData in two phases. begin extracts the page text, sends it to the keyword
 * analyzer, counts its words and collects heading and emphasis texts into a Begun. finish waits
 * for the keywords and only then moves everything into the record, so an error leaves the record
 * unchanged. Heading and element texts share one byte budget per page, and headings take from it
 * first.
 */
#include "seo_analyzer/page/content.h"

#include <initializer_list>

#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/utils/content_extraction.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/regex.h"

namespace quenlow::seo_analyzer {

namespace {

// Texts of all elements of the tag, trimmed, empty ones skipped. Each text
// takes its bytes from `budget`; one longer than what is left is cut to it
// (and trimmed again), and once nothing is left no text is read.
std::vector<std::string> element_texts(const html::Document& document, const html::Selector& selector,
                                       std::size_t& budget) {
  std::vector<std::string> texts;
  for (const auto& element : document.select(selector)) {
    // A spent budget stops the scan, so every later tag in collect yields no texts.
    if (budget == 0) break;
    const std::string_view trimmed = element.trimmed_text(budget);
    // Whitespace-only elements are skipped and cost no budget.
    if (trimmed.empty()) continue;
    budget -= trimmed.size();
    texts.emplace_back(trimmed);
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

  void collect(const html::Document& document, TextGroups& into, std::size_t& budget) const {
    // tags and selectors are filled in the same constructor loop, so index i names the same tag in
    // both.
    for (std::size_t i = 0; i < tags.size(); ++i) {
      auto texts = element_texts(document, selectors[i], budget);
      // A tag with no texts gets no entry: a page without h3 elements has no "h3" key rather than
      // an empty list.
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
  return text::ascii_word_regex().count(text);
}

Status ContentData::process(const html::Document& document, const CrawlerConfig& config) {
  auto begun = begin(document, config);
  if (!begun) return begun.take_error();
  return finish(std::move(*begun));
}

Result<ContentData::Begun> ContentData::begin(const html::Document& document, const CrawlerConfig& config) const {
  auto page_text = content_extraction::extract_text_for_embedding(document, config.text_extraction());
  if (!page_text) return Error("Failed to extract text for keyword analysis: " + page_text.error().text());

  // begin is const and copies the record's optional maps, so only the maps that create() made
  // exist get filled. For example, a record from create(true, false) collects headings but no
  // element texts.
  Begun begun{KeywordAnalyzer{}.request_keywords(*page_text), count_words(*page_text), headings, additional_info};
  // Parsed once per process, shared by every page.
  static const TagSelectors heading_tags{"h1", "h2", "h3", "h4", "h5", "h6"};
  static const TagSelectors element_tags{"blockquote", "pre", "code", "strong", "em", "mark"};
  std::size_t budget = MAX_ELEMENT_TEXT_BYTES;
  // Headings run first, so a page whose headings use the whole 4 MiB budget gets no element texts
  // at all.
  if (begun.headings) heading_tags.collect(document, *begun.headings, budget);
  if (begun.additional_info) element_tags.collect(document, *begun.additional_info, budget);
  return begun;
}

Status ContentData::finish(Begun begun) {
  auto found = begun.keywords.get();
  if (!found) return found.take_error();
  keywords = std::move(found.value());
  total_word_count = begun.total_word_count;
  headings = std::move(begun.headings);
  additional_info = std::move(begun.additional_info);
  return {};
}

}  // namespace quenlow::seo_analyzer
