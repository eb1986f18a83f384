// The front of the keyword-model worker: keyword extraction and sentence
// embeddings. All instances are interchangeable; every request goes to the
// one process-wide worker. Calls block the calling thread until answered,
// but for request_keywords, whose answer is waited for when it is read.
#pragma once

#include <cstddef>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analysis.h"

namespace quenlow::seo_analyzer {

struct KeywordExtractionOptions {
  std::size_t num_keywords = 50;
  std::pair<std::size_t, std::size_t> ngram_range{1, 2};
};

// A keyword request sent ahead; get() waits for its answer.
using PendingKeywords = std::future<Result<std::vector<KeywordAnalysis>>>;

// An answer known without a request.
PendingKeywords answered_keywords(Result<std::vector<KeywordAnalysis>> answer);

class KeywordAnalyzer {
 public:
  // At most 50 keywords, highest score first; blank text gives none
  // without a request.
  Result<std::vector<KeywordAnalysis>> analyze_keywords(const std::string& text) const;
  // The same, with the request sent now and its answer waited for when it
  // is read, so that the caller can let go of what it no longer needs
  // while the model works.
  PendingKeywords request_keywords(const std::string& text) const;
  Result<std::vector<std::vector<KeywordAnalysis>>> analyze_keywords_with_options(
      const std::vector<std::string>& texts, const KeywordExtractionOptions& options) const;
  // One vector per text (384 floats with the built-in model).
  Result<std::vector<std::vector<float>>> generate_embedding_batch(const std::vector<std::string>& texts) const;
};

}  // namespace quenlow::seo_analyzer
