// The crawl's index of page embeddings, kept in LMDB. Callers hold the
// crawl state's lock around it: writes need exclusive access.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

struct VectorStoreImpl;

class VectorStore {
 public:
  // Creates the folder (with parents) and opens the store in it. The folder
  // may be removed afterwards: the store works on its open files.
  static Result<VectorStore> create(const std::string& folder, std::size_t dimension);

  VectorStore(VectorStore&&) noexcept;
  VectorStore& operator=(VectorStore&&) noexcept;
  ~VectorStore();

  Status add_embeddings(const std::vector<std::string>& ids, const std::vector<std::vector<float>>& vectors);
  // At most k (page id, score) pairs, best first, optionally leaving one id out.
  Result<std::vector<std::pair<std::string, float>>> find_nearest_neighbors(
      const std::vector<float>& query, std::size_t k, const std::string* exclude_id) const;
  Result<bool> is_empty() const;
  Result<std::vector<std::pair<std::string, std::vector<float>>>> get_all_embeddings_with_ids() const;
  std::size_t dimension() const;

 private:
  VectorStore() = default;
  std::unique_ptr<VectorStoreImpl> impl_;
};

}  // namespace quenlow::seo_analyzer
