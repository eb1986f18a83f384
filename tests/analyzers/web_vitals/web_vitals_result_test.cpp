/*
 * Checks how WebVitalsAnalysisResult::from_analyzer turns an analyzer's metrics and resources into
 * a result: metrics keyed by name, a score between 100 and 0, and recommendations for metrics
 * rated below Good and for resource issues.
 */
#include "seo_analyzer/analyzers/web_vitals/web_vitals_result.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer {
namespace {

WebVitalsMetric metric(std::string name, MetricRating rating, std::vector<std::string> messages = {}) {
  // Value 0 and one issue per message under a shared key, so only rating and messages vary.
  WebVitalsMetric m{std::move(name), 0.0, rating, {}};
  for (auto& text : messages) m.issues.push_back({std::move(text), std::string("web_vitals.x")});
  return m;
}

TEST(WebVitalsResult, NoFindingsScoreFull) {
  WebVitalsAnalyzer analyzer;
  analyzer.metrics = {metric("First Input Delay", MetricRating::Good, {"a"})};
  analyzer.resources = {ResourceMetrics{"image", {}, 10, 0, false, false}};
  const auto result = WebVitalsAnalysisResult::from_analyzer(analyzer);
  EXPECT_EQ(result.score, 100.0);
  EXPECT_TRUE(result.recommendations.empty());
  ASSERT_EQ(result.metrics.size(), 1u);
  EXPECT_EQ(result.metrics.at("First Input Delay"), analyzer.metrics[0]);
}

TEST(WebVitalsResult, RatingsBelowGoodLowerTheScoreAndRecommend) {
  WebVitalsAnalyzer analyzer;
  analyzer.metrics = {metric("Total Blocking Time", MetricRating::Poor, {"slow", "very slow"}),
                      metric("Time to Interactive", MetricRating::NeedsImprovement),
                      metric("First Input Delay", MetricRating::Good, {"fine"})};
  analyzer.resources = {ResourceMetrics{"font", {{"Font late", std::nullopt}}, 10, 0, false, false},
                        ResourceMetrics{"image", {}, 10, 0, false, false}};
  const auto result = WebVitalsAnalysisResult::from_analyzer(analyzer);
  // One Poor, one NeedsImprovement and one font issue take the score from 100 to 70.
  // Recommendations follow name order (Time to Interactive before Total Blocking Time), not
  // insertion order; issue texts are joined by ', ', none leave nothing after the colon, and the
  // Good metric's 'fine' is not recommended.
  EXPECT_EQ(result.score, 70.0);
  EXPECT_EQ(result.recommendations, (std::vector<std::string>{"Improve Time to Interactive metric: ",
                                                              "Improve Total Blocking Time metric: slow, very slow",
                                                              "Optimize font resource: Font late"}));
}

TEST(WebVitalsResult, ScoreStopsAtZeroAndLaterMetricsOfANameReplace) {
  WebVitalsAnalyzer analyzer;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) analyzer.metrics.push_back(metric(name, MetricRating::Poor));
  analyzer.metrics.push_back(metric("A", MetricRating::Good));
  const auto result = WebVitalsAnalysisResult::from_analyzer(analyzer);
  // The later A replaces the earlier, leaving six names, and the Poor ratings take the score down
  // to 0 and no further.
  EXPECT_EQ(result.metrics.size(), 6u);
  EXPECT_EQ(result.metrics.at("A").rating, MetricRating::Good);
  EXPECT_EQ(result.score, 0.0);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
