// The OpenAI review: a chat-completions endpoint, and one attempt against it.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer::analyzers {

extern const ReviewService kOpenAIService;

using OpenAIAnalyzer = Reviewer<OpenAIAnalysisResult, kOpenAIService>;

}  // namespace quenlow::seo_analyzer::analyzers
