// Keyword extraction over the sentence-embedding model: the candidate
// phrases of a text (runs of words without English stop words, one or more
// words long) are scored by the cosine similarity of their embedding to the
// embedding of the whole text; the best ones are the text's keywords.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/keyword_analyzer/shared_cache.h"
#include "seo_analyzer/keyword_analyzer/text_encoder.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

struct ScoredKeyword {
  std::string text;
  float score = 0.0f;
};

// The 318 English stop words that the usual bag-of-words tools leave out.
const std::unordered_set<std::string_view>& english_stop_words();

// The words of a text: runs of two or more Unicode word characters
// (letters, marks, decimal digits, connector punctuation), lower-cased.
std::vector<std::string> candidate_words(std::string_view text);

// The words candidate phrases are made of: candidate_words without the
// English stop words.
std::vector<std::string> phrase_words(std::string_view text);

// The distinct candidate phrases of a text in order of first appearance:
// for each length n of the range, every run of n consecutive phrase_words,
// joined by single spaces.
std::vector<std::string> candidate_phrases(std::string_view text, std::pair<std::size_t, std::size_t> ngram_range);

// The number of words of a keyword: its spaces plus one (normalisation
// never takes a space away).
std::size_t keyword_word_count(std::string_view keyword);

// How often each keyword (as the worker hands it back: a candidate phrase
// through normalize_keyword) occurs in a text: the number of runs of as
// many consecutive phrase_words as the keyword has words that, joined by
// single spaces and normalised, give the keyword. Every run counts, also a
// word that repeats the one before it.
std::vector<std::size_t> keyword_occurrences(std::string_view text, const std::vector<std::string>& keywords);

// An embedding that the cache and the extractions using it share.
using SharedEmbedding = std::shared_ptr<const std::vector<float>>;

// The embeddings of short texts (candidate phrases), computed once per
// process: a bounded cache shared by every extraction, with each text
// computed by one thread at a time (see SharedCache).
class EmbeddingCache {
 public:
  explicit EmbeddingCache(std::size_t capacity, std::size_t max_key_bytes = 256);
  // Embeddings of the texts, computed with the encoder for those not cached.
  Result<std::vector<std::vector<float>>> embed(const TextEncoder& encoder, const std::vector<std::string>& texts);
  // The same without copies: a page's candidates can take megabytes.
  Result<std::vector<SharedEmbedding>> embed_shared(const TextEncoder& encoder,
                                                    const std::vector<std::string>& texts);
  std::size_t size() const { return cache_.size(); }
  CacheStats stats() const { return cache_.stats(); }
  // Idle threads may compute the candidates of another thread's long call
  // (see SharedCache::on_offer and SharedCache::help).
  void on_offer(std::function<void()> notify) { cache_.on_offer(std::move(notify)); }
  bool help(const TextEncoder& encoder);

 private:
  SharedCache<SharedEmbedding> cache_;
};

class KeywordExtractor {
 public:
  KeywordExtractor(std::shared_ptr<const TextEncoder> encoder, KeywordExtractionOptions options,
                   std::shared_ptr<EmbeddingCache> cache);

  // For each text, its best candidates (at most num_keywords), highest
  // score first; candidates of equal score keep their order of appearance.
  // A text's list depends on that text alone, not on the others of the call.
  // Fails for an empty or reversed n-gram range, or when the model fails.
  Result<std::vector<std::vector<ScoredKeyword>>> predict(const std::vector<std::string>& texts) const;

  const KeywordExtractionOptions& options() const { return options_; }

 private:
  std::shared_ptr<const TextEncoder> encoder_;
  KeywordExtractionOptions options_;
  std::shared_ptr<EmbeddingCache> cache_;
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
