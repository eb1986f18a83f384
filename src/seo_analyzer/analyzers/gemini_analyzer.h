// The Gemini review: the content-generation endpoint, its request and reply
// records, and one attempt against it. The key travels in the
// x-goog-api-key header, never in the URL.
#pragma once

#include "seo_analyzer/analyzers/review_frame.h"
#include "seo_analyzer/page/review_results.h"

namespace quenlow::seo_analyzer {

extern const ReviewService GEMINI_SERVICE;

using GeminiAnalyzer = Reviewer<GeminiAnalysisResult, GEMINI_SERVICE>;

}  // namespace quenlow::seo_analyzer
