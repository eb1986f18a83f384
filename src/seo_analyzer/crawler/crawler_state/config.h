// The crawl settings read by page analysis, text extraction for embeddings,
// the embedding generator and the end-of-crawl pass. Immutable once built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::seo_analyzer {

// The embedding provider key that selects the built-in sentence-embedding model.
inline constexpr const char* kLocalEmbeddingProvider = "local";

struct CrawlerConfig {
  std::optional<std::size_t> text_char_limit = 8000;
  std::optional<std::size_t> embedding_dimensions;
  std::string embedding_provider = kLocalEmbeddingProvider;
  std::optional<std::string> embedding_model;
  std::optional<std::vector<std::string>> include_selectors;
  std::optional<std::vector<std::string>> exclude_selectors =
      std::vector<std::string>{"nav", "footer", "aside", "script", "style", ".ads", "#comments"};
  std::optional<std::string> semantic_report_path;
  float semantic_similarity_threshold = 0.95f;
  float semantic_relevance_threshold = 0.4f;
  bool disable_external_links = false;
  bool use_anthropic_analyzer = false;
  bool use_deepseek_analyzer = false;
  bool use_openai_analyzer = false;
  bool use_gemini_analyzer = false;
};

}  // namespace quenlow::seo_analyzer
