// The flat, self-contained view of an analysed page from which every report
// format is written. Field order is the key order of every serialised form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/keyword_analysis.h"
#include "seo_analyzer/page/css_analysis.h"
#include "seo_analyzer/page/review_results.h"
#include "seo_analyzer/page/semantic_report.h"
#include "seo_analyzer/page/web_vitals.h"
#include "seo_analyzer/warning_output.h"

namespace quenlow::seo_analyzer {

// Tag name ("h2", "strong", ...) to the texts of those elements in document
// order. Ordered by tag name.
using TextGroups = std::map<std::string, std::vector<std::string>>;

// Each Page member that reports show has a field here, with the web-vitals block spread over three
// flat fields. The analyzer list, the shared crawl handles, the raw body and the testing hooks
// have no counterpart, and every field holds its own value, so a record can outlive the page and
// the crawl.
struct PageOutput {
  std::string url;
  std::string base_domain;
  std::string encoding;
  // For title through twitter_image, absence is distinct from an empty string, and each serialised
  // form can tell the two apart.
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> hostname;
  std::optional<std::string> sitename;
  std::optional<std::string> date;
  std::optional<std::string> og_title;
  std::optional<std::string> og_description;
  std::optional<std::string> og_image;
  std::optional<std::string> twitter_title;
  std::optional<std::string> twitter_description;
  std::optional<std::string> twitter_image;
  std::vector<KeywordAnalysis> keyword_analysis;
  std::vector<WarningOutput> warnings;
  std::vector<std::string> internal_links;
  std::vector<std::string> external_links;
  std::uint64_t total_word_count = 0;
  std::optional<std::string> content_hash;
  std::optional<TextGroups> headings;
  std::optional<TextGroups> additional_info;
  std::optional<std::uint64_t> ttfb_millis;
  std::optional<std::uint64_t> total_load_time_millis;
  std::vector<std::string> stylesheets;
  std::vector<std::string> scripts;
  std::vector<std::string> images;
  // These three fields carry the metrics, score and recommendations of WebVitalsData.
  WebVitalsMetrics web_vitals_metrics;
  double web_vitals_score = 0.0;
  std::vector<std::string> web_vitals_recommendations;
  std::optional<CssAnalysisResult> css_analysis;
  std::optional<AnthropicAnalysisResult> anthropic_analysis;
  std::optional<DeepSeekAnalysisResult> deepseek_analysis;
  std::optional<OpenAIAnalysisResult> openai_analysis;
  std::optional<GeminiAnalysisResult> gemini_analysis;
  std::optional<SemanticReport> semantic_analysis;
  std::optional<std::string> ssl_expiration_date;
  std::optional<std::string> ssl_issuer_name;

  // Compares every field in declaration order, nested review, CSS and semantic records included,
  // so two records are equal only when all of them match.
  bool operator==(const PageOutput&) const = default;
};

}  // namespace quenlow::seo_analyzer
