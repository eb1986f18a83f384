/*
 * Builds the crawl settings from the parsed command line and derives the options text extraction
 * reads from the selector fields.
 */
#include "seo_analyzer/crawler_config.h"

#include "seo_analyzer/utils/content_extraction.h"

namespace quenlow::seo_analyzer {

// Copies the eleven listed fields from args. The text-extraction and embedding fields are not
// touched and keep the defaults from the struct.
CrawlerConfig CrawlerConfig::from_args(const Args& args) {
  CrawlerConfig config;
  config.semantic_report_path = args.semantic_report_path;
  config.semantic_similarity_threshold = args.semantic_similarity_threshold;
  config.semantic_relevance_threshold = args.semantic_relevance_threshold;
  config.disable_external_links = args.disable_external_links;
  config.reviews = args.reviews;
  config.rate_limit = args.rate_limit;
  config.concurrent_requests = args.concurrent_requests;
  config.max_pages = args.max_pages;
  config.output_type = args.output_type;
  config.spa = args.spa;
  config.user_agent = args.user_agent;
  return config;
}

content_extraction::TextExtractionOptions CrawlerConfig::text_extraction() const {
  // Points into this record's own optional selector lists, or nullptr when a list is unset. By
  // default include is null and exclude points at the built-in list.
  return {text_char_limit, include_selectors ? &*include_selectors : nullptr,
          exclude_selectors ? &*exclude_selectors : nullptr};
}

}  // namespace quenlow::seo_analyzer
