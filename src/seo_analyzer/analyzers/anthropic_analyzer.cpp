/*
 * Describes the Anthropic messages service as one ReviewService record: how to form the endpoint,
 * the JSON request body and the headers, and how to take the reply text out of the JSON answer.
 * Other code reaches these functions only through ANTHROPIC_SERVICE, whose document_cut of 50 000
 * bytes bounds how much of a page goes into a prompt.
 */
#include "seo_analyzer/analyzers/anthropic_analyzer.h"

namespace quenlow::seo_analyzer {

namespace {

using Json = nlohmann::json;
using reply_record::Shape;

// Sent as max_tokens in every request body.
constexpr std::uint32_t MAX_TOKENS = 1024;
constexpr const char* API_VERSION = "2023-06-01";

// The second argument is ignored, so the path is always base_url followed by "/v1/messages", with
// no separator added.
std::string endpoint(std::string_view base_url, std::string_view) { return std::string(base_url) + "/v1/messages"; }

// AnthropicRequest: {"model", "max_tokens", "messages": [{"role": "user",
// "content": [{"type": "text", "text": prompt}]}]}.
nlohmann::ordered_json request_record(const std::string& model, const std::string& prompt) {
  // ordered_json keeps keys in insertion order, so the body is serialized with its fields in the
  // order written here.
  const nlohmann::ordered_json item = {{"type", "text"}, {"text", prompt}};
  const nlohmann::ordered_json message = {{"role", "user"}, {"content", nlohmann::ordered_json::array({item})}};
  return {{"model", model}, {"max_tokens", MAX_TOKENS}, {"messages", nlohmann::ordered_json::array({message})}};
}

HeaderList headers(const std::string& api_key) {
  return {{"x-api-key", api_key}, {"anthropic-version", API_VERSION}, {"content-type", "application/json"}};
}

// AnthropicResponse {content: [ResponseContent {text}]}: the first item's text.
Result<std::optional<std::string>> read_reply(const Json& body, std::string_view response_record) {
  // Each check returns its error at once, so a reply that is not a record, or lacks a "content"
  // sequence, never reaches the loop.
  if (auto s = reply_record::expect_record(body, response_record); !s) return s.take_error();
  auto content = reply_record::field(body, "content", Shape::sequence(), response_record, true);
  if (!content) return content.take_error();
  std::optional<std::string> first;
  // Every item is checked, even after the first text is found, so a malformed later item fails the
  // whole reply; an empty sequence yields an empty optional rather than an error.
  for (const Json& item : **content) {
    if (auto s = reply_record::expect_record(item, "ResponseContent"); !s) return s.take_error();
    auto text = reply_record::field(item, "text", Shape::string(), "ResponseContent", true);
    if (!text) return text.take_error();
    // Only the first item's text is kept; the texts of later items are validated and dropped.
    if (!first) first = (*text)->get<std::string>();
  }
  return first;
}

}  // namespace

// constinit demands constant initialization, so the record is filled before any dynamic
// initializer could read it.
constinit const ReviewService ANTHROPIC_SERVICE = {
    .name = "Anthropic",
    .variable_prefix = "ANTHROPIC",
    .message_prefix = "anthropic",
    .default_model = "claude-3-haiku-20240307",
    .document_cut = 50'000,
    .default_base_url = "https://api.anthropic.com",
    .endpoint = endpoint,
    .request_record = request_record,
    .headers = headers,
    .read_chat_reply = read_reply,
};

}  // namespace quenlow::seo_analyzer
