// What the OpenAI and DeepSeek reviews share: both talk to a
// chat-completions endpoint with the same request and reply shapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/analyzers/review_frame.h"

namespace quenlow::seo_analyzer::analyzers::chat_completions {

// POST path of the endpoint.
std::string endpoint(std::string_view base_url, std::string_view model);

// {"model", "max_tokens": 1024, "messages": [{"role": "user", "content": prompt}]}.
nlohmann::ordered_json request_record(const std::string& model, const std::string& prompt);

// "Authorization: Bearer <key>" and "Content-Type: application/json".
HeaderList headers(const std::string& api_key);

// The reply record {choices: [Choice {message: ChoiceMessage {content}}]},
// named `response_record` in error texts: the first choice's content, none
// for an empty list.
Result<std::optional<std::string>> read_reply(const nlohmann::json& body, std::string_view response_record);

}  // namespace quenlow::seo_analyzer::analyzers::chat_completions
