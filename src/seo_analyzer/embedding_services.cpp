// The generator's attempts with the three embedding services: one POST with
// a compact JSON body each, the reply read into a vector or an error whose
// text the retry loop sorts into permanent and transient failures. Every log
// line and error text has the API key replaced by "***".
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/json.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// Request bodies keep their members in the order written; replies are read.
using Json = nlohmann::ordered_json;
using Reply = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Replies nested deeper than this are refused.
constexpr std::size_t MAX_REPLY_DEPTH = 64;

// Appended after any authorization header; the Ollama request sends it alone.
const Headers JSON_CONTENT_TYPE = {{"Content-Type", "application/json"}};

// dump(-1) gives no whitespace, non-ASCII text stays as UTF-8, and invalid UTF-8 is replaced with
// U+FFFD instead of throwing.
std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Renders the optional for a log line; for example 256 gives "Some(256)" and an unset count gives
// "None".
std::string dimensions_text(const std::optional<std::size_t>& count) {
  return count ? "Some(" + std::to_string(*count) + ")" : "None";
}

// ---- reading replies into records; the errors name what was expected ----

Error invalid_type(const std::string& expected) { return Error("invalid type: expected " + expected); }

// Only checks that the value is a JSON object; the error names the expected record, for example
// "invalid type: expected struct OpenAIEmbeddingResponse".
Result<const Reply*> record(const Reply& value, const char* name) {
  if (!value.is_object()) return invalid_type(std::string("struct ") + name);
  return &value;
}

Result<const Reply*> field(const Reply& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return Error(std::string("missing field `") + name + "`");
  return &*it;
}

// Checks presence and type only; the string itself is not returned.
Status require_string(const Reply& object, const char* name) {
  auto f = field(object, name);
  if (!f) return f.take_error();
  if (!(*f)->is_string()) return invalid_type("a string");
  return {};
}

// Accepts an unsigned or non-negative signed integer up to max. Floats, negatives and larger
// values fail with "invalid type: expected <type>"; for example, a code of 70000 with max 65535
// gives "expected u16".
Result<std::uint64_t> unsigned_integer(const Reply& object, const char* name, std::uint64_t max, const char* type) {
  auto f = field(object, name);
  if (!f) return f.take_error();
  const Reply& v = **f;
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
  }
  return invalid_type(type);
}

// Every element must be a JSON number, integers included; one bad element fails the whole list.
Result<std::vector<float>> float_list(const Reply& object, const char* name) {
  auto f = field(object, name);
  if (!f) return f.take_error();
  if (!(*f)->is_array()) return invalid_type("a sequence");
  std::vector<float> out;
  out.reserve((*f)->size());
  for (const Reply& x : **f) {
    if (!x.is_number()) return invalid_type("f32");
    const auto d = x.get<double>();
    // Written as a negated comparison so that a NaN also fails. A value such as 1e39 does not fit
    // a float and is refused rather than becoming infinity.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return Error("invalid value: number out of range for f32");
    out.push_back(static_cast<float>(d));
  }
  return out;
}

// OpenAIEmbeddingResponse: every member required; the first item's vector
// (none when `data` is empty).
Result<std::optional<std::vector<float>>> read_openai_reply(const Reply& value) {
  // Every item and top-level member is checked even though only the first item's vector is kept,
  // so a malformed later item fails the whole reply.
  auto top = record(value, "OpenAIEmbeddingResponse");
  if (!top) return top.take_error();
  auto data = field(**top, "data");
  if (!data) return data.take_error();
  if (!(*data)->is_array()) return invalid_type("a sequence");
  std::optional<std::vector<float>> first;
  for (const Reply& item : **data) {
    auto entry = record(item, "OpenAIEmbeddingData");
    if (!entry) return entry.take_error();
    auto embedding = float_list(item, "embedding");
    if (!embedding) return embedding.take_error();
    if (auto index = unsigned_integer(item, "index", std::numeric_limits<std::uint64_t>::max(), "u64"); !index)
      return index.take_error();
    if (auto s = require_string(item, "object"); !s) return s.take_error();
    // Later items are validated but their vectors are dropped.
    if (!first) first = std::move(embedding).value();
  }
  for (const char* name : {"model", "object"})
    if (auto s = require_string(**top, name); !s) return s.take_error();
  auto usage = field(**top, "usage");
  if (!usage) return usage.take_error();
  if (auto u = record(**usage, "OpenAIUsage"); !u) return u.take_error();
  for (const char* name : {"prompt_tokens", "total_tokens"}) {
    if (auto n = unsigned_integer(**usage, name, std::numeric_limits<std::uint64_t>::max(), "u64"); !n)
      return n.take_error();
  }
  // An empty `data` array gives an absent vector, which the caller turns into "No embedding data
  // received from OpenAI".
  return first;
}

struct GeminiApiError {
  std::uint64_t code = 0;
  std::string message;
  std::string status;

  // For example, code 400, status "INVALID_ARGUMENT" and message "bad" give "Gemini API error [400
  // INVALID_ARGUMENT]: bad".
  std::string text() const { return "Gemini API error [" + std::to_string(code) + " " + status + "]: " + message; }
};

// GeminiApiError, from the value of an "error" member.
Result<GeminiApiError> read_gemini_error(const Reply& value) {
  auto e = record(value, "GeminiApiError");
  if (!e) return e.take_error();
  // The code must fit 16 bits, from 0 to 65535.
  auto code = unsigned_integer(value, "code", 65535, "u16");
  if (!code) return code.take_error();
  for (const char* name : {"message", "status"})
    if (auto s = require_string(value, name); !s) return s.take_error();
  // Both members were checked to be strings just above, so these reads cannot throw.
  return GeminiApiError{*code, value["message"].get<std::string>(), value["status"].get<std::string>()};
}

// GeminiApiErrorContainer: an object whose "error" member is a GeminiApiError.
Result<GeminiApiError> read_gemini_error_container(const Reply& value) {
  auto top = record(value, "GeminiApiErrorContainer");
  if (!top) return top.take_error();
  auto error = field(value, "error");
  if (!error) return error.take_error();
  return read_gemini_error(**error);
}

// The optional parts of a Gemini success reply, each present only when its
// member reads completely.
struct GeminiReply {
  std::optional<std::vector<float>> values;
  std::optional<GeminiApiError> error;
};

// Lenient by design: a missing or malformed member leaves its part absent instead of failing the
// reply.
GeminiReply read_gemini_reply(const Reply& object) {
  GeminiReply reply;
  if (auto it = object.find("embedding"); it != object.end() && it->is_object()) {
    if (auto values = float_list(*it, "values")) reply.values = std::move(values).value();
  }
  if (auto it = object.find("error"); it != object.end()) {
    if (auto error = read_gemini_error(*it)) reply.error = std::move(error).value();
  }
  return reply;
}

// One service's exchanges: its log lines and error texts carry its name and
// never its API key.
class Service {
 public:
  // key_ is a reference to the generator's optional, so a Service must not outlive its generator;
  // each one lives within a single attempt.
  Service(const char* name, const std::optional<std::string>& key) : name_(name), key_(key) {}

  std::string redact(std::string_view text) const {
    // Replaces every occurrence of the key with "***"; with no key the text is returned unchanged.
    return key_ ? text::replace_all(text, *key_, "***") : std::string(text);
  }

  // Sends the request; a failure is logged and returned.
  Result<net::HttpResponse> post(const net::HttpClient& client, const std::string& url, Headers headers,
                                 const Json& body) const {
    auto response = client.post(url, std::move(headers), compact(body));
    if (!response) {
      log::error_text(redact(name_ + " request failed: " + response.error().text()));
      // The returned error drops the service-name prefix the log line has, but is redacted the
      // same way.
      return Error(redact(response.error().text()));
    }
    return response;
  }

  // Logs a reply of an error status; the error names the status and quotes
  // the reply.
  Error status_error(const net::HttpResponse& response, const std::string& reply) const {
    // The status text is used in both the log line and the error; the reply body is quoted whole.
    const std::string status = net::status_text(response.status());
    log::error_text(redact(name_ + " API error: Status " + status + ", Response: " + reply));
    return Error(redact(name_ + " API error: " + status + " - " + reply));
  }

  // A success reply that does not read as the service's record.
  Error decode_error(const Error& reader) const {
    const std::string error = "error decoding response body: " + reader.text();
    log::error_text(redact("Failed to parse " + name_ + " response JSON: " + error));
    return Error(redact(error));
  }

  Error error(const std::string& text) const { return Error(redact(text)); }

 private:
  std::string name_;
  const std::optional<std::string>& key_;
};

}  // namespace

Result<std::vector<float>> EmbeddingGenerator::generate_openai_embedding_attempt(std::string_view text) const {
  log::info_text("Generating OpenAI embedding for model: " + model_ +
                 ", Dimensions: " + dimensions_text(requested_dimensions_));
  // Checked before any request; the text contains "api key not configured", which the retry loop
  // treats as permanent.
  if (!api_key_) return Error("OpenAI API key not configured");
  const Service service("OpenAI", api_key_);

  Json body = Json::object();
  body["input"] = text;
  body["model"] = model_;
  // Sent only when a count was configured; the table's default length is never sent.
  if (requested_dimensions_) body["dimensions"] = *requested_dimensions_;
  Headers headers = {{"Authorization", "Bearer " + *api_key_}};
  headers.insert(headers.end(), JSON_CONTENT_TYPE.begin(), JSON_CONTENT_TYPE.end());

  auto response = service.post(*client_, services_.openai_base_url + "/v1/embeddings", std::move(headers), body);
  if (!response) return response.take_error();
  // Non-2xx replies are not parsed; their body is quoted in the error.
  if (!response->head.is_success()) return service.status_error(*response, response->text());
  // Parsing stops at MAX_REPLY_DEPTH levels of nesting.
  auto parsed = text::parse_json(response->text(), MAX_REPLY_DEPTH);
  if (!parsed) return service.decode_error(parsed.error());
  auto embedding = read_openai_reply(*parsed);
  if (!embedding) return service.decode_error(embedding.error());
  // The reply read correctly but carried no items.
  if (!*embedding) return Error("No embedding data received from OpenAI");
  return std::move(**embedding);
}

Result<std::vector<float>> EmbeddingGenerator::generate_gemini_embedding_attempt(std::string_view text) const {
  log::info_text("Generating Gemini embedding for model: " + model_ +
                 ", Dimensions: " + dimensions_text(requested_dimensions_));
  if (!api_key_) return Error("Gemini API key not configured");
  const Service service("Gemini", api_key_);

  Json part = Json::object();
  part["text"] = text;
  Json body = Json::object();
  // Builds {"content":{"parts":[{"text":...}]}}; the members are written in this order because the
  // body is an ordered_json.
  body["content"]["parts"] = Json::array({part});
  body["task_type"] = "SEMANTIC_SIMILARITY";
  if (requested_dimensions_) body["output_dimensionality"] = *requested_dimensions_;
  // The key travels in a header: a URL ends up in logs and error texts.
  Headers headers = {{"x-goog-api-key", *api_key_}};
  headers.insert(headers.end(), JSON_CONTENT_TYPE.begin(), JSON_CONTENT_TYPE.end());

  // The model name goes into the path; for example, "text-embedding-004" targets
  // ".../v1beta/models/text-embedding-004:embedContent".
  auto response = service.post(
      *client_, services_.gemini_base_url + "/v1beta/models/" + model_ + ":embedContent", std::move(headers), body);
  if (!response) return response.take_error();
  // The reply text is read once because several branches below quote it.
  const std::string reply = response->text();
  if (!response->head.is_success()) {
    Error error = service.status_error(*response, reply);
    // The service's own error object, when the reply is one, says more.
    if (auto parsed = text::parse_json(reply, MAX_REPLY_DEPTH)) {
      // The status error has already been logged; when the body is a Gemini error container, its
      // text replaces the returned error.
      if (auto api_error = read_gemini_error_container(*parsed)) return service.error(api_error->text());
    }
    return error;
  }

  auto parsed = text::parse_json(reply, MAX_REPLY_DEPTH);
  // A parse failure and a non-object reply share one error message, which quotes the reply.
  Result<const Reply*> object = parsed ? record(*parsed, "GeminiEmbeddingResponseWrapper")
                                       : Result<const Reply*>(parsed.take_error());
  if (!object) {
    return service.error("Failed to parse Gemini JSON response: " + object.error().text() + ". Response: " + reply);
  }
  GeminiReply parts = read_gemini_reply(**object);
  // A readable error member wins even when values are also present.
  if (parts.error) {
    log::error_text(service.redact("Gemini API returned an error in response body: Code " +
                                   std::to_string(parts.error->code) + ", Status: " + parts.error->status +
                                   ", Message: " + parts.error->message));
    return service.error(parts.error->text());
  }
  if (parts.values) return std::move(*parts.values);
  // Reached when neither member read completely, including a malformed `embedding` member.
  return service.error("No embedding data or error found in Gemini response. Response: " + reply);
}

Result<std::vector<float>> EmbeddingGenerator::generate_ollama_embedding_attempt(std::string_view text) const {
  log::info_text("Generating Ollama embedding for model: " + model_);
  // Ollama has no key variable in the table, so api_key_ stays absent and redaction leaves texts
  // unchanged.
  const Service service("Ollama", api_key_);

  Json body = Json::object();
  body["model"] = model_;
  body["prompt"] = text;
  auto response = service.post(*client_, ollama_base_url_ + "/api/embeddings", JSON_CONTENT_TYPE, body);
  if (!response) return response.take_error();
  if (!response->head.is_success()) return service.status_error(*response, response->text());
  auto parsed = text::parse_json(response->text(), MAX_REPLY_DEPTH);
  if (!parsed) return service.decode_error(parsed.error());
  // Checked first so that a non-object reply gets an error naming the expected record instead of a
  // missing-field error.
  if (auto top = record(*parsed, "OllamaEmbeddingResponse"); !top) return service.decode_error(top.error());
  auto embedding = float_list(*parsed, "embedding");
  if (!embedding) return service.decode_error(embedding.error());
  return std::move(embedding).value();
}

}  // namespace quenlow::seo_analyzer
