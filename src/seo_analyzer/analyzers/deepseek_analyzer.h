// The DeepSeek review: a chat-completions endpoint, and one attempt against it.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer {

extern const ReviewService DEEPSEEK_SERVICE;

using DeepSeekAnalyzer = Reviewer<DeepSeekAnalysisResult, DEEPSEEK_SERVICE>;

}  // namespace quenlow::seo_analyzer
