/*
 * Sends a page review to the Gemini generateContent endpoint and reads its reply. endpoint builds
 * the address, request_record and headers build the request, and send_request exchanges it and
 * validates the JSON with read_reply. send_request turns an error object, a missing text or an
 * unreadable body into a permanent failure. GEMINI_SERVICE ties these functions together with the
 * service settings.
 */
#include "seo_analyzer/analyzers/gemini_analyzer.h"

#include <cstdint>

#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/json.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/url/percent_encoding.h"

namespace quenlow::seo_analyzer {

namespace {

using Json = nlohmann::json;
using reply_record::Shape;

// Characters of the reply shown in the error text of an unreadable reply.
constexpr std::size_t SNIPPET_CHARACTERS = 200;

// "/v1beta/models/<model>:generateContent". The model is one path segment:
// a "/", "?", "#" or space in it is percent-encoded, not read as URL syntax.
std::string endpoint(std::string_view base_url, std::string_view model) {
  std::string address(base_url);
  address += "/v1beta/models/";
  // The base address is appended unchanged, and the model is percent-encoded. Example: model "m x"
  // gives ".../v1beta/models/m%20x:generateContent".
  url::append_percent_encoded(address, model, url::UserinfoSet);
  address += ":generateContent";
  return address;
}

// GeminiRequest: {"contents": [{"parts": [{"text": prompt}]}]}.
nlohmann::ordered_json request_record(const std::string&, const std::string& prompt) {
  // The unnamed first argument is not used; the body carries only the prompt, as one text part of
  // one content entry.
  const nlohmann::ordered_json part = {{"text", prompt}};
  const nlohmann::ordered_json content = {{"parts", nlohmann::ordered_json::array({part})}};
  return {{"contents", nlohmann::ordered_json::array({content})}};
}

HeaderList headers(const std::string& api_key) {
  // The key travels in a header, so it never appears in the endpoint address.
  return {{"Content-Type", "application/json"}, {"x-goog-api-key", api_key}};
}

struct GeminiError {
  std::uint16_t code = 0;
  std::string message;
  std::string status;
};

// What a GeminiResponse says: the first candidate's first part's text, if
// any, and the error object, if any.
struct GeminiReply {
  std::optional<std::string> text;
  std::optional<GeminiError> error;
};

// GeminiResponse {candidates?: [Candidate {content?: ContentResponsePart
// {parts?: [PartResponse {text?}]}}], error?: GeminiError {code, message, status}}.
Result<GeminiReply> read_reply(const Json& body) {
  GeminiReply reply;
  if (auto s = reply_record::expect_record(body, "GeminiResponse"); !s) return s.take_error();

  // An absent error is fine, but a present one must be a GeminiError record whose code (fitting 16
  // bits), message and status are all present.
  auto error = reply_record::field(body, "error", Shape::of_record("GeminiError"), "GeminiResponse", false);
  if (!error) return error.take_error();
  if (*error) {
    const Json& e = **error;
    auto code = reply_record::field(e, "code", Shape::u16(), "GeminiError", true);
    if (!code) return code.take_error();
    auto message = reply_record::field(e, "message", Shape::string(), "GeminiError", true);
    if (!message) return message.take_error();
    auto status = reply_record::field(e, "status", Shape::string(), "GeminiError", true);
    if (!status) return status.take_error();
    reply.error = GeminiError{(*code)->get<std::uint16_t>(), (*message)->get<std::string>(),
                              (*status)->get<std::string>()};
  }

  auto candidates = reply_record::field(body, "candidates", Shape::sequence(), "GeminiResponse", false);
  if (!candidates) return candidates.take_error();
  // With no candidates the reply holds only the error, if any; send_request treats a reply with
  // neither error nor text as empty content.
  if (!*candidates) return reply;
  bool first_candidate = true;
  // Every candidate and part is shape-checked, so a malformed later one fails the whole reply even
  // after the text has been found.
  for (const Json& candidate : **candidates) {
    if (auto s = reply_record::expect_record(candidate, "Candidate"); !s) return s.take_error();
    auto content =
        reply_record::field(candidate, "content", Shape::of_record("ContentResponsePart"), "Candidate", false);
    if (!content) return content.take_error();
    const Json* parts_value = nullptr;
    if (*content) {
      auto parts = reply_record::field(**content, "parts", Shape::sequence(), "ContentResponsePart", false);
      if (!parts) return parts.take_error();
      parts_value = *parts;
    }
    bool first_part = true;
    if (parts_value) {
      for (const Json& part : *parts_value) {
        if (auto s = reply_record::expect_record(part, "PartResponse"); !s) return s.take_error();
        auto part_text = reply_record::field(part, "text", Shape::string(), "PartResponse", false);
        if (!part_text) return part_text.take_error();
        // Only the first part of the first candidate can give the text. Example: parts [{},
        // {"text": "B"}] leave the text empty, because first_part is already false when "B" is
        // read.
        if (first_candidate && first_part && *part_text) reply.text = (*part_text)->get<std::string>();
        first_part = false;
      }
    }
    first_candidate = false;
  }
  return reply;
}

ReviewAttempt send_request(const ReviewService& service, const net::HttpClient& client, const std::string& url,
                           const HeaderList& headers, const std::string& body, const KeyScrubber& scrub) {
  auto exchanged = exchange(service, client, url, headers, body, scrub);
  if (auto* failure = std::get_if<ExchangeFailure>(&exchanged)) return std::move(failure->attempt);
  const std::string& raw = std::get<std::string>(exchanged);

  auto parsed = text::parse_json(raw, MAX_REPLY_DEPTH);
  // JSON syntax errors and shape errors end up in the same branch and are reported alike.
  Result<GeminiReply> reply = parsed ? read_reply(*parsed) : Result<GeminiReply>(parsed.error());
  if (!reply) {
    const std::string& reason = reply.error().text();
    // The log gets the whole raw body passed through scrub; the returned failure shows at most 200
    // code points of it.
    log::error_text(scrub("Failed to parse Gemini API response JSON: " + reason + ". Raw response: " + raw));
    return permanent_failure("Failed to parse Gemini API response: " + reason + ". Raw response snippet: " +
                             std::string(text::take_code_points(raw, SNIPPET_CHARACTERS)));
  }
  // An error object wins over any text in the same reply.
  if (reply->error) {
    const GeminiError& e = *reply->error;
    log::error_text(scrub("Gemini API returned an error: Code " + std::to_string(e.code) + ", Status: " + e.status +
                          ", Message: " + e.message));
    return permanent_failure("Gemini API error [" + std::to_string(e.code) + " " + e.status + "]: " + e.message);
  }
  if (!reply->text) return permanent_failure("Empty or invalid content in Gemini API response");
  return reply_from_text(std::move(*reply->text));
}

}  // namespace

// Constant-initialized, so it is ready before any dynamic initializer reads it. It wires endpoint,
// request_record, headers and send_request above to the service's names and defaults.
constinit const ReviewService GEMINI_SERVICE = {
    .name = "Gemini",
    .variable_prefix = "GEMINI",
    .message_prefix = "gemini",
    .default_model = "gemini-1.5-flash-latest",
    .document_cut = 80'000,
    .default_base_url = "https://generativelanguage.googleapis.com",
    .send_failed_warning = "HTTP request to Gemini API failed: ",
    .send_failed_error = "Failed to execute HTTP request to Gemini: ",
    .logs_rejected_status = true,
    .logs_unreadable_body = true,
    .endpoint = endpoint,
    .request_record = request_record,
    .headers = headers,
    .send_request = send_request,
};

}  // namespace quenlow::seo_analyzer
