// Page embeddings for the crawl's vector store, from the built-in model (or
// an embedding service). Shared by every page of a crawl; thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

class EmbeddingGenerator {
 public:
  static Result<std::shared_ptr<EmbeddingGenerator>> create(const CrawlerConfig& config);

  // Fails on blank text ("Input text for embedding cannot be empty.").
  Result<std::vector<float>> generate_embedding(std::string_view text) const;
  std::size_t dimensions() const { return dimensions_; }
  const std::string& provider() const { return provider_; }

 private:
  std::string provider_;
  std::string model_;
  std::size_t dimensions_ = 384;
};

}  // namespace quenlow::seo_analyzer
