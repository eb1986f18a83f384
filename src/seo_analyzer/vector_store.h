// The crawl's index of page embeddings, kept in LMDB: vectors normalised to
// unit length, one per page id, in the order of storing. Neighbour searches
// are exact (a dot product with every stored vector). Callers hold the crawl
// state's lock around it: writes need exclusive access.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

struct VectorStoreImpl;

// Vectors whose Euclidean length is at or below this are not scaled.
inline constexpr float MIN_EMBEDDING_LENGTH = 1e-6f;

// The Euclidean length, summed in 32-bit floats.
float embedding_length(const float* v, std::size_t n);
// Scales the vector to unit length unless its length is at most
// MIN_EMBEDDING_LENGTH; then it stays as it is.
void normalize_embedding(std::vector<float>& v);

// Every stored vector, in the order of storing, as one row-major matrix.
struct EmbeddingMatrix {
  std::vector<std::string> ids;
  std::vector<float> values;  // ids.size() rows of `dimension` floats
  std::size_t dimension = 0;

  std::size_t rows() const { return ids.size(); }
  const float* row(std::size_t i) const { return values.data() + i * dimension; }
};

class VectorStore {
 public:
  static constexpr std::size_t DEFAULT_MAP_SIZE = std::size_t{10} * 1024 * 1024 * 1024;

  // Creates the folder (with parents) and opens the store in it. The folder
  // may be removed afterwards: the store works on its open files. The map
  // size bounds what the store can hold.
  static Result<VectorStore> create(const std::string& folder, std::size_t dimension,
                                    std::size_t map_size = DEFAULT_MAP_SIZE);

  VectorStore(VectorStore&&) noexcept;
  VectorStore& operator=(VectorStore&&) noexcept;
  ~VectorStore();

  // Stores each (id, vector) pair, normalised; an id already stored or a
  // vector of another size is logged and skipped. A failing call changes
  // nothing.
  Status add_embeddings(const std::vector<std::string>& ids, const std::vector<std::vector<float>>& vectors);
  // At most k (page id, score) pairs, best first, optionally leaving one id out.
  Result<std::vector<std::pair<std::string, float>>> find_nearest_neighbors(
      const std::vector<float>& query, std::size_t k, const std::string* exclude_id) const;
  Result<bool> is_empty() const;
  // Every (page id, stored vector) pair, in the order of storing.
  Result<std::vector<std::pair<std::string, std::vector<float>>>> get_all_embeddings_with_ids() const;
  // The same vectors as one matrix, for calculations over all of them.
  Result<EmbeddingMatrix> get_all_embeddings_matrix() const;
  std::size_t dimension() const;

 private:
  VectorStore() = default;
  std::unique_ptr<VectorStoreImpl> impl_;
};

}  // namespace quenlow::seo_analyzer
