/*
 * Turns a finished analyzer's metrics and resource records into a scored result. Metrics are keyed
 * by name, the score drops for each non-Good rating, and recommendations are built from the issues
 * of non-Good metrics and of resource records that have any.
 */
#include "seo_analyzer/analyzers/web_vitals/web_vitals_result.h"

#include <algorithm>

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

constexpr double FULL_SCORE = 100.0;
constexpr double NEEDS_IMPROVEMENT_PENALTY = 10.0;
constexpr double POOR_PENALTY = 20.0;

std::string joined_messages(const std::vector<WarningOutput>& issues) {
  std::vector<std::string_view> messages;
  for (const WarningOutput& issue : issues) messages.push_back(issue.message);
  return text::join(messages, ", ");
}

}  // namespace

WebVitalsAnalysisResult WebVitalsAnalysisResult::from_analyzer(const WebVitalsAnalyzer& analyzer) {
  WebVitalsAnalysisResult result;
  // insert_or_assign makes a later metric with the same name replace an earlier one.
  for (const WebVitalsMetric& metric : analyzer.metrics) result.metrics.insert_or_assign(metric.name, metric);
  result.resources = analyzer.resources;

  result.score = FULL_SCORE;
  for (const auto& [name, metric] : result.metrics) {
    if (metric.rating == MetricRating::NeedsImprovement) result.score -= NEEDS_IMPROVEMENT_PENALTY;
    if (metric.rating == MetricRating::Poor) result.score -= POOR_PENALTY;
  }
  // Example: one Poor and one NeedsImprovement give 70, while six Poor would give -20 and end here
  // at 0.
  result.score = std::max(result.score, 0.0);

  for (const auto& [name, metric] : result.metrics)
    if (metric.rating != MetricRating::Good)
      result.recommendations.push_back("Improve " + name + " metric: " + joined_messages(metric.issues));
  for (const ResourceMetrics& record : result.resources)
    if (!record.issues.empty())
      result.recommendations.push_back("Optimize " + record.resource_type +
                                       " resource: " + joined_messages(record.issues));
  return result;
}

}  // namespace quenlow::seo_analyzer
