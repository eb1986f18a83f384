// The web-vitals result of one page: the metrics by name, a score from 0 to
// 100 and recommendation texts, made from an analyzer after its run.
#pragma once

#include <string>
#include <vector>

#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "seo_analyzer/page/web_vitals.h"

namespace quenlow::seo_analyzer {

struct WebVitalsAnalysisResult {
  double score = 0.0;
  WebVitalsMetrics metrics;
  // Fixed English formats in every locale; the issue messages inside them
  // are the localized finding texts.
  std::vector<std::string> recommendations;
  std::vector<ResourceMetrics> resources;

  // Score: 100, less 10 per metric that needs improvement and 20 per poor
  // one, at least 0.
  static WebVitalsAnalysisResult from_analyzer(const WebVitalsAnalyzer& analyzer);
};

}  // namespace quenlow::seo_analyzer
