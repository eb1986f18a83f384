// Results of the four language-model reviews: distinct types of one shape.
#pragma once

#include <string>
#include <vector>

namespace quenlow::seo_analyzer {

template <class Tag>
struct ReviewResult {
  std::vector<std::string> recommendations;  // in the order the reply gives them
  std::string raw_response;                  // the model's reply text

  bool operator==(const ReviewResult&) const = default;
};

struct AnthropicReviewTag {};
struct DeepSeekReviewTag {};
struct OpenAIReviewTag {};
struct GeminiReviewTag {};

using AnthropicAnalysisResult = ReviewResult<AnthropicReviewTag>;
using DeepSeekAnalysisResult = ReviewResult<DeepSeekReviewTag>;
using OpenAIAnalysisResult = ReviewResult<OpenAIReviewTag>;
using GeminiAnalysisResult = ReviewResult<GeminiReviewTag>;

}  // namespace quenlow::seo_analyzer
