// A bounded cache of computed values by text key, shared by the keyword
// worker's threads: the shards each have their own lock and least-recently-
// used order, and a key that one thread is computing is not computed again
// by another: that one waits for the result instead. A call computes its
// missing keys a group at a time and starts each group just before computing
// it, so a key another call has claimed but not yet reached is computed by
// whoever needs it first rather than awaited for the whole of that call.
//
// A call with more than one group to compute offers its later groups to
// idle threads (see help), which take them from the last while the call
// works from the first, so that one large call does not leave the other
// threads waiting for work.
//
// Only values that are a function of their key alone belong here (the
// embedding of a text, the keywords of a text with given options): whoever
// computes a value, and whenever, it is the same.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
  double blocked_seconds = 0;  // waiting for keys that other threads compute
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
  // keys longer than max_key_bytes are computed every time and never kept;
  // `compute` is given at most keys_per_compute keys at a time.
  explicit SharedCache(std::size_t capacity, std::size_t max_key_bytes = SIZE_MAX,
                       std::size_t keys_per_compute = SIZE_MAX)
      : capacity_(capacity),
        max_key_bytes_(max_key_bytes),
        keys_per_compute_(std::max<std::size_t>(keys_per_compute, 1)) {
    const std::size_t n = shard_count(capacity);
    shards_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      shards_.push_back(std::make_unique<Shard>(capacity / n + (i < capacity % n ? 1 : 0)));
    }
  }

  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  // Lets idle threads help: `notify` is called (outside every lock of the
  // cache) whenever a call offers keys to compute. Set before any get.
  void on_offer(std::function<void()> notify) { notify_ = std::move(notify); }

  // Computes with `compute` one group of the keys that calls have offered
  // and no thread has started, the oldest call's first, and publishes them
  // (or releases them when the computation fails, to be computed by the
  // call that wants them). False when no call offers any.
  bool help(const Compute& compute) {
    Claims claims(*this);  // releases what it took when the computation fails
    std::vector<std::string> keys;
    {
      std::lock_guard lock(offers_mutex_);
      while (!offers_.empty() && keys.empty()) {
        auto& offered = offers_.front()->keys;
        while (!offered.empty() && keys.size() < keys_per_compute_) {
          auto& [key, pending] = offered.back();
          if (claims.steal(key, pending, true)) keys.push_back(std::move(key));
          offered.pop_back();
        }
        if (offered.empty()) offers_.pop_front();
      }
    }
    if (keys.empty()) return false;
    std::reverse(keys.begin(), keys.end());
    if (auto result = compute(keys); result && result->size() == keys.size()) {
      for (std::size_t k = 0; k < keys.size(); ++k) claims.publish(keys[k], (*result)[k]);
      computed_ += keys.size();
    }
    return true;
  }

  // The values of the keys, in order (a repeated key gets its value again).
  // Keys that no one has computed are computed here, in order of first
  // appearance, a group at a time (the groups after the first are offered
  // to idle threads meanwhile); then keys that another call claimed but has
  // not started are computed here too; keys that another thread is
  // computing are awaited last, helping with offered keys while there are
  // any. A failed computation is returned as the
  // error; the keys this call had not computed are released, and whoever
  // waited for them computes them itself.
  Result<std::vector<V>> get(const std::vector<std::string>& keys, const Compute& compute) {
    if (capacity_ == 0) return compute_in_groups(keys, compute);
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
    // The keys beyond the first group are offered to idle threads until
    // this call has gone through its own keys.
    Offering offering(*this);
    if (notify_ && to_compute.size() > keys_per_compute_) {
      auto offer = std::make_shared<Offer>();
      for (std::size_t i = keys_per_compute_; i < to_compute.size(); ++i) {
        const std::string_view key = distinct[to_compute[i]];
        if (auto pending = claims.pending(key)) offer->keys.emplace_back(std::string(key), std::move(pending));
      }
      offering.post(std::move(offer));
    }

    // Computes keys this call has started and publishes their values.
    auto compute_started = [&](const std::vector<std::size_t>& started) -> Status {
      if (started.empty()) return {};
      std::vector<std::string> wanted;
      wanted.reserve(started.size());
      for (std::size_t d : started) wanted.emplace_back(distinct[d]);
      auto result = compute(wanted);
      if (!result) return result.take_error();  // the claims are released on the way out
      if (result->size() != wanted.size()) return Error("the cache's computation returned the wrong number of values");
      for (std::size_t k = 0; k < started.size(); ++k) {
        const std::size_t d = started[k];
        claims.publish(distinct[d], (*result)[k]);
        values[d] = std::move((*result)[k]);
      }
      computed_ += started.size();
      return {};
    };

    // This call's own keys, a group at a time; one that another call has
    // taken over meanwhile is awaited instead.
    for (std::size_t begin = 0; begin < to_compute.size();) {
      const std::size_t end = begin + std::min(keys_per_compute_, to_compute.size() - begin);
      std::vector<std::size_t> group;
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t d = to_compute[i];
        std::shared_ptr<Pending> other;
        if (claims.start(distinct[d], other)) {
          group.push_back(d);
        } else {
          // Computed for this call by an idle thread, or for another call
          // that needs it too (which saves this call its computation).
          if (!other->helped) ++waits_;
          to_await.emplace_back(d, std::move(other));
        }
      }
      if (auto status = compute_started(group); !status) return status.take_error();
      begin = end;
    }
    offering.withdraw();

    // Keys that another call claimed but has not started.
    std::vector<std::pair<std::size_t, std::shared_ptr<Pending>>> in_progress;
    for (std::size_t next = 0; next < to_await.size();) {
      std::vector<std::size_t> group;
      for (; next < to_await.size() && group.size() < keys_per_compute_; ++next) {
        auto& [d, pending] = to_await[next];
        if (claims.steal(distinct[d], pending)) {
          group.push_back(d);
          --waits_;
        } else {
          in_progress.emplace_back(d, std::move(pending));
        }
      }
      if (auto status = compute_started(group); !status) return status.take_error();
    }

    std::vector<std::string> retry;
    std::vector<std::size_t> retry_slots;
    // While a key another thread computes is not ready, this thread
    // computes keys that calls offer, if there are any.
    auto finished = [](Pending& pending) {
      std::lock_guard lock(pending.mutex);
      return pending.finished;
    };
    for (auto& [d, pending] : in_progress) {
      while (!finished(*pending) && help(compute)) {
      }
    }
    const auto blocked_from = std::chrono::steady_clock::now();
    for (auto& [d, pending] : in_progress) {
      std::unique_lock lock(pending->mutex);
      pending->done.wait(lock, [&] { return pending->finished; });
      if (pending->value) {
        values[d] = *pending->value;
      } else {
        retry.emplace_back(distinct[d]);
        retry_slots.push_back(d);
      }
    }
    if (!in_progress.empty()) {
      blocked_ns_ += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - blocked_from)
              .count());
    }
    if (!retry.empty()) {
      auto result = compute_in_groups(retry, compute);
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
    s.blocked_seconds = static_cast<double>(blocked_ns_.load()) * 1e-9;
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

  // A value claimed by one call and computed by one thread; others wait
  // for it.
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;  // a thread computes it (or has given it up)
    bool helped = false;   // started by an idle thread for the call that claimed it
    bool finished = false;
    std::optional<V> value;  // none when the computation failed
  };

  struct Shard {
    explicit Shard(std::size_t capacity) : entries(capacity) {}
    mutable std::mutex mutex;
    LruCache<std::string, V> entries;
    std::unordered_map<std::string, std::shared_ptr<Pending>, TextHash, std::equal_to<>> pending;
  };

  // The keys one call has claimed or taken over. Each key the call has
  // started is published with its value, or released (as failed) when the
  // call leaves without one; a claimed key that no one has started is
  // released too; one that another call took over is that call's to end.
  class Claims {
   public:
    explicit Claims(SharedCache& cache) : cache_(cache) {}
    Claims(const Claims&) = delete;
    Claims& operator=(const Claims&) = delete;
    ~Claims() {
      for (auto& [key, claim] : open_) {
        if (claim.mine || try_start(*claim.pending)) cache_.finish(key, claim.pending, std::nullopt);
      }
    }
    void add(std::string key, std::shared_ptr<Pending> pending) {
      open_.emplace(std::move(key), Claim{std::move(pending), false});
    }
    // Starts a key this call claimed; false (with the key's pending value)
    // when another call has taken it over. Keys too long to keep are never
    // claimed and always start.
    bool start(std::string_view key, std::shared_ptr<Pending>& other) {
      auto it = open_.find(key);
      if (it == open_.end()) return true;
      if (try_start(*it->second.pending)) {
        it->second.mine = true;
        return true;
      }
      other = std::move(it->second.pending);
      open_.erase(it);
      return false;
    }
    // The pending value of a key this call claimed and has not started;
    // none for other keys.
    std::shared_ptr<Pending> pending(std::string_view key) const {
      auto it = open_.find(key);
      if (it == open_.end() || it->second.mine) return nullptr;
      return it->second.pending;
    }
    // Takes over a key another call claimed, if no one has started it;
    // `helped` when an idle thread takes it for the call that claimed it.
    bool steal(std::string_view key, const std::shared_ptr<Pending>& pending, bool helped = false) {
      if (!try_start(*pending, helped)) return false;
      open_.emplace(std::string(key), Claim{pending, true});
      return true;
    }
    void publish(std::string_view key, const V& value) {
      auto it = open_.find(key);
      if (it == open_.end()) return;  // too long to keep
      cache_.finish(it->first, it->second.pending, value);
      open_.erase(it);
    }

   private:
    struct Claim {
      std::shared_ptr<Pending> pending;
      bool mine;  // started by this call
    };
    static bool try_start(Pending& pending, bool helped = false) {
      std::lock_guard lock(pending.mutex);
      if (pending.started || pending.finished) return false;
      pending.started = true;
      pending.helped = helped;
      return true;
    }
    SharedCache& cache_;
    std::unordered_map<std::string, Claim, TextHash, std::equal_to<>> open_;
  };

  // Keys a call has claimed and offers to idle threads, in the call's
  // order; they take them from the back (the call works from the front).
  struct Offer {
    std::vector<std::pair<std::string, std::shared_ptr<Pending>>> keys;
  };

  // A call's offer, on the board from post until withdraw (or the call's
  // end).
  class Offering {
   public:
    explicit Offering(SharedCache& cache) : cache_(cache) {}
    Offering(const Offering&) = delete;
    Offering& operator=(const Offering&) = delete;
    ~Offering() { withdraw(); }
    void post(std::shared_ptr<Offer> offer) {
      offer_ = offer;
      {
        std::lock_guard lock(cache_.offers_mutex_);
        cache_.offers_.push_back(std::move(offer));
      }
      cache_.notify_();
    }
    void withdraw() {
      if (!offer_) return;
      std::lock_guard lock(cache_.offers_mutex_);
      auto& offers = cache_.offers_;
      offers.erase(std::remove(offers.begin(), offers.end(), offer_), offers.end());
      offer_.reset();
    }

   private:
    SharedCache& cache_;
    std::shared_ptr<Offer> offer_;
  };

  // Computes the keys without the cache, at most keys_per_compute_ at a time.
  Result<std::vector<V>> compute_in_groups(const std::vector<std::string>& keys, const Compute& compute) const {
    if (keys.size() <= keys_per_compute_) return compute(keys);
    std::vector<V> out;
    out.reserve(keys.size());
    for (std::size_t begin = 0; begin < keys.size();) {
      const std::size_t end = begin + std::min(keys_per_compute_, keys.size() - begin);
      auto result = compute(std::vector<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                                                     keys.begin() + static_cast<std::ptrdiff_t>(end)));
      if (!result) return result.take_error();
      if (result->size() != end - begin) return Error("the cache's computation returned the wrong number of values");
      for (auto& v : *result) out.push_back(std::move(v));
      begin = end;
    }
    return out;
  }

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
      auto it = shard.pending.find(key);
      if (it != shard.pending.end() && it->second == pending) shard.pending.erase(it);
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
  std::size_t keys_per_compute_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::function<void()> notify_;
  std::mutex offers_mutex_;
  std::deque<std::shared_ptr<Offer>> offers_;  // oldest first
  std::atomic<std::uint64_t> lookups_{0}, hits_{0}, waits_{0}, computed_{0}, blocked_ns_{0};
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
