#include "seo_analyzer/crawler/browser_crawler.h"

#include <utility>

namespace quenlow::seo_analyzer {

BrowserCrawler BrowserCrawler::create(std::uint64_t rate_limit_ms, std::size_t concurrent_requests,
                                      std::optional<int> report_fd, OutputType output_type,
                                      std::optional<std::size_t> max_pages, bool disable_external_links,
                                      float semantic_similarity_threshold, float semantic_relevance_threshold,
                                      bool use_anthropic_analyzer, bool use_deepseek_analyzer,
                                      bool use_openai_analyzer, bool use_gemini_analyzer,
                                      std::optional<std::string> semantic_report_path) {
  return BrowserCrawler(CrawlerState::create(rate_limit_ms, concurrent_requests, report_fd, output_type, max_pages,
                                             disable_external_links, semantic_similarity_threshold,
                                             semantic_relevance_threshold, use_anthropic_analyzer,
                                             use_deepseek_analyzer, use_openai_analyzer, use_gemini_analyzer,
                                             std::move(semantic_report_path)));
}

Result<std::string> BrowserCrawler::fetch_content_from_spa(const std::string&) {
  return Error("headless browser rendering is not available in this build");
}

Status BrowserCrawler::crawl_sitemap(const std::string&) {
  return Error("sitemap crawling is not available in this build");
}

}  // namespace quenlow::seo_analyzer
