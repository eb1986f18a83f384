#include "seo_analyzer/keyword_analyzer/similarity.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "seo_analyzer/keyword_analyzer/aligned_floats.h"
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/number_format.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// Rows per block: a block of scores is BLOCK x BLOCK floats (4 MiB), one
// per thread.
constexpr std::size_t BLOCK = 1024;

struct Pair {
  std::uint32_t i;
  std::uint32_t j;
  float score;
};

// Scans one block of scores (rows [i0, i0 + ni) against rows [j0, j0 + nj))
// for the pairs at or above the threshold; on the diagonal only j > i.
void collect(const float* scores, std::size_t i0, std::size_t ni, std::size_t j0, std::size_t nj, float threshold,
             std::vector<Pair>& out) {
  for (std::size_t r = 0; r < ni; ++r) {
    const float* row = scores + r * nj;
    const std::size_t first = i0 == j0 ? r + 1 : 0;
    for (std::size_t c = first; c < nj; ++c) {
      // A NaN score compares false.
      if (row[c] >= threshold) {
        out.push_back(Pair{static_cast<std::uint32_t>(i0 + r), static_cast<std::uint32_t>(j0 + c), row[c]});
      }
    }
  }
}

// Puts the rows in the order of their page URLs, moving each row once
// (following the cycles of the permutation with one spare row, so no second
// matrix is needed). Pages are stored in the order their analysis finished,
// which changes from run to run; in URL order the results, their order, the
// order of equal scores and the centroid's sums are the same in every run.
void sort_rows_by_url(EmbeddingMatrix& m) {
  const std::size_t n = m.rows(), d = m.dimension;
  // Row k of the sorted matrix is row order[k] of the stored one.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m.ids[a] < m.ids[b]; });

  std::vector<std::string> ids(n);
  for (std::size_t k = 0; k < n; ++k) ids[k] = std::move(m.ids[order[k]]);
  m.ids = std::move(ids);

  float* rows = m.values.data();
  std::vector<float> spare(d);
  std::vector<bool> placed(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start] || order[start] == start) continue;
    std::copy_n(rows + start * d, d, spare.begin());
    for (std::size_t k = start;;) {
      placed[k] = true;
      const std::size_t from = order[k];
      if (from == start) {
        std::copy_n(spare.begin(), d, rows + k * d);
        break;
      }
      std::copy_n(rows + from * d, d, rows + k * d);
      k = from;
    }
  }
}

// Every stored vector in the order of the page URLs, or none (after logging
// `empty_line`) when the store is empty.
Result<std::optional<EmbeddingMatrix>> stored_vectors(const VectorStore& store, const char* empty_line) {
  auto empty = store.is_empty();
  if (!empty) return empty.take_error();
  if (*empty) {
    log::info_text(empty_line);
    return std::optional<EmbeddingMatrix>();
  }
  auto matrix = store.get_all_embeddings_matrix();
  if (!matrix) return matrix.take_error();
  sort_rows_by_url(matrix.value());
  return std::optional<EmbeddingMatrix>(std::move(matrix).value());
}

}  // namespace

void for_each_similar_pair(const float* rows, std::size_t n, std::size_t dimension, float threshold,
                           const std::function<void(std::size_t i, std::size_t j, float score)>& on_pair) {
  if (n < 2 || std::isnan(threshold)) return;
  if (dimension == 0) {
    // Every dot product of empty vectors is 0.
    if (0.0f >= threshold)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) on_pair(i, j, 0.0f);
    return;
  }

  // The upper triangle of blocks; each block is one matrix product.
  const std::size_t blocks = (n + BLOCK - 1) / BLOCK;
  std::vector<std::pair<std::size_t, std::size_t>> work;
  work.reserve(blocks * (blocks + 1) / 2);
  for (std::size_t bi = 0; bi < blocks; ++bi)
    for (std::size_t bj = bi; bj < blocks; ++bj) work.emplace_back(bi, bj);

  const auto cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min<std::size_t>(cores, work.size()));
  std::vector<std::vector<Pair>> found(static_cast<std::size_t>(threads));
  const auto rows_in = [n](std::size_t block) { return std::min(BLOCK, n - block * BLOCK); };

  // Each block's scores are one product of the encoder's kernels (chosen
  // for this CPU like the model's), each score summed over the dimensions in
  // order: a pair's score is the same whatever rows share its block. No
  // exception may leave the parallel region: running out of memory is noted
  // and thrown after it.
  const kernels::Kernels& k = kernels::kernels_for(kernels::choose_family().family);
  std::atomic<bool> out_of_memory{false};
#pragma omp parallel num_threads(threads)
  {
    std::vector<float> scores;
    AlignedFloats scratch;
    try {
      scores.resize(BLOCK * std::min(BLOCK, n));
      scratch.reserve(k.dot_scratch_floats(BLOCK, std::min(BLOCK, n), dimension));
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    auto& mine = found[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
    for (std::ptrdiff_t w = 0; w < static_cast<std::ptrdiff_t>(work.size()); ++w) {
      if (out_of_memory) continue;
      const auto [bi, bj] = work[static_cast<std::size_t>(w)];
      const std::size_t i0 = bi * BLOCK, j0 = bj * BLOCK;
      const std::size_t ni = rows_in(bi), nj = rows_in(bj);
      k.dot_products(rows + i0 * dimension, ni, rows + j0 * dimension, nj, dimension, scores.data(), scratch.data());
      try {
        collect(scores.data(), i0, ni, j0, nj, threshold, mine);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    }
  }
  if (out_of_memory) throw std::bad_alloc();

  for (const auto& list : found)
    for (const Pair& p : list) on_pair(p.i, p.j, p.score);
}

namespace {

// One result per row: the other rows at or above the threshold, highest
// score first. Throws std::bad_alloc when they do not fit in memory.
std::vector<SemanticSimilarityResult> similarity_results(const EmbeddingMatrix& matrix, float threshold) {
  const std::size_t n = matrix.rows();
  std::vector<SemanticSimilarityResult> results;
  // Every pair's score is computed once and kept on both sides.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> kept(n);
  for_each_similar_pair(matrix.values.data(), n, matrix.dimension, threshold,
                        [&](std::size_t i, std::size_t j, float score) {
                          kept[i].emplace_back(static_cast<std::uint32_t>(j), score);
                          kept[j].emplace_back(static_cast<std::uint32_t>(i), score);
                        });

  results.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& list = kept[i];
    // Highest score first; equal scores in URL order (the rows' order).
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      return a.first < b.first;
    });
    SemanticSimilarityResult result;
    result.url = matrix.ids[i];
    result.all_similar_above_threshold.reserve(list.size());
    for (const auto& [j, score] : list) result.all_similar_above_threshold.push_back({matrix.ids[j], score});
    if (!list.empty()) result.closest_match_above_threshold = result.all_similar_above_threshold.front();
    result.number_of_similar_above_threshold = list.size();
    results.push_back(std::move(result));
    std::vector<std::pair<std::uint32_t, float>>().swap(list);
  }
  return results;
}

}  // namespace

Result<std::vector<SemanticSimilarityResult>> calculate_semantic_similarity(const VectorStore& store,
                                                                           float threshold) {
  log::info_text("Starting semantic similarity calculation with threshold: " + text::format_shortest(threshold));
  std::vector<SemanticSimilarityResult> results;
  auto stored = stored_vectors(store, "Vector store is empty. No semantic similarity to calculate.");
  if (!stored) return stored.take_error();
  if (!*stored) return results;
  const EmbeddingMatrix* matrix = &**stored;
  const std::size_t n = matrix->rows();
  if (n < 2) {
    log::info_text("Not enough pages (" + std::to_string(n) + ") to calculate semantic similarity. Need at least 2.");
    return results;
  }

  // A threshold so low that the matches do not fit in memory fails the
  // calculation instead of the program.
  try {
    results = similarity_results(*matrix, threshold);
  } catch (const std::bad_alloc&) {
    return Error("Not enough memory for the pages at or above the similarity threshold " +
                 text::format_shortest(threshold));
  }
  log::info_text("Finished semantic similarity calculation. Found results for " + std::to_string(results.size()) +
                 " pages.");
  return results;
}

Result<std::vector<LowRelevanceResult>> calculate_low_relevance(const VectorStore& store, float threshold) {
  log::info_text("Starting low relevance calculation with threshold: " + text::format_shortest(threshold));
  std::vector<LowRelevanceResult> results;
  auto stored = stored_vectors(store, "Vector store is empty. No low relevance to calculate.");
  if (!stored) return stored.take_error();
  if (!*stored) return results;
  const EmbeddingMatrix* matrix = &**stored;
  const std::size_t n = matrix->rows();
  if (n == 0) return results;
  const std::size_t d = matrix->dimension;
  if (d == 0) return Error("Vector dimension is 0, cannot calculate centroid.");

  // The centroid of the normalised vectors, normalised.
  std::vector<float> centroid(d, 0.0f);
  std::vector<float> v(d);
  for (std::size_t i = 0; i < n; ++i) {
    v.assign(matrix->row(i), matrix->row(i) + d);
    normalize_embedding(v);
    for (std::size_t k = 0; k < d; ++k) centroid[k] += v[k];
  }
  for (float& x : centroid) x /= static_cast<float>(n);
  normalize_embedding(centroid);
  const float centroid_length = embedding_length(centroid.data(), d);

  for (std::size_t i = 0; i < n; ++i) {
    v.assign(matrix->row(i), matrix->row(i) + d);
    normalize_embedding(v);
    float dot = 0.0f;
    for (std::size_t k = 0; k < d; ++k) dot += v[k] * centroid[k];
    const float len = embedding_length(v.data(), d);
    const float relevance =
        len > MIN_EMBEDDING_LENGTH && centroid_length > MIN_EMBEDDING_LENGTH ? dot / (len * centroid_length) : 0.0f;
    // A NaN relevance compares false.
    if (relevance < threshold) results.push_back({matrix->ids[i], relevance});
  }
  log::info_text("Finished low relevance calculation. Found " + std::to_string(results.size()) +
                 " potentially low-relevance pages.");
  return results;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
