/*
 * Builds the request and reads the reply for a chat-completions service. It gives the POST URL, a
 * JSON body with one user message and a 1024-token cap, and bearer headers. The reply reader
 * checks the shape of every choice and keeps the first content.
 */
#include "seo_analyzer/analyzers/chat_completions.h"

namespace quenlow::seo_analyzer::chat_completions {

namespace {
constexpr std::uint32_t MAX_TOKENS = 1024;
}  // namespace

using Json = nlohmann::json;
using reply_record::Shape;

// The model is not used; base URL B gives B/v1/chat/completions.
std::string endpoint(std::string_view base_url, std::string_view) {
  return std::string(base_url) + "/v1/chat/completions";
}

nlohmann::ordered_json request_record(const std::string& model, const std::string& prompt) {
  const nlohmann::ordered_json message = {{"role", "user"}, {"content", prompt}};
  // ordered_json keeps the keys in the order model, max_tokens, messages.
  return {{"model", model}, {"max_tokens", MAX_TOKENS}, {"messages", nlohmann::ordered_json::array({message})}};
}

HeaderList headers(const std::string& api_key) {
  return {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
}

Result<std::optional<std::string>> read_reply(const Json& body, std::string_view response_record) {
  if (auto s = reply_record::expect_record(body, response_record); !s) return s.take_error();
  auto choices = reply_record::field(body, "choices", Shape::sequence(), response_record, true);
  if (!choices) return choices.take_error();
  std::optional<std::string> first;
  // Every choice is checked, even after the first content is kept, so a malformed later choice
  // fails the whole reply.
  for (const Json& choice : **choices) {
    if (auto s = reply_record::expect_record(choice, "Choice"); !s) return s.take_error();
    auto message = reply_record::field(choice, "message", Shape::of_record("ChoiceMessage"), "Choice", true);
    if (!message) return message.take_error();
    auto content = reply_record::field(**message, "content", Shape::string(), "ChoiceMessage", true);
    if (!content) return content.take_error();
    if (!first) first = (*content)->get<std::string>();
  }
  // None when the choices list is empty.
  return first;
}

}  // namespace quenlow::seo_analyzer::chat_completions
