/*
 * Wraps an LRU cache of keyword replies, keyed by page text, behind one mutex with hit and miss
 * counters, and provides the single process-wide instance.
 */
#include "seo_analyzer/keyword_analyzer/reply_cache.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

constexpr std::size_t MAX_ENTRIES = 64;
// A page text cut to the default 8000 characters fits well below this.
constexpr std::size_t MAX_TEXT_BYTES = 64 * 1024;

}  // namespace

ReplyCache::ReplyCache(std::size_t max_entries, std::size_t max_text_bytes)
    : max_text_bytes_(max_text_bytes), replies_(max_entries) {}

std::optional<std::vector<KeywordAnalysis>> ReplyCache::find(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Oversized texts count as misses without a lookup, since store never keeps them.
  const std::vector<KeywordAnalysis>* reply = text.size() <= max_text_bytes_ ? replies_.find(text) : nullptr;
  if (reply == nullptr) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  // The reply is copied while the lock is held, because the pointer refers into the cache, which
  // other threads may change once the lock is released.
  return *reply;
}

void ReplyCache::store(const std::string& text, const std::vector<KeywordAnalysis>& reply) {
  if (text.size() > max_text_bytes_) return;
  std::lock_guard lock(mutex_);
  replies_.put(text, reply);
}

std::size_t ReplyCache::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

std::size_t ReplyCache::misses() const {
  std::lock_guard lock(mutex_);
  return misses_;
}

ReplyCache& keyword_reply_cache() {
  // A function-local static is initialised once, thread-safely, on the first call.
  static ReplyCache cache(MAX_ENTRIES, MAX_TEXT_BYTES);
  return cache;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
