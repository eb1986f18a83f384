// The settings of one crawl, built once from the command line and read by
// every part of it: the crawler front and its fetch strategies, the
// URL-stack loop, page analysis, text extraction for embeddings, the
// embedding generator and the end-of-crawl pass. Immutable once built; a
// task that outlives its caller holds it by std::shared_ptr<const
// CrawlerConfig>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

namespace content_extraction {
struct TextExtractionOptions;
}  // namespace content_extraction

// The embedding provider key that selects the built-in sentence-embedding model.
inline constexpr const char* LOCAL_EMBEDDING_PROVIDER = "local";

struct CrawlerConfig {
  // Text extraction and the embedding generator. No option reaches these:
  // every crawl keeps their defaults.
  std::optional<std::size_t> text_char_limit = 8000;
  std::optional<std::size_t> embedding_dimensions;
  std::string embedding_provider = LOCAL_EMBEDDING_PROVIDER;
  std::optional<std::string> embedding_model;
  std::optional<std::vector<std::string>> include_selectors;
  std::optional<std::vector<std::string>> exclude_selectors =
      std::vector<std::string>{"nav", "footer", "aside", "script", "style", ".ads", "#comments"};

  // The end-of-crawl pass and page analysis.
  std::optional<std::string> semantic_report_path;
  float semantic_similarity_threshold = 0.95f;
  float semantic_relevance_threshold = 0.4f;
  bool disable_external_links = false;
  ReviewSwitches reviews;

  // The crawl: pacing, limits, report format and fetch strategy.
  std::uint64_t rate_limit = 50;  // milliseconds waited before each task starts
  std::size_t concurrent_requests = 20;
  std::optional<std::size_t> max_pages;
  OutputType output_type = OutputType::HtmlFolder;
  bool spa = false;                               // render pages in a headless browser
  std::string user_agent = default_user_agent();  // used by the plain-HTTP client only

  // The defaults above with every setting the command line gives.
  static CrawlerConfig from_args(const Args& args);

  // What text extraction reads. It borrows the selector lists, so it must
  // not outlive this record.
  content_extraction::TextExtractionOptions text_extraction() const;
};

}  // namespace quenlow::seo_analyzer
