// What the OpenAI and DeepSeek reviews share: both talk to a
// chat-completions endpoint with the same request and reply shapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/analyzers/review_frame.h"

namespace quenlow::seo_analyzer::chat_completions {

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

// The description of a chat-completions service: everything but its names,
// default model and host is shared.
constexpr ReviewService service(std::string_view name, std::string_view variable_prefix, std::string_view message_prefix,
                                std::string_view default_model, std::string_view default_base_url) {
  return {
      .name = name,
      .variable_prefix = variable_prefix,
      .message_prefix = message_prefix,
      .default_model = default_model,
      .document_cut = 50'000,
      .default_base_url = default_base_url,
          .endpoint = endpoint,
      .request_record = request_record,
      .headers = headers,
        .read_chat_reply = read_reply,
  };
}

}  // namespace quenlow::seo_analyzer::chat_completions
