// The readable text of an HTML page: whether there is enough of it, how
// readable it is, whether its sentences, paragraphs and keywords look
// natural, and how much of the markup it makes up. Also where each page's
// text becomes an embedding in the crawl's vector store and where its
// keyword scores are added to the site-wide totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/utils/guarded.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer {

// The text the content checks judge, and its paragraphs.
struct ContentText {
  // The text of every content element (p, headings, list items, table
  // cells, article, section, main, .content ...) in document order, each
  // piece of text once: an element inside another one is part of that
  // one's text and not taken again. The body's text when the page has no
  // content element. Code, scripts, styles and templates never count.
  // White space collapsed to single spaces.
  std::string text;
  // The text of each content element (or, for a body-only page, of the
  // body and each block in it) outside the content elements (blocks)
  // nested in it, in document order: text before and after a nested one
  // are two paragraphs, inline elements stay part of the text around them,
  // and blank ones are left out. A paragraph is therefore never compared
  // with the element around it.
  std::vector<std::string> paragraphs;
};

// The words and sentences of a text, found once for every check.
struct TextScan {
  std::vector<text::RegexMatch> words;      // matches of \b[a-zA-Z]+\b
  std::vector<std::string_view> sentences;  // matches of [^.!?]+[.!?]

  static TextScan of(std::string_view text);
};

class ContentAnalyzer : public Analyzer {
 public:
  using SiteKeywords = std::unordered_map<std::string, double>;
  using KeywordSource = std::function<Result<std::vector<KeywordAnalysis>>(const std::string& text)>;

  static constexpr std::size_t MIN_WORDS = 300;
  static constexpr double MAX_KEYWORD_DENSITY = 5.0;  // percent
  // Stuffing is repetition: a keyword found fewer times is never reported,
  // however short the text.
  static constexpr std::size_t MIN_KEYWORD_OCCURRENCES = 3;
  static constexpr double MIN_CONTENT_RATIO = 0.3;    // content bytes per HTML byte
  static constexpr std::size_t MIN_SENTENCE_WORDS = 5;
  static constexpr std::size_t MAX_PARAGRAPH_WORDS = 150;
  static constexpr double MIN_READABILITY = 60.0;
  // Paragraphs this short (after trimming) are never reported as repeated.
  static constexpr std::size_t MIN_DUPLICATE_PARAGRAPH_BYTES = 101;
  // Beyond this size the content text is cut, so that a page of megabytes
  // of text does not make every check and the keyword request grow with it.
  static constexpr std::size_t MAX_CONTENT_TEXT_BYTES = 4 * 1024 * 1024;

  // The handles may be null outside a crawl: without a generator or a store
  // no embedding is made or kept, without totals none are added to.
  ContentAnalyzer(std::shared_ptr<Guarded<VectorStore>> vector_store, std::shared_ptr<const CrawlerConfig> config,
                  std::shared_ptr<Guarded<SiteKeywords>> site_keywords,
                  std::shared_ptr<const EmbeddingGenerator> embedding_generator);

  // The text findings, then the content ratio, readability, duplicate
  // paragraphs and the page embedding. Fails only when the keyword request
  // fails; the page then gets no content finding and no embedding.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;
  // analyze in two steps: begin reads the document and sends the keyword
  // request; finish waits for the keywords and returns analyze's findings.
  void begin(const html::Document& document, const url::Url& url) override;
  Result<std::vector<WarningOutput>> finish() override;

  static ContentText extract_content(const html::Document& document);

  // Too little text, very short sentences, very long paragraphs and
  // keyword stuffing; adds the keyword scores to the site-wide totals and
  // keeps them as the page's keywords.
  Result<std::vector<WarningOutput>> analyze_text_content(const ContentText& content, const TextScan& scan);

  // Whether a text counts as a sentence for the short-sentence check: at
  // least two words, and not ending with a domain fragment it contains.
  static bool is_valid_sentence(std::string_view sentence);

  // The text's keywords from the keyword worker (none for blank text,
  // without a request); request_keywords sends the request and returns.
  Result<std::vector<KeywordAnalysis>> analyze_keywords(const std::string& text) const;
  PendingKeywords request_keywords(const std::string& text) const;

  // Flesch reading ease: 206.835 - 1.015 words/sentences - 84.6
  // syllables/words; 0 without words or sentences.
  static double readability_score(const TextScan& scan);
  // Runs of vowels (y included), one less for a final e, at least one.
  static std::uint64_t count_syllables(std::string_view word);

  // The ratio of the last run (content-text bytes per serialized HTML byte).
  std::optional<double> content_density;
  // The page's keywords of the last run (the later score of a repeated one).
  std::unordered_map<std::string, double> page_keywords;
  std::size_t total_words = 0;

  // Tests and benchmarks: answers the keyword requests in place of the
  // keyword worker.
  KeywordSource keywords_for_testing;

 private:
  // What begin found, and the keyword request it sent.
  struct Begun {
    std::vector<WarningOutput> before_keywords;  // text findings
    std::vector<WarningOutput> after_keywords;   // ratio, readability, duplicates
    double content_density = 0.0;
    PendingKeywords keywords;
    std::string text;
    std::string id;  // the page URL
  };

  // The text findings but keyword stuffing; sets total_words.
  std::vector<WarningOutput> text_findings(const ContentText& content, const TextScan& scan);
  // Keyword stuffing: a keyword that occurs at least MIN_KEYWORD_OCCURRENCES
  // times in the text (keyword_analyzer::keyword_occurrences) and whose
  // occurrences times its number of words make up more than
  // MAX_KEYWORD_DENSITY percent of the text's words. Adds the
  // scores to the site-wide totals and keeps them as the page's keywords.
  void add_keyword_findings(const std::string& text, const std::vector<KeywordAnalysis>& keywords,
                            std::vector<WarningOutput>& findings);
  void add_page_embedding(const std::string& text, const std::string& id, std::vector<WarningOutput>& findings);

  std::optional<Begun> begun_;

  std::shared_ptr<Guarded<VectorStore>> vector_store_;
  std::shared_ptr<const CrawlerConfig> config_;  // held for the crawl's lifetime, not read
  std::shared_ptr<Guarded<SiteKeywords>> site_keywords_;
  std::shared_ptr<const EmbeddingGenerator> embedding_generator_;
};

}  // namespace quenlow::seo_analyzer
