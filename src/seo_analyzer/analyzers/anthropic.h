// The Anthropic review: the messages endpoint, its request and reply
// records, and one attempt against it.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer::analyzers {

extern const ReviewService kAnthropicService;

using AnthropicAnalyzer = Reviewer<AnthropicAnalysisResult, kAnthropicService>;

}  // namespace quenlow::seo_analyzer::analyzers
