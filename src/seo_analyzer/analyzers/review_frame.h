// The frame shared by the four language-model page reviews (Anthropic,
// DeepSeek, OpenAI, Gemini): the prompt built from the page, one worker
// thread per review that sends the request under the retry policy, the
// classes of an attempt's outcome, and the reading of the model's reply
// into recommendations. Each service's module supplies a ReviewService:
// its names, variables, endpoint, request record, headers and attempt.
//
// No API key leaves a review: every log line, error text and result is
// scrubbed of it, and requests that carry it go only over https (plain
// http only to a loopback address) and are never redirected.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/net/http_client.h"
#include "seo_analyzer/utils/retry.h"

namespace quenlow::seo_analyzer {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A review's recommendations and the model's reply text, before they are
// typed per service.
struct ReviewReply {
  std::vector<std::string> recommendations;
  std::string raw_response;
};

// Replies nested deeper than this are refused.
inline constexpr std::size_t MAX_REPLY_DEPTH = 128;

// One attempt: the reply, or a permanent or transient error.
using ReviewAttempt = retry::Outcome<ReviewReply>;

// An attempt's error that retrying cannot mend.
ReviewAttempt permanent_failure(std::string text);

// Where a review sends its requests and how long it may keep trying.
struct ReviewSettings {
  // Scheme, host and port of the service. https, or http for a loopback
  // address (the mock services of the tests).
  std::string base_url;
  // Bound of one attempt, from sending to the end of the reply.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // A reply body larger than this fails the review (replies are a few kB).
  std::size_t max_reply_bytes = std::size_t{1} << 20;
  retry::BackoffSettings backoff;
  // Empty: the steady clock, real sleeps and the operating system's randomness.
  retry::Hooks retry_hooks;
};

// Removes an API key from texts that leave a review. Keys shorter than
// MIN_SCRUBBED_KEY bytes are left alone: no service issues such keys, and
// replacing every "k" or "ab" would garble replies and error texts.
class KeyScrubber {
 public:
  static constexpr std::size_t MIN_SCRUBBED_KEY = 8;
  explicit KeyScrubber(std::string key) : key_(std::move(key)) {}
  std::string operator()(std::string_view text) const;

 private:
  std::string key_;
};

struct ReviewService;

// The attempt of the chat-style services (Anthropic, OpenAI, DeepSeek): the
// exchange, the error reply check, the reply record read by the service's
// read_chat_reply, the reply text turned into recommendations.
ReviewAttempt send_chat_request(const ReviewService& service, const net::HttpClient& client, const std::string& url,
                                const HeaderList& headers, const std::string& body, const KeyScrubber& scrub);

// What one service supplies to the frame.
struct ReviewService {
  // "Anthropic": in log lines and error texts; "AnthropicResponse" names
  // the reply record.
  std::string_view name;
  // "ANTHROPIC": the variables ANTHROPIC_API_KEY, ANTHROPIC_MODEL and
  // ANTHROPIC_PROMPT, and QUENLOW_TEST_ANTHROPIC_BASE_URL, with which tests
  // point the executable at a mock service (honoured for loopback
  // addresses only).
  std::string_view variable_prefix;
  // "anthropic": the message keys anthropic.seo_analysis_prompt and
  // anthropic.raw_api_response.
  std::string_view message_prefix;
  std::string_view default_model;           // "claude-3-haiku-20240307"
  std::size_t document_cut;                 // bytes of the page's HTML sent at most
  std::string_view default_base_url;        // the service's public API host

  // Texts of a failed exchange, and the error lines only some services log.
  std::string_view send_failed_warning = "HTTP request failed: ";
  std::string_view send_failed_error = "Failed to execute HTTP request: ";
  bool logs_rejected_status = false;        // "<name> API request failed with status ..."
  bool logs_unreadable_body = false;        // "Failed to read <name> API response body: ..."

  // The request of one review.
  std::string (*endpoint)(std::string_view base_url, std::string_view model);
  nlohmann::ordered_json (*request_record)(const std::string& model, const std::string& prompt);
  HeaderList (*headers)(const std::string& api_key);
  // One attempt.
  ReviewAttempt (*send_request)(const ReviewService& service, const net::HttpClient& client, const std::string& url,
                                const HeaderList& headers, const std::string& body,
                                const KeyScrubber& scrub) = send_chat_request;
  // Chat-style services: the reader of the reply record (named
  // `reply_record` in its error texts), which gives the reply text, none
  // for an empty list, or the reader's error.
  Result<std::optional<std::string>> (*read_chat_reply)(const nlohmann::json& body,
                                                         std::string_view reply_record) = nullptr;

  // "ANTHROPIC" + suffix, e.g. "_API_KEY".
  std::string variable(std::string_view suffix) const;
  // "anthropic" + suffix, e.g. ".raw_api_response".
  std::string message_key(std::string_view suffix) const;
};

// The settings a review runs with unless a caller gives its own: the
// service's public host (or the test variable's loopback address), a 30 s
// bound per attempt and the retry policy of BackoffSettings' defaults.
ReviewSettings default_review_settings(const ReviewService& service);

// The key given, else the service's key variable (which must hold valid
// UTF-8; an empty value is accepted): "ANTHROPIC_API_KEY not provided and
// not found in environment" otherwise.
Result<std::string> resolve_api_key(const ReviewService& service, std::optional<std::string> api_key);

// Checks that the base URL is an https origin (or http on a loopback
// address) and returns it without a trailing slash.
Result<std::string> check_base_url(const ReviewService& service, std::string_view base_url);

// The page's HTML cut to at most `limit` bytes, never inside a character,
// followed by " [... content truncated ...]" when it was cut.
std::string cut_document(std::string html, std::size_t limit);

// The prompt for one page: the service's prompt variable when it is set
// and not empty, else the built-in prompt in the current locale followed
// by the locale sentence; "{url}" and "{html_content}" filled in.
std::string build_prompt(const ReviewService& service, std::string_view page_url, std::string_view document_html);

// Reviews one page: builds the prompt, runs the worker on its own thread
// and waits for its one message.
Result<ReviewReply> review_page(const ReviewService& service, const ReviewSettings& settings,
                                const std::string& api_key, const html::Document& document,
                                std::string_view page_url);

// The body of the worker thread: model, request, client, headers, the retry
// loop. Returns the reply or the final error text ("Permanent error: ...",
// "Transient error after retries: ..."), scrubbed of the key.
Result<ReviewReply> request_worker(const ReviewService& service, const ReviewSettings& settings,
                                   const std::string& api_key, const std::string& prompt);

// The first part of every attempt: sends the request and, for a status
// from 200 to 299 with a body that is valid UTF-8, logs the raw reply and
// returns the body. Any other outcome is the attempt's error.
struct ExchangeFailure {
  ReviewAttempt attempt;
};
std::variant<std::string, ExchangeFailure> exchange(const ReviewService& service, const net::HttpClient& client,
                                                    const std::string& url, const HeaderList& headers,
                                                    const std::string& body, const KeyScrubber& scrub);

// The recommendations of a reply text: the strings of a JSON array of
// strings, else the lines parse_recommendation_lines finds.
ReviewReply reply_from_text(std::string reply_text);

// The fall-back reader of a reply: every line that starts with "-" or "*"
// (after white space) is one recommendation, without its leading run of
// hyphens, the run of asterisks right after it and surrounding white space.
std::vector<std::string> parse_recommendation_lines(std::string_view reply_text);

// Reading reply records. Errors name the expected record as "struct Name",
// the way a typed reader reports a reply of the wrong shape.
namespace reply_record {

// The shape a value must have.
struct Shape {
  enum class Kind { String, Sequence, U16, Record } kind;
  std::string_view record;  // for Kind::Record: the record's name

  static Shape string() { return {Kind::String, {}}; }
  static Shape sequence() { return {Kind::Sequence, {}}; }
  static Shape u16() { return {Kind::U16, {}}; }
  static Shape of_record(std::string_view name) { return {Kind::Record, name}; }
};

// The value as the record `record` (a JSON object).
Status expect_record(const nlohmann::json& value, std::string_view record);
// A member of the record `record` with the given shape. A required member
// that is missing or null is an error; an optional one gives nullptr.
Result<const nlohmann::json*> field(const nlohmann::json& object, std::string_view name, Shape shape,
                                    std::string_view record, bool required);

}  // namespace reply_record

// A reviewer of one service, built for one review. `Output` is the
// service's result type; `Service` its description.
template <class Output, const ReviewService& Service>
class Reviewer {
 public:
  // Without a key argument the key comes from the service's key variable.
  static Result<Reviewer> create(std::optional<std::string> api_key = std::nullopt,
                                 std::optional<ReviewSettings> settings = std::nullopt) {
    auto key = resolve_api_key(Service, std::move(api_key));
    if (!key) return key.take_error();
    ReviewSettings chosen = settings ? std::move(*settings) : default_review_settings(Service);
    auto base = check_base_url(Service, chosen.base_url);
    if (!base) return base.take_error();
    chosen.base_url = std::move(*base);
    return Reviewer(std::move(*key), std::move(chosen));
  }

  // Reviews the page; blocks until the review has ended.
  Result<Output> analyze_page(const html::Document& document, std::string_view page_url) const {
    auto reply = review_page(Service, settings_, api_key, document, page_url);
    if (!reply) return reply.take_error();
    return Output{std::move(reply->recommendations), std::move(reply->raw_response)};
  }

  // One attempt against the service.
  static ReviewAttempt send_request(const net::HttpClient& client, const std::string& url, const HeaderList& headers,
                                    const std::string& body, const KeyScrubber& scrub) {
    return Service.send_request(Service, client, url, headers, body, scrub);
  }

  static const ReviewService& service() { return Service; }
  const ReviewSettings& settings() const { return settings_; }

  std::string api_key;

 private:
  Reviewer(std::string key, ReviewSettings settings) : api_key(std::move(key)), settings_(std::move(settings)) {}
  ReviewSettings settings_;
};

}  // namespace quenlow::seo_analyzer
