/*
 * Implements the vector store on LMDB: one unnamed database whose keys are 4-byte big-endian item
 * numbers and whose values are the raw floats of a normalised vector. The in-memory maps
 * id_to_item and item_to_id translate page ids to item numbers and back; an item number is both
 * the index into item_to_id and the database key. add_embeddings writes in one transaction and
 * updates the maps only after it commits. Every read walks the database through for_each, which
 * visits keys in ascending order and hands each value to a callback, so searches and exports share
 * one path and one order.
 */
#include "seo_analyzer/vector_store.h"

#include <lmdb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/files.h"

namespace quenlow::seo_analyzer {

namespace {

// Joins the caller's message with LMDB's text for the return code.
Error lmdb_error(const char* what, int rc) { return Error(std::string(what) + ": " + mdb_strerror(rc)); }

// Item numbers are stored big-endian, so the database's key order is the
// order of storing.
std::array<unsigned char, 4> item_key(std::uint32_t item) {
  // For example item 258 becomes 00 00 01 02; with big-endian bytes LMDB's bytewise key order is
  // numeric order (255 as 00 00 00 FF sorts before 256 as 00 00 01 00).
  return {static_cast<unsigned char>(item >> 24), static_cast<unsigned char>(item >> 16),
          static_cast<unsigned char>(item >> 8), static_cast<unsigned char>(item)};
}

std::uint32_t item_from_key(const MDB_val& key) {
  // Precondition: the key is exactly 4 bytes; for_each checks mv_size before calling this.
  const auto* p = static_cast<const unsigned char*>(key.mv_data);
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Copies `count` floats out of a stored value (LMDB aligns values to two
// bytes only, so they are copied, never read in place).
void copy_floats(float* out, const MDB_val& value, std::size_t count) {
  // The caller must make sure the value holds at least count floats; the callers check the size
  // exactly or take the smaller of the two.
  if (count != 0) std::memcpy(out, value.mv_data, count * sizeof(float));
}

// A read transaction that is always ended.
struct ReadTxn {
  // Owns one read transaction and aborts it when destroyed.
  MDB_txn* txn = nullptr;
  ReadTxn() = default;
  // Moving hands over ownership; nulling the source keeps the transaction from being aborted
  // twice.
  ReadTxn(ReadTxn&& other) noexcept : txn(other.txn) { other.txn = nullptr; }
  // Assignment is deleted so an owned transaction is never overwritten without being aborted.
  ReadTxn& operator=(ReadTxn&&) = delete;
  ~ReadTxn() {
    if (txn) mdb_txn_abort(txn);
  }
};

}  // namespace

// The square root of the sum of squares, e.g. {3, 4} gives 5.
float embedding_length(const float* v, std::size_t n) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// {3, 4} becomes {0.6, 0.8}; a zero or near-zero vector is left as it is, so nothing is divided by
// zero.
void normalize_embedding(std::vector<float>& v) {
  const float length = embedding_length(v.data(), v.size());
  if (length > MIN_EMBEDDING_LENGTH)
    for (float& x : v) x /= length;
}

// env owns the LMDB environment, closed when the impl is destroyed; the maps are the only record
// of page ids.
struct VectorStoreImpl {
  MDB_env* env = nullptr;
  MDB_dbi db = 0;
  std::unordered_map<std::string, std::uint32_t> id_to_item;
  std::vector<std::string> item_to_id;  // index: item number
  std::size_t dimensions = 0;

  ~VectorStoreImpl() {
    if (env) mdb_env_close(env);
  }

  Result<ReadTxn> begin_read() const {
    ReadTxn r;
    if (int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &r.txn); rc != 0) {
      // A failed begin leaves no transaction, so the destructor must not abort one.
      r.txn = nullptr;
      return lmdb_error("failed to begin a read transaction", rc);
    }
    return r;
  }

  // Calls f(item, vector bytes) for every item of the maps, in store order.
  // An item of the maps that the database lacks is reported and skipped.
  template <class F>
  Status for_each(F&& f) const {
    // The read transaction is held for the whole walk and ended on every return path.
    auto txn = begin_read();
    if (!txn) return txn.take_error();
    MDB_cursor* cursor = nullptr;
    if (int rc = mdb_cursor_open(txn->txn, db, &cursor); rc != 0) return lmdb_error("failed to open a cursor", rc);
    const auto count = static_cast<std::uint32_t>(item_to_id.size());
    std::uint32_t expected = 0;
    // Warns for each item number from expected up to but not including up_to; with keys 0, 1, 3
    // and four items in the maps, item 2 is reported on reaching key 3.
    auto skip_missing = [&](std::uint32_t up_to) {
      for (; expected < up_to; ++expected)
        log::warn_text("Item " + std::to_string(expected) +
                       " found in local map but not in the index database. Skipping.");
    };
    MDB_val key, value;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == 0) {
      // Keys of any other size are not item keys and are passed over.
      if (key.mv_size == 4) {
        const std::uint32_t item = item_from_key(key);
        // Keys ascend, so once one is at or past the map's size every later one is too.
        if (item >= count) break;
        skip_missing(item);
        f(item, value);
        expected = item + 1;
      }
      rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    mdb_cursor_close(cursor);
    // MDB_NOTFOUND is the cursor's normal end, not an error.
    if (rc != 0 && rc != MDB_NOTFOUND) return lmdb_error("failed to read the vector store", rc);
    // Items after the last stored key are reported here.
    skip_missing(count);
    return {};
  }
};

VectorStore::VectorStore(VectorStore&&) noexcept = default;
VectorStore& VectorStore::operator=(VectorStore&&) noexcept = default;
VectorStore::~VectorStore() = default;

Result<VectorStore> VectorStore::create(const std::string& folder, std::size_t dimension, std::size_t map_size) {
  if (Status created = platform::create_dir_all(folder); !created) return created.take_error();

  // Held in a unique_ptr so that every early return closes the environment through the impl's
  // destructor.
  auto impl = std::make_unique<VectorStoreImpl>();
  impl->dimensions = dimension;
  if (int rc = mdb_env_create(&impl->env); rc != 0) {
    // A failed create leaves no environment to close.
    impl->env = nullptr;
    return lmdb_error("failed to create the LMDB environment", rc);
  }
  // The map size has to be set before the environment is opened.
  if (int rc = mdb_env_set_mapsize(impl->env, map_size); rc != 0) return lmdb_error("failed to set the map size", rc);
  // Read transactions are not tied to threads: readers run on task threads.
  // The store lives for one crawl in a folder that is removed at once, so
  // commits are not flushed to the disk (a flush per page costs more than
  // the page's whole write).
  if (int rc = mdb_env_open(impl->env, folder.c_str(), MDB_NOTLS | MDB_NOSYNC | MDB_NOMETASYNC, 0666); rc != 0)
    return lmdb_error("failed to open the LMDB environment", rc);

  // The unnamed database is opened once in a committed write transaction, so its handle stays
  // usable in later transactions.
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(impl->env, nullptr, 0, &txn); rc != 0)
    return lmdb_error("failed to begin a write transaction", rc);
  if (int rc = mdb_dbi_open(txn, nullptr, MDB_CREATE, &impl->db); rc != 0) {
    mdb_txn_abort(txn);
    return lmdb_error("failed to open the database", rc);
  }
  if (int rc = mdb_txn_commit(txn); rc != 0) return lmdb_error("failed to commit", rc);

  VectorStore store;
  store.impl_ = std::move(impl);
  return store;
}

std::size_t VectorStore::dimension() const { return impl_->dimensions; }

Status VectorStore::add_embeddings(const std::vector<std::string>& ids,
                                   const std::vector<std::vector<float>>& vectors) {
  // A count mismatch fails before any transaction is begun.
  if (ids.size() != vectors.size()) return Error("Number of IDs and embeddings must match.");
  if (ids.empty()) return {};

  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(impl_->env, nullptr, 0, &txn); rc != 0)
    return lmdb_error("failed to begin a write transaction", rc);

  // New entries are recorded in the maps only once the transaction has
  // committed, so a failed call leaves the store as it was.
  std::vector<std::string> added;
  std::unordered_map<std::string, std::uint32_t> added_index;
  // Numbers are handed out only to entries actually written, so skipped entries leave no gaps in
  // the keys.
  auto next_item = static_cast<std::uint32_t>(impl_->item_to_id.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    // Checks both stored ids and ids earlier in this batch; the first occurrence wins.
    if (impl_->id_to_item.count(id) || added_index.count(id)) {
      log::warn_text("Embedding for ID '" + id + "' already exists in VectorStore. Skipping.");
      continue;
    }
    if (vectors[i].size() != impl_->dimensions) {
      log::error_text("Embedding for ID '" + id + "' has incorrect dimension. Skipping.");
      continue;
    }
    // Stops before the counter could wrap around to 0 and overwrite item 0.
    if (next_item == std::numeric_limits<std::uint32_t>::max()) {
      mdb_txn_abort(txn);
      return Error("the vector store is full");
    }
    std::vector<float> v = vectors[i];
    normalize_embedding(v);
    auto key_bytes = item_key(next_item);
    MDB_val key{key_bytes.size(), key_bytes.data()};
    // The value is dimension × 4 bytes, e.g. 1536 floats take 6144 bytes.
    MDB_val value{v.size() * sizeof(float), v.data()};
    if (int rc = mdb_put(txn, impl_->db, &key, &value, 0); rc != 0) {
      mdb_txn_abort(txn);
      return lmdb_error("failed to store an embedding", rc);
    }
    added_index.emplace(id, next_item);
    added.push_back(id);
    ++next_item;
  }
  // When the commit fails, the maps are untouched, so the store is as it was.
  if (int rc = mdb_txn_commit(txn); rc != 0) return lmdb_error("failed to commit", rc);
  for (auto& id : added) {
    // Assigns the same numbers as next_item did: both count up from the same size, in the same
    // order.
    impl_->id_to_item.emplace(id, static_cast<std::uint32_t>(impl_->item_to_id.size()));
    impl_->item_to_id.push_back(std::move(id));
  }
  return {};
}

Result<std::vector<std::pair<std::string, float>>> VectorStore::find_nearest_neighbors(
    const std::vector<float>& query, std::size_t k, const std::string* exclude_id) const {
  std::vector<std::pair<std::string, float>> result;
  // An empty result comes before the dimension check, so a wrong-sized query on an empty store is
  // no error.
  if (k == 0 || impl_->item_to_id.empty()) return result;
  if (query.size() != impl_->dimensions)
    return Error("query vector has " + std::to_string(query.size()) + " dimensions, the store holds " +
                 std::to_string(impl_->dimensions));
  // Stored vectors are unit length, so the dot product is the cosine similarity unless a vector
  // was too short to normalise.
  std::vector<float> q = query;
  normalize_embedding(q);

  // An exclude id that is not stored leaves nothing excluded.
  std::optional<std::uint32_t> excluded;
  if (exclude_id) {
    if (auto it = impl_->id_to_item.find(*exclude_id); it != impl_->id_to_item.end()) excluded = it->second;
  }

  // Exact search: the dot product with every stored vector.
  std::vector<std::pair<std::uint32_t, float>> scored;
  scored.reserve(impl_->item_to_id.size());
  std::vector<float> v(impl_->dimensions);
  auto status = impl_->for_each([&](std::uint32_t item, const MDB_val& value) {
    if (excluded && item == *excluded) return;
    // Values of another size are skipped rather than read past their end.
    if (item >= impl_->item_to_id.size() || value.mv_size != v.size() * sizeof(float)) return;
    copy_floats(v.data(), value, v.size());
    float dot = 0.0f;
    for (std::size_t i = 0; i < v.size(); ++i) dot += q[i] * v[i];
    scored.emplace_back(item, dot);
  });
  if (!status) return status.take_error();

  // Best first; equal scores in store order; a NaN score ranks last.
  const auto rank = [](float s) { return std::isnan(s) ? -std::numeric_limits<float>::infinity() : s; };
  const auto better = [&](const auto& a, const auto& b) {
    const float ra = rank(a.second), rb = rank(b.second);
    if (ra != rb) return ra > rb;
    return a.first < b.first;
  };
  // k larger than the number of scored items returns them all.
  const std::size_t n = std::min(k, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(), better);
  result.reserve(n);
  // The raw dot product is returned as the score, a NaN included.
  for (std::size_t i = 0; i < n; ++i) result.emplace_back(impl_->item_to_id[scored[i].first], scored[i].second);
  return result;
}

// Answered from the maps alone, without a transaction.
Result<bool> VectorStore::is_empty() const { return impl_->item_to_id.empty(); }

Result<std::vector<std::pair<std::string, std::vector<float>>>> VectorStore::get_all_embeddings_with_ids() const {
  std::vector<std::pair<std::string, std::vector<float>>> result;
  if (impl_->item_to_id.empty()) return result;
  result.reserve(impl_->item_to_id.size());
  auto status = impl_->for_each([&](std::uint32_t item, const MDB_val& value) {
    // A stored value shorter than the dimension gives a shorter vector; a longer one is cut to the
    // dimension.
    std::vector<float> v(std::min(value.mv_size / sizeof(float), impl_->dimensions));
    copy_floats(v.data(), value, v.size());
    result.emplace_back(impl_->item_to_id[item], std::move(v));
  });
  if (!status) return status.take_error();
  return result;
}

Result<EmbeddingMatrix> VectorStore::get_all_embeddings_matrix() const {
  EmbeddingMatrix m;
  m.dimension = impl_->dimensions;
  if (impl_->item_to_id.empty()) return m;
  const std::size_t row_bytes = m.dimension * sizeof(float);
  m.ids.reserve(impl_->item_to_id.size());
  m.values.reserve(impl_->item_to_id.size() * m.dimension);
  auto status = impl_->for_each([&](std::uint32_t item, const MDB_val& value) {
    if (value.mv_size != row_bytes) return;  // every stored vector has the store's size
    m.ids.push_back(impl_->item_to_id[item]);
    // Grows the flat buffer by one row, then fills that last row.
    m.values.resize(m.values.size() + m.dimension);
    copy_floats(m.values.data() + m.values.size() - m.dimension, value, m.dimension);
  });
  if (!status) return status.take_error();
  return m;
}

}  // namespace quenlow::seo_analyzer
