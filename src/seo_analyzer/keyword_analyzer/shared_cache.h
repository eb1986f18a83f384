// A bounded cache of computed values by text key, shared by the keyword
// worker's threads: the shards each have their own lock and least-recently-
// used order, and a key that one thread is computing is not computed again
// by another: that one waits for the result instead.
//
// Only values that are a function of their key alone belong here (the
// embedding of a text, the keywords of a text with given options): whoever
// computes a value, and whenever, it is the same.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/lru_cache.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// How a cache has served its lookups so far.
struct CacheStats {
  std::uint64_t lookups = 0;   // distinct keys asked for, per call
  std::uint64_t hits = 0;      // found computed
  std::uint64_t waits = 0;     // found being computed by another thread
  std::uint64_t computed = 0;  // computed by the asking thread
  std::size_t size = 0;
  std::size_t capacity = 0;
  // (hits + waits) / lookups, 0 without lookups.
  double hit_rate() const {
    return lookups ? static_cast<double>(hits + waits) / static_cast<double>(lookups) : 0.0;
  }
};

template <class V>
class SharedCache {
 public:
  // Computes the values of the keys it is given, in that order.
  using Compute = std::function<Result<std::vector<V>>(const std::vector<std::string>&)>;

  // At most `capacity` values (0: no cache at all, every key is computed);
  // keys longer than max_key_bytes are computed every time and never kept.
  explicit SharedCache(std::size_t capacity, std::size_t max_key_bytes = SIZE_MAX)
      : capacity_(capacity), max_key_bytes_(max_key_bytes) {
    const std::size_t n = shard_count(capacity);
    shards_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      shards_.push_back(std::make_unique<Shard>(capacity / n + (i < capacity % n ? 1 : 0)));
    }
  }

  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  // The values of the keys, in order (a repeated key gets its value again).
  // Keys that no one has computed are computed by one call of `compute`, in
  // order of first appearance; keys that another thread is computing are
  // awaited after that. A failed computation is returned as the error; the
  // keys it claimed are released, and whoever waited for them computes
  // them itself.
  Result<std::vector<V>> get(const std::vector<std::string>& keys, const Compute& compute) {
    if (capacity_ == 0) return compute(keys);
    // Distinct keys of this call and the positions that want each.
    std::unordered_map<std::string_view, std::size_t> first;
    std::vector<std::size_t> slot_of(keys.size());
    std::vector<std::string_view> distinct;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto [it, inserted] = first.emplace(keys[i], distinct.size());
      if (inserted) distinct.push_back(keys[i]);
      slot_of[i] = it->second;
    }

    std::vector<std::optional<V>> values(distinct.size());
    std::vector<std::size_t> to_compute;  // indexes into distinct
    std::vector<std::pair<std::size_t, std::shared_ptr<Pending>>> to_await;
    Claims claims(*this);
    std::uint64_t hits = 0;
    for (std::size_t d = 0; d < distinct.size(); ++d) {
      const std::string_view key = distinct[d];
      if (key.size() > max_key_bytes_) {
        to_compute.push_back(d);
        continue;
      }
      Shard& shard = shard_for(key);
      const std::string text(key);
      std::lock_guard lock(shard.mutex);
      if (const V* value = shard.entries.find(text)) {
        values[d] = *value;
        ++hits;
      } else if (auto p = shard.pending.find(key); p != shard.pending.end()) {
        to_await.emplace_back(d, p->second);
      } else {
        auto pending = std::make_shared<Pending>();
        shard.pending.emplace(text, pending);
        claims.add(text, std::move(pending));
        to_compute.push_back(d);
      }
    }
    lookups_ += distinct.size();
    hits_ += hits;
    waits_ += to_await.size();
    computed_ += to_compute.size();

    if (!to_compute.empty()) {
      std::vector<std::string> wanted;
      wanted.reserve(to_compute.size());
      for (std::size_t d : to_compute) wanted.emplace_back(distinct[d]);
      auto result = compute(wanted);
      if (!result) return result.take_error();  // the claims are released on the way out
      if (result->size() != wanted.size()) return Error("the cache's computation returned the wrong number of values");
      for (std::size_t k = 0; k < to_compute.size(); ++k) {
        const std::size_t d = to_compute[k];
        claims.publish(distinct[d], (*result)[k]);
        values[d] = std::move((*result)[k]);
      }
    }

    std::vector<std::string> retry;
    std::vector<std::size_t> retry_slots;
    for (auto& [d, pending] : to_await) {
      std::unique_lock lock(pending->mutex);
      pending->done.wait(lock, [&] { return pending->finished; });
      if (pending->value) {
        values[d] = *pending->value;
      } else {
        retry.emplace_back(distinct[d]);
        retry_slots.push_back(d);
      }
    }
    if (!retry.empty()) {
      auto result = compute(retry);
      if (!result) return result.take_error();
      if (result->size() != retry.size()) return Error("the cache's computation returned the wrong number of values");
      for (std::size_t k = 0; k < retry.size(); ++k) values[retry_slots[k]] = std::move((*result)[k]);
    }

    std::vector<V> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(*values[slot_of[i]]);
    return out;
  }

  // The values of the keys when every one of them is kept, counted as
  // hits; none otherwise (nothing is counted, claimed or awaited then).
  std::optional<std::vector<V>> find_all(const std::vector<std::string>& keys) {
    std::vector<V> out;
    out.reserve(keys.size());
    for (const auto& key : keys) {
      Shard& shard = shard_for(key);
      std::lock_guard lock(shard.mutex);
      const V* value = shard.entries.find(key);
      if (value == nullptr) return std::nullopt;
      out.push_back(*value);
    }
    lookups_ += keys.size();
    hits_ += keys.size();
    return out;
  }

  CacheStats stats() const {
    CacheStats s;
    s.lookups = lookups_.load();
    s.hits = hits_.load();
    s.waits = waits_.load();
    s.computed = computed_.load();
    s.capacity = capacity_;
    for (const auto& shard : shards_) {
      std::lock_guard lock(shard->mutex);
      s.size += shard->entries.size();
    }
    return s;
  }

  std::size_t size() const { return stats().size; }

 private:
  // Hashes std::string and std::string_view alike, for lookups by view.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // A value being computed by one thread; others wait for it.
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<V> value;  // none when the computation failed
  };

  struct Shard {
    explicit Shard(std::size_t capacity) : entries(capacity) {}
    mutable std::mutex mutex;
    LruCache<std::string, V> entries;
    std::unordered_map<std::string, std::shared_ptr<Pending>, TextHash, std::equal_to<>> pending;
  };

  // The keys one call has claimed: each is published with its value, or
  // released (as failed) when the call leaves without one.
  class Claims {
   public:
    explicit Claims(SharedCache& cache) : cache_(cache) {}
    Claims(const Claims&) = delete;
    Claims& operator=(const Claims&) = delete;
    ~Claims() {
      for (auto& [key, pending] : open_) cache_.finish(key, pending, std::nullopt);
    }
    void add(std::string key, std::shared_ptr<Pending> pending) { open_.emplace(std::move(key), std::move(pending)); }
    void publish(std::string_view key, const V& value) {
      auto it = open_.find(key);
      if (it == open_.end()) return;  // too long to keep
      cache_.finish(it->first, it->second, value);
      open_.erase(it);
    }

   private:
    SharedCache& cache_;
    std::unordered_map<std::string, std::shared_ptr<Pending>, TextHash, std::equal_to<>> open_;
  };

  // Enough shards that threads seldom meet on one lock, few enough that
  // each keeps a useful share of the capacity.
  static std::size_t shard_count(std::size_t capacity) {
    return std::clamp<std::size_t>(capacity / 1024, 1, 32);
  }

  Shard& shard_for(std::string_view key) { return *shards_[std::hash<std::string_view>{}(key) % shards_.size()]; }

  // Ends a claim: keeps the value (evicting the least recently used one
  // when the shard is full) and wakes whoever waits for it.
  void finish(const std::string& key, const std::shared_ptr<Pending>& pending, const std::optional<V>& value) {
    Shard& shard = shard_for(key);
    {
      std::lock_guard lock(shard.mutex);
      shard.pending.erase(key);
      if (value) shard.entries.put(key, *value);
    }
    {
      std::lock_guard lock(pending->mutex);
      pending->finished = true;
      pending->value = value;
    }
    pending->done.notify_all();
  }

  std::size_t capacity_;
  std::size_t max_key_bytes_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::atomic<std::uint64_t> lookups_{0}, hits_{0}, waits_{0}, computed_{0};
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
