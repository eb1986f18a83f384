// The Anthropic review: the messages endpoint, its request and reply
// records, and one attempt against it.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer {

extern const ReviewService ANTHROPIC_SERVICE;

using AnthropicAnalyzer = Reviewer<AnthropicAnalysisResult, ANTHROPIC_SERVICE>;

}  // namespace quenlow::seo_analyzer
