// The keyword replies to the most recent distinct page texts. Keyword
// extraction is deterministic, so a text asked for again (the page record
// and the content analyzer may both send the same text) is answered from
// here without a second model pass. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/utils/lru_cache.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

class ReplyCache {
 public:
  // Texts longer than max_text_bytes are never kept.
  ReplyCache(std::size_t max_entries, std::size_t max_text_bytes);

  std::optional<std::vector<KeywordAnalysis>> find(const std::string& text);
  void store(const std::string& text, const std::vector<KeywordAnalysis>& reply);

  // Lookups answered and not answered so far.
  std::size_t hits() const;
  std::size_t misses() const;

 private:
  mutable std::mutex mutex_;
  std::size_t max_text_bytes_;
  LruCache<std::string, std::vector<KeywordAnalysis>> replies_;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
};

// The cache of KeywordAnalyzer::analyze_keywords (one set of options, so
// the text alone is the key). Sized for the pages analysed at one time:
// each page asks for its texts one after the other on one thread.
ReplyCache& keyword_reply_cache();

}  // namespace quenlow::seo_analyzer::keyword_analyzer
