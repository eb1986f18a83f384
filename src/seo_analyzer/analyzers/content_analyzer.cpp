#include "seo_analyzer/analyzers/content_analyzer.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer {

namespace {

struct Selectors {
  html::Selector content = html::Selector::must(
      "p, h1, h2, h3, h4, h5, h6, li, td, th, figcaption, article, section, main, .content, .main-content");
  html::Selector body = html::Selector::must("body");
  html::Selector exclude = html::Selector::must("script, style, code, pre, noscript, template");
};

const Selectors& selectors() {
  static const Selectors s;
  return s;
}

// A sentence that ends with one of these (with or without its dots) and
// contains it is the tail of a web address, not a sentence. Tried in order.
constexpr std::array<std::string_view, 11> DOMAIN_FRAGMENTS = {
    "www.", ".com", ".org", ".net", ".io", ".gov", ".edu", "github.", "tolvex.", "morvath.", "human.",
};

// The blocks a body-only page is divided into (it has no content element,
// so none of those is listed).
constexpr std::array<std::string_view, 28> BLOCK_LEVEL_ELEMENTS = {
    "address", "aside", "blockquote", "body",     "caption", "center", "dd",   "details", "dialog", "dir",
    "div",     "dl",    "dt",         "fieldset", "figure",  "footer", "form", "header",  "hgroup", "hr",
    "legend",  "menu",  "nav",        "ol",       "summary", "table",  "tr",   "ul",
};

// Snippets of long paragraphs quote their first bytes.
constexpr size_t SNIPPET_BYTES = 50;

bool is_block_level(const html::Node& element) {
  const std::string_view name = element.name();
  for (std::string_view block : BLOCK_LEVEL_ELEMENTS)
    if (block == name) return true;
  return false;
}

// One walk over the subtree of `root` (root included when it is an
// element). Text nodes are appended to `flat` as they stand, and one space
// after every element's children; excluded elements add nothing, not even
// the space. For every candidate element the walk records where its text
// starts and ends in `flat` (`taken`, in document order of the elements),
// and it cuts the text into `runs`: the text of a candidate outside the
// candidates nested in it, one run for each stretch between two of them,
// so that text before and after a nested block are two runs, as a browser
// lays them out in two boxes. Runs come in document order and never
// overlap; text outside every candidate belongs to no run.
struct Collected {
  std::string flat;
  std::vector<std::pair<size_t, size_t>> taken;
  std::vector<std::pair<size_t, size_t>> runs;
};

template <class IsCandidate>
Collected collect(const html::Node& root, IsCandidate is_candidate) {
  Collected c;
  struct Open {
    html::Node element;
    size_t taken_index;
    size_t run_start;  // where the element's current run of loose text began
  };
  std::vector<Open> open;
  auto end_run = [&](size_t start) {
    if (c.flat.size() > start) c.runs.emplace_back(start, c.flat.size());
  };
  auto enter = [&](const html::Node& node) {
    switch (node.kind()) {
      case html::NodeKind::Text:
        c.flat += node.text_data();
        return true;
      case html::NodeKind::Other:
        return false;  // comments and the like
      case html::NodeKind::Element:
        if (node.matches(selectors().exclude)) return false;
        if (is_candidate(node)) {
          if (!open.empty()) end_run(open.back().run_start);
          c.taken.emplace_back(c.flat.size(), c.flat.size());
          open.push_back(Open{node, c.taken.size() - 1, c.flat.size()});
        }
        return true;
    }
    return false;
  };
  auto leave = [&](const html::Node& node) {
    if (!node.is_element()) return;
    c.flat += ' ';
    if (!open.empty() && open.back().element == node) {
      c.taken[open.back().taken_index].second = c.flat.size();
      end_run(open.back().run_start);
      open.pop_back();
      if (!open.empty()) open.back().run_start = c.flat.size();
    }
  };
  if (!root.is_element()) {
    html::walk(root, enter, leave);
  } else if (enter(root)) {
    html::walk(root, enter, leave);
    leave(root);
  }
  return c;
}

std::vector<std::string> paragraphs_of(const Collected& c) {
  std::vector<std::string> paragraphs;
  for (const auto& [start, end] : c.runs) {
    std::string paragraph = text::collapse_white_space(std::string_view(c.flat).substr(start, end - start));
    if (!paragraph.empty()) paragraphs.push_back(std::move(paragraph));
  }
  return paragraphs;
}

// The paragraphs with more than `max_words` words, with their counts. Two
// words need a separator, so a text of n bytes has at most (n + 1) / 2
// words and shorter paragraphs are not searched. The rest are searched in
// one go: the line feed put between two of them is no word character, so
// each counts as it would on its own.
std::vector<std::pair<size_t, size_t>> paragraphs_over(const std::vector<std::string>& paragraphs, size_t max_words) {
  std::string joined;
  std::vector<size_t> index;  // paragraph of each searched piece
  std::vector<size_t> ends;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if ((paragraphs[i].size() + 1) / 2 <= max_words) continue;
    joined += paragraphs[i];
    ends.push_back(joined.size());
    index.push_back(i);
    joined += '\n';
  }
  std::vector<size_t> counts(index.size(), 0);
  size_t p = 0;
  for (const text::RegexMatch& word : text::ascii_word_regex().find_all(joined)) {
    while (p < ends.size() && word.start >= ends[p]) ++p;
    if (p < counts.size()) ++counts[p];
  }
  std::vector<std::pair<size_t, size_t>> over;
  for (size_t k = 0; k < index.size(); ++k)
    if (counts[k] > max_words) over.emplace_back(index[k], counts[k]);
  return over;
}

std::string long_paragraph_snippet(std::string_view paragraph) {
  if (paragraph.size() <= SNIPPET_BYTES) return std::string(text::trim(paragraph));
  return std::string(text::trim(paragraph.substr(0, text::floor_char_boundary(paragraph, SNIPPET_BYTES)))) + "...";
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// Whether the (trimmed) text contains a domain fragment and ends with it,
// with or without the fragment's dots.
bool ends_like_an_address(std::string_view trimmed) {
  for (std::string_view fragment : DOMAIN_FRAGMENTS) {
    if (trimmed.find(fragment) == std::string_view::npos) continue;
    std::string bare;
    for (char c : fragment)
      if (c != '.') bare += c;
    if (trimmed.ends_with(fragment) || trimmed.ends_with(bare)) return true;
  }
  return false;
}

}  // namespace

TextScan TextScan::of(std::string_view text) {
  return TextScan{text::ascii_word_regex().find_all(text), text::find_sentences(text)};
}

ContentAnalyzer::ContentAnalyzer(std::shared_ptr<Guarded<VectorStore>> vector_store,
                                 std::shared_ptr<const CrawlerConfig> config,
                                 std::shared_ptr<Guarded<SiteKeywords>> site_keywords,
                                 std::shared_ptr<const EmbeddingGenerator> embedding_generator)
    : vector_store_(std::move(vector_store)),
      config_(std::move(config)),
      site_keywords_(std::move(site_keywords)),
      embedding_generator_(std::move(embedding_generator)) {}

ContentText ContentAnalyzer::extract_content(const html::Document& document) {
  // Content elements inside code, scripts, styles or templates are skipped
  // with what surrounds them.
  Collected c = collect(document.root(), [](const html::Node& e) { return e.matches(selectors().content); });
  if (c.taken.empty()) {
    const html::Node body = document.select_first(selectors().body);
    if (!body) return {};
    // The body and its blocks give the paragraphs; the text is the body's own.
    c = collect(body, [&](const html::Node& e) { return e == body || is_block_level(e); });
    c.taken.resize(1);
  }
  // Each piece of text once: an element inside one already taken is part
  // of that one's text.
  std::string buffer;
  size_t taken_up_to = 0;
  for (const auto& [start, end] : c.taken) {
    if (start < taken_up_to) continue;
    taken_up_to = end;
    const std::string_view piece = std::string_view(c.flat).substr(start, end - start);
    if (buffer.size() + piece.size() > MAX_CONTENT_TEXT_BYTES) {
      buffer += piece.substr(0, text::floor_char_boundary(piece, MAX_CONTENT_TEXT_BYTES - buffer.size()));
      break;
    }
    buffer += piece;
  }
  return ContentText{text::collapse_white_space(buffer), paragraphs_of(c)};
}

bool ContentAnalyzer::is_valid_sentence(std::string_view sentence) {
  const std::string_view trimmed = text::trim(sentence);
  return !ends_like_an_address(trimmed) && text::ascii_word_regex().count(trimmed) >= 2;
}

std::uint64_t ContentAnalyzer::count_syllables(std::string_view word) {
  auto is_vowel = [](char c) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
  };
  std::int64_t runs = 0;
  bool in_run = false;
  for (char c : word) {
    const bool vowel = is_vowel(c);
    if (vowel && !in_run) ++runs;
    in_run = vowel;
  }
  if (!word.empty() && (word.back() == 'e' || word.back() == 'E')) --runs;
  return runs < 1 ? 1 : static_cast<std::uint64_t>(runs);
}

double ContentAnalyzer::readability_score(const TextScan& scan) {
  if (scan.words.empty() || scan.sentences.empty()) return 0.0;
  std::uint64_t syllables = 0;
  for (const text::RegexMatch& word : scan.words) syllables += count_syllables(word.text);
  const double words = static_cast<double>(scan.words.size());
  const double sentences = static_cast<double>(scan.sentences.size());
  return 206.835 - 1.015 * (words / sentences) - 84.6 * (static_cast<double>(syllables) / words);
}

Result<std::vector<KeywordAnalysis>> ContentAnalyzer::analyze_keywords(const std::string& text) const {
  return request_keywords(text).get();
}

PendingKeywords ContentAnalyzer::request_keywords(const std::string& text) const {
  if (text::trim(text).empty()) return answered_keywords(std::vector<KeywordAnalysis>{});
  if (keywords_for_testing) return answered_keywords(keywords_for_testing(text));
  return KeywordAnalyzer{}.request_keywords(text);
}

std::vector<WarningOutput> ContentAnalyzer::text_findings(const ContentText& content, const TextScan& scan) {
  std::vector<WarningOutput> findings;

  total_words = scan.words.size();
  if (total_words < MIN_WORDS)
    findings.push_back(
        i18n::create_warning("content.too_short", {{"count", decimal(total_words)}, {"min", decimal(MIN_WORDS)}}));

  // Very short sentences. A sentence ends with its terminator, so a word
  // of the text lies either wholly inside one sentence or outside all.
  const char* const base = content.text.data();
  size_t w = 0;
  for (std::string_view sentence : scan.sentences) {
    const size_t start = static_cast<size_t>(sentence.data() - base);
    const size_t end = start + sentence.size();
    while (w < scan.words.size() && scan.words[w].start < start) ++w;
    size_t words = 0;
    while (w < scan.words.size() && scan.words[w].end <= end) ++w, ++words;
    // is_valid_sentence, with the words already counted.
    const std::string_view trimmed = text::trim(sentence);
    if (words < MIN_SENTENCE_WORDS && words >= 2 && !ends_like_an_address(trimmed))
      findings.push_back(i18n::create_warning("content.short_sentence",
                                              {{"sentence", std::string(trimmed)}, {"count", decimal(words)}}));
  }

  for (const auto& [paragraph, words] : paragraphs_over(content.paragraphs, MAX_PARAGRAPH_WORDS))
    findings.push_back(i18n::create_warning("content.long_paragraph",
                                            {{"count", decimal(words)},
                                             {"max", decimal(MAX_PARAGRAPH_WORDS)},
                                             {"snippet", long_paragraph_snippet(content.paragraphs[paragraph])}}));
  return findings;
}

void ContentAnalyzer::add_keyword_findings(const std::string& text, const std::vector<KeywordAnalysis>& keywords,
                                           std::vector<WarningOutput>& findings) {
  // Keyword stuffing: the share of the text's words that a repeated
  // keyword's occurrences take up.
  if (total_words != 0) {
    std::vector<std::string> phrases;
    phrases.reserve(keywords.size());
    for (const KeywordAnalysis& keyword : keywords) phrases.push_back(keyword.keyword);
    const std::vector<size_t> occurrences = keyword_analyzer::keyword_occurrences(text, phrases);
    for (size_t k = 0; k < keywords.size(); ++k) {
      if (occurrences[k] < MIN_KEYWORD_OCCURRENCES) continue;
      const double density = static_cast<double>(occurrences[k] * keyword_analyzer::keyword_word_count(phrases[k])) /
                             static_cast<double>(total_words) * 100.0;
      if (density > MAX_KEYWORD_DENSITY)
        findings.push_back(
            i18n::create_warning("content.keyword_stuffing", {{"keyword", phrases[k]},
                                                              {"count", decimal(occurrences[k])},
                                                              {"density", text::format_fixed(density, 1)}}));
    }
  }
  // The site-wide totals get every keyword of every page, reported or not.
  auto add_keywords = [&](SiteKeywords* totals) {
    if (totals)
      for (const KeywordAnalysis& keyword : keywords) (*totals)[keyword.keyword] += keyword.score;
    page_keywords.clear();
    for (const KeywordAnalysis& keyword : keywords) page_keywords[keyword.keyword] = keyword.score;
  };
  if (site_keywords_)
    site_keywords_->write([&](SiteKeywords& totals) { add_keywords(&totals); });
  else
    add_keywords(nullptr);
}

Result<std::vector<WarningOutput>> ContentAnalyzer::analyze_text_content(const ContentText& content,
                                                                         const TextScan& scan) {
  std::vector<WarningOutput> findings = text_findings(content, scan);
  auto keywords = analyze_keywords(content.text);
  if (!keywords) return keywords.take_error();
  add_keyword_findings(content.text, *keywords, findings);
  return findings;
}

void ContentAnalyzer::add_page_embedding(const std::string& text, const std::string& id,
                                         std::vector<WarningOutput>& findings) {
  if (text::trim(text).empty()) {
    findings.push_back(WarningOutput{"Skipping embedding generation for " + id + ": content is empty.", std::nullopt});
    return;
  }
  if (!embedding_generator_ || !vector_store_) return;
  auto embedding = embedding_generator_->generate_embedding(text);
  if (!embedding) {
    std::string message = "Failed to generate embedding for " + id + ": " + embedding.error().text();
    log::error_text(message);
    findings.push_back(WarningOutput{std::move(message), std::nullopt});
    return;
  }
  Status stored = vector_store_->write(
      [&](VectorStore& store) { return store.add_embeddings({id}, {std::move(embedding.value())}); });
  if (!stored) {
    std::string message = "Failed to add embedding to VectorStore for " + id + ": " + stored.error().text();
    log::error_text(message);
    findings.push_back(WarningOutput{std::move(message), std::nullopt});
  }
}

Result<std::vector<WarningOutput>> ContentAnalyzer::analyze(const html::Document& document, const url::Url& url) {
  begin(document, url);
  return finish();
}

void ContentAnalyzer::begin(const html::Document& document, const url::Url& url) {
  ContentText content = extract_content(document);
  Begun begun;
  begun.keywords = request_keywords(content.text);
  begun.id = url.href();
  {
    const TextScan scan = TextScan::of(content.text);
    begun.before_keywords = text_findings(content, scan);

    const double ratio =
        static_cast<double>(content.text.size()) / static_cast<double>(std::max<size_t>(document.html().size(), 1));
    begun.content_density = ratio;
    if (ratio < MIN_CONTENT_RATIO)
      begun.after_keywords.push_back(
          i18n::create_warning("content.low_density", {{"density", text::format_fixed(ratio * 100.0, 1)},
                                                       {"min", text::format_fixed(MIN_CONTENT_RATIO * 100.0, 1)}}));

    const double score = readability_score(scan);
    if (score < MIN_READABILITY)
      begun.after_keywords.push_back(
          i18n::create_warning("content.low_readability", {{"score", text::format_fixed(score, 1)}}));
  }

  // Repeated paragraphs, each reported against its first occurrence.
  std::unordered_map<std::string_view, size_t> first_position;
  for (size_t i = 0; i < content.paragraphs.size(); ++i) {
    const std::string_view paragraph = text::trim(content.paragraphs[i]);
    if (paragraph.size() < MIN_DUPLICATE_PARAGRAPH_BYTES) continue;
    auto [it, inserted] = first_position.emplace(paragraph, i + 1);
    if (!inserted)
      begun.after_keywords.push_back(
          i18n::create_warning("content.duplicate", {{"pos1", decimal(it->second)}, {"pos2", decimal(i + 1)}}));
  }
  begun.text = std::move(content.text);
  begun_ = std::move(begun);
}

Result<std::vector<WarningOutput>> ContentAnalyzer::finish() {
  if (!begun_) return std::vector<WarningOutput>{};
  Begun begun = std::move(*begun_);
  begun_.reset();
  auto keywords = begun.keywords.get();
  if (!keywords) return keywords.take_error();
  content_density = begun.content_density;
  std::vector<WarningOutput> findings = std::move(begun.before_keywords);
  add_keyword_findings(begun.text, *keywords, findings);
  findings.insert(findings.end(), std::make_move_iterator(begun.after_keywords.begin()),
                  std::make_move_iterator(begun.after_keywords.end()));
  add_page_embedding(begun.text, begun.id, findings);
  return findings;
}

}  // namespace quenlow::seo_analyzer
