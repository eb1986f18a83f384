// One keyword of a page, as keyword extraction scores it and the reports
// show it.
#pragma once

#include <string>

namespace quenlow::seo_analyzer {

struct KeywordAnalysis {
  std::string keyword;
  double score = 0.0;
  bool operator==(const KeywordAnalysis&) const = default;
};

}  // namespace quenlow::seo_analyzer
