// The end-of-crawl calculations over the crawl's vector store: which pages
// are close to which other pages, and which pages are far from the site as a
// whole. Both are exact and deterministic: results are in the order of the
// page URLs, whatever order the pages were stored in, so two crawls of the
// same site give the same results in the same order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/semantic_report.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// One result per stored page (none with fewer than two pages): the other
// pages whose cosine similarity is at or above the threshold, highest first,
// equal scores in URL order. A NaN threshold or score never passes. Fails
// with a store error, or when the matches do not fit in memory.
Result<std::vector<SemanticSimilarityResult>> calculate_semantic_similarity(const VectorStore& store,
                                                                           float threshold);

// The pages whose cosine similarity to the normalised centroid of all pages
// is below the threshold, in URL order. A zero vector has relevance 0.
Result<std::vector<LowRelevanceResult>> calculate_low_relevance(const VectorStore& store, float threshold);

// The pairs (i, j), i < j, of rows of a row-major n x dimension matrix whose
// dot product is at or above the threshold. Computed in blocks of matrix
// products, so memory stays bounded by the blocks; each pair's score is
// computed once. Calls `on_pair` from the calling thread only, in no
// particular order. Throws std::bad_alloc when the pairs do not fit in
// memory.
void for_each_similar_pair(const float* rows, std::size_t n, std::size_t dimension, float threshold,
                           const std::function<void(std::size_t i, std::size_t j, float score)>& on_pair);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
