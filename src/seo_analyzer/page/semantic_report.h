// Records of the end-of-crawl semantic calculations. Every page also carries
// a report (with both lists absent) in its output record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::seo_analyzer {

struct SimilarPageInfo {
  std::string url;
  float similarity_score = 0.0f;

  bool operator==(const SimilarPageInfo&) const = default;
};

struct SemanticSimilarityResult {
  std::string url;
  std::optional<SimilarPageInfo> closest_match_above_threshold;
  std::vector<SimilarPageInfo> all_similar_above_threshold;  // highest score first
  std::size_t number_of_similar_above_threshold = 0;

  bool operator==(const SemanticSimilarityResult&) const = default;
};

struct LowRelevanceResult {
  std::string url;
  float relevance_to_centroid = 0.0f;

  bool operator==(const LowRelevanceResult&) const = default;
};

struct SemanticReport {
  std::optional<std::vector<SemanticSimilarityResult>> similarity_results;
  std::optional<std::vector<LowRelevanceResult>> low_relevance_results;

  bool operator==(const SemanticReport&) const = default;
};

}  // namespace quenlow::seo_analyzer
