// Building the crawl front: the construction lines and the choice of the
// fetch strategy.
#include <utility>

#include "seo_analyzer/crawler/base.h"
#include "seo_analyzer/crawler/browser_crawler.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

CrawlSettings CrawlSettings::from_args(const Args& args) {
  CrawlSettings s;
  s.rate_limit = args.rate_limit;
  s.concurrent_requests = args.concurrent_requests;
  s.output_type = args.output_type;
  s.spa = args.spa;
  s.max_pages = args.max_pages;
  s.disable_external_links = args.disable_external_links;
  s.semantic_similarity_threshold = args.semantic_similarity_threshold;
  s.semantic_relevance_threshold = args.semantic_relevance_threshold;
  s.use_anthropic_analyzer = args.use_anthropic_analyzer;
  s.use_deepseek_analyzer = args.use_deepseek_analyzer;
  s.use_openai_analyzer = args.use_openai_analyzer;
  s.use_gemini_analyzer = args.use_gemini_analyzer;
  s.user_agent = args.user_agent;
  s.semantic_report_path = args.semantic_report_path;
  return s;
}

std::unique_ptr<Crawler> Crawler::create(const CrawlSettings& settings, int report_fd) {
  return build(settings, report_fd);
}

std::unique_ptr<Crawler> Crawler::create_without_output_file(const CrawlSettings& settings) {
  return build(settings, std::nullopt);
}

std::unique_ptr<Crawler> Crawler::build(const CrawlSettings& s, std::optional<int> report_fd) {
  log::info_text(std::string(report_fd ? "Creating crawler with is_spa=" : "Creating crawler without output file, is_spa=") +
                 flag(s.spa) + ", disable_external_links=" + flag(s.disable_external_links) +
                 ", use_anthropic_analyzer=" + flag(s.use_anthropic_analyzer) +
                 ", use_deepseek_analyzer=" + flag(s.use_deepseek_analyzer) +
                 ", use_openai_analyzer=" + flag(s.use_openai_analyzer) +
                 ", use_gemini_analyzer=" + flag(s.use_gemini_analyzer) + ", user_agent=" + s.user_agent);
  std::unique_ptr<Crawler> crawler(new Crawler());
  if (s.spa) {
    log::info_text("Using BrowserCrawler");
    crawler->browser_ = std::make_unique<BrowserCrawler>(BrowserCrawler::create(
        s.rate_limit, s.concurrent_requests, report_fd, s.output_type, s.max_pages, s.disable_external_links,
        s.semantic_similarity_threshold, s.semantic_relevance_threshold, s.use_anthropic_analyzer,
        s.use_deepseek_analyzer, s.use_openai_analyzer, s.use_gemini_analyzer, s.semantic_report_path));
  } else {
    log::info_text("Using RequestCrawler");
    crawler->request_ = std::make_unique<RequestCrawler>(RequestCrawler::create(
        s.rate_limit, s.concurrent_requests, report_fd, s.output_type, s.max_pages, s.disable_external_links,
        s.semantic_similarity_threshold, s.semantic_relevance_threshold, s.use_anthropic_analyzer,
        s.use_deepseek_analyzer, s.use_openai_analyzer, s.use_gemini_analyzer, s.user_agent,
        s.semantic_report_path));
  }
  return crawler;
}

}  // namespace quenlow::seo_analyzer
