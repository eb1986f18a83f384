// The OpenAI review: a chat-completions endpoint, and one attempt against it.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer {

extern const ReviewService OPENAI_SERVICE;

using OpenAIAnalyzer = Reviewer<OpenAIAnalysisResult, OPENAI_SERVICE>;

}  // namespace quenlow::seo_analyzer
