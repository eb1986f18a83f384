// The page's web-vitals block and its metric records.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/warning_output.h"

namespace quenlow::seo_analyzer {

enum class MetricRating { Good, NeedsImprovement, Poor };

// "Good", "NeedsImprovement" or "Poor": the text form of a rating in every
// report format.
std::string_view metric_rating_name(MetricRating rating);

struct WebVitalsMetric {
  std::string name;
  double value = 0.0;
  MetricRating rating = MetricRating::Good;
  std::vector<WarningOutput> issues;

  bool operator==(const WebVitalsMetric&) const = default;
};

// Metric names map to their records; the map is ordered by name so that
// every report lists the metrics in the same order.
using WebVitalsMetrics = std::map<std::string, WebVitalsMetric>;

struct WebVitalsData {
  WebVitalsMetrics metrics;
  std::vector<std::string> recommendations;
  double score = 0.0;

  bool operator==(const WebVitalsData&) const = default;
};

}  // namespace quenlow::seo_analyzer
