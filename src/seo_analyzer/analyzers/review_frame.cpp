/*
 * Runs one AI page review for any ReviewService and checks the fields of its reply records.
 * review_page cuts the page HTML, fills the prompt and hands the work to a worker thread running
 * request_worker, which picks the model, serializes the request, builds an HTTP client with no
 * redirects and a body cap, and retries the service's send_request under exponential backoff.
 * send_chat_request calls exchange, which sorts each HTTP outcome into a reply, a transient
 * failure or a permanent one, then reads the reply text and turns it into recommendations. The API
 * key is scrubbed from error messages and from the returned reply.
 */
#include "seo_analyzer/analyzers/review_frame.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/environment.h"
#include "seo_analyzer/utils/text/json.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

namespace {

using Json = nlohmann::json;

// It is appended after a cut, so a cut document ends up longer than the limit by the size of this
// marker.
constexpr std::string_view TRUNCATION_MARKER = " [... content truncated ...]";

// 127.0.0.0/8 or ::1, written as an address (a host name could resolve anywhere).
bool is_loopback(const url::Url& url) {
  if (url.domain()) return false;
  const auto host = url.host();
  return host && (host->starts_with("127.") || *host == "[::1]");
}

// Replaces "{url}" and "{html_content}" in one pass, so that neither value
// is scanned for the other's placeholder.
std::string fill_placeholders(std::string_view prompt, std::string_view page_url, std::string_view document_html) {
  constexpr std::string_view URL_PLACEHOLDER = "{url}";
  constexpr std::string_view HTML_PLACEHOLDER = "{html_content}";
  std::string out;
  out.reserve(prompt.size() + document_html.size());
  std::size_t pos = 0;
  // With url "u", the prompt "Review {url} {x}" gives "Review u {x}": an unknown brace is copied
  // and the scan resumes one character after it, so "{{url}" gives "{u".
  while (pos < prompt.size()) {
    const std::size_t brace = prompt.find('{', pos);
    if (brace == std::string_view::npos) break;
    out.append(prompt, pos, brace - pos);
    const std::string_view rest = prompt.substr(brace);
    if (rest.starts_with(URL_PLACEHOLDER)) {
      out.append(page_url);
      pos = brace + URL_PLACEHOLDER.size();
    } else if (rest.starts_with(HTML_PLACEHOLDER)) {
      out.append(document_html);
      pos = brace + HTML_PLACEHOLDER.size();
    } else {
      out.push_back('{');
      pos = brace + 1;
    }
  }
  if (pos < prompt.size()) out.append(prompt, pos, std::string_view::npos);
  return out;
}

std::string service_text(const ReviewService& service, std::string_view tail) {
  return std::string(service.name) + std::string(tail);
}

// The second member is AttemptFailure's permanent flag, which request_worker uses to word its
// final error.
ReviewAttempt transient_failure(std::string text) { return retry::AttemptFailure{Error(std::move(text)), false}; }

// A text member of the error object, "unknown" when it is not a string.
std::string text_or_unknown(const Json& value) { return value.is_string() ? value.get<std::string>() : "unknown"; }

}  // namespace

ReviewAttempt permanent_failure(std::string text) { return retry::AttemptFailure{Error(std::move(text)), true}; }

std::string ReviewService::variable(std::string_view suffix) const {
  return std::string(variable_prefix) + std::string(suffix);
}

std::string ReviewService::message_key(std::string_view suffix) const {
  return std::string(message_prefix) + std::string(suffix);
}

// A key shorter than MIN_SCRUBBED_KEY leaves the text unchanged; a longer one is replaced by ***
// at every occurrence.
std::string KeyScrubber::operator()(std::string_view text) const {
  if (key_.size() < MIN_SCRUBBED_KEY) return std::string(text);
  return text::replace_all(text, key_, "***");
}

ReviewSettings default_review_settings(const ReviewService& service) {
  ReviewSettings settings;
  settings.base_url = std::string(service.default_base_url);
  // The address is read from QUENLOW_TEST_ followed by the service's variable name ending in
  // _BASE_URL, and is used only when it parses as a loopback address; any other value keeps the
  // default.
  if (auto test_url = platform::env_text("QUENLOW_TEST_" + service.variable("_BASE_URL"))) {
    auto parsed = url::Url::parse(*test_url);
    if (parsed && is_loopback(*parsed)) settings.base_url = *test_url;
  }
  return settings;
}

Result<std::string> resolve_api_key(const ReviewService& service, std::optional<std::string> api_key) {
  if (api_key) return std::move(*api_key);
  const std::string variable = service.variable("_API_KEY");
  if (auto key = platform::env_text(variable)) return std::move(*key);
  return Error(variable + " not provided and not found in environment");
}

Result<std::string> check_base_url(const ReviewService& service, std::string_view base_url) {
  const std::string what = service_text(service, " API address ");
  auto parsed = url::Url::parse(base_url);
  if (!parsed) return Error("Invalid " + what + "'" + std::string(base_url) + "': " + parsed.error().text());
  const std::string scheme = parsed->scheme();
  if (scheme != "https" && !(scheme == "http" && is_loopback(*parsed)))
    return Error("The " + what + "must use https: " + std::string(base_url));
  if (!parsed->username().empty() || !parsed->password().empty() || parsed->path() != "/" || parsed->query() ||
      parsed->fragment())
    return Error("The " + what + "must be a scheme, a host and an optional port: " + std::string(base_url));
  return parsed->origin();
}

std::string cut_document(std::string html, std::size_t limit) {
  // A document at or within the limit is returned unchanged with no marker; a longer one is cut at
  // the point text::floor_char_boundary gives for limit.
  if (html.size() <= limit) return html;
  std::string cut = html.substr(0, text::floor_char_boundary(html, limit));
  cut += TRUNCATION_MARKER;
  return cut;
}

std::string build_prompt(const ReviewService& service, std::string_view page_url, std::string_view document_html) {
  std::string locale = "en";
  if (auto instance = I18n::get_instance()) {
    locale = instance->locale();
  } else {
    log::warn_text("I18n instance not found, defaulting locale to 'en' for prompt.");
  }
  std::string prompt;
  // A non-empty custom prompt replaces the whole default text, the language instruction included,
  // and gets only the placeholder filling.
  if (auto custom = platform::env_text(service.variable("_PROMPT")); custom && !custom->empty()) {
    prompt = std::move(*custom);
  } else {
    prompt = i18n::t(service.message_key(".seo_analysis_prompt")) + " Please respond ONLY in the language with locale code: " + locale + ".";
  }
  return fill_placeholders(prompt, page_url, document_html);
}

Result<ReviewReply> review_page(const ReviewService& service, const ReviewSettings& settings,
                                const std::string& api_key, const html::Document& document,
                                std::string_view page_url) {
  // The HTML is cut before it goes into the prompt, so document_cut bounds the page's share of the
  // prompt, not the prompt's total size.
  const std::string prompt = build_prompt(service, page_url, cut_document(document.html(), service.document_cut));

  // The worker sends exactly one message; a worker that ends without one
  // breaks the promise. The thread is always joined.
  std::promise<Result<ReviewReply>> channel;
  std::future<Result<ReviewReply>> received = channel.get_future();
  std::thread worker;
  try {
    // The lambda holds references into this frame; they stay valid because the thread is joined
    // before review_page returns.
    worker = std::thread(
        [&service, &settings, &api_key, &prompt](std::promise<Result<ReviewReply>> out) {
          try {
            out.set_value(request_worker(service, settings, api_key, prompt));
          } catch (...) {
            // Ends without a message: the receiving side reports it.
          }
        },
        std::move(channel));
  } catch (const std::system_error& e) {
    return Error(std::string("Failed to start the review thread: ") + e.what());
  }
  Result<ReviewReply> outcome = [&]() -> Result<ReviewReply> {
    try {
      // get blocks until the worker sets a value; if the worker ended without one, the promise is
      // broken and get throws future_error.
      return received.get();
    } catch (const std::future_error& e) {
      return Error(std::string("Thread communication error: ") + e.what());
    }
  }();
  worker.join();
  return outcome;
}

Result<ReviewReply> request_worker(const ReviewService& service, const ReviewSettings& settings,
                                   const std::string& api_key, const std::string& prompt) {
  const KeyScrubber scrub(api_key);
  const std::string model =
      platform::env_text(service.variable("_MODEL")).value_or(std::string(service.default_model));

  std::string body;
  try {
    // nlohmann's dump throws when a string is not valid UTF-8, which is how a prompt with broken
    // bytes ends up here.
    body = service.request_record(model, prompt).dump();
  } catch (const nlohmann::json::exception& e) {
    return Error(scrub(std::string("Failed to serialize request: ") + e.what()));
  }

  net::HttpClientOptions options;
  options.request_timeout = settings.request_timeout;
  // Redirects are not followed: a 3xx reply is not a success, so exchange treats it as a permanent
  // rejection.
  options.max_redirects = 0;
  options.max_body_bytes = settings.max_reply_bytes;
  auto client = net::HttpClient::create(options);
  if (!client) return Error(scrub("Failed to create HTTP client: " + client.error().text()));

  const HeaderList headers = service.headers(api_key);
  // The error names no header and no value, so the key cannot appear in it.
  for (const auto& [name, value] : headers)
    if (!net::is_valid_header_value(value)) return Error("Failed to create API key header");

  const std::string url = service.endpoint(settings.base_url, model);
  retry::ExponentialBackoff backoff(settings.backoff, settings.retry_hooks);
  ReviewAttempt outcome = retry::run<ReviewReply>(backoff, [&] {
    return service.send_request(service, *client, url, headers, body, scrub);
  });

  if (auto* reply = std::get_if<ReviewReply>(&outcome)) {
    // The reply may quote the key back, so the recommendations and the raw text are scrubbed
    // before they are returned.
    for (auto& recommendation : reply->recommendations) recommendation = scrub(recommendation);
    reply->raw_response = scrub(reply->raw_response);
    return std::move(*reply);
  }
  const auto& failure = std::get<retry::AttemptFailure>(outcome);
  if (failure.permanent) return Error(scrub("Permanent error: " + failure.error.text()));
  return Error(scrub("Transient error after retries: " + failure.error.text()));
}

std::variant<std::string, ExchangeFailure> exchange(const ReviewService& service, const net::HttpClient& client,
                                                    const std::string& url, const HeaderList& headers,
                                                    const std::string& body, const KeyScrubber& scrub) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = headers;
  request.body = body;
  // The head is seen before the body is read: a reply whose body is over
  // the size cap is still classed by its status.
  std::optional<net::HttpResponseHead> head;
  auto response = client.send(request, [&](const net::HttpResponseHead& h) {
    head = h;
    return true;
  });
  // over_cap means the body went past max_body_bytes; rejected means a head arrived with a
  // non-success status, whether or not the body was read in full; status is 0 when no head
  // arrived.
  const bool over_cap = !response && net::is_body_limit_error(response.error());
  const bool rejected = (response || over_cap) && head && !head->is_success();
  const int status = head ? head->status : 0;

  // No usable response.
  if (!response && !rejected) {
    const std::string detail = scrub(response.error().text());
    const std::string error = std::string(service.send_failed_error) + detail;
    // A successful reply over the size cap would be just as large the next time.
    if (over_cap) return ExchangeFailure{permanent_failure(error)};
    // Any other send failure is logged and returned as transient.
    log::warn_text(std::string(service.send_failed_warning) + detail + ". Retrying...");
    return ExchangeFailure{transient_failure(error)};
  }

  // A status outside 200 to 299: 429 and 5xx may pass, others will not.
  // Of a body over the cap no more than the cap was read; the client's
  // error stands in for it.
  if (rejected) {
    // The error text is the client's error when the body was over the cap, the scrubbed body when
    // it is valid UTF-8, and otherwise this fixed placeholder.
    std::string reply = "Unable to read error response";
    if (!response) {
      reply = scrub(response.error().text());
    } else if (text::is_valid_utf8(response->body)) {
      reply = scrub(response->body);
    }
    const std::string shown_status = net::status_text(status);
    std::string error = service_text(service, " API error: Status ") + shown_status + ", " + reply;
    // 429 and every 5xx are transient; any other status, such as 400 or 401, is permanent and is
    // logged only when the service asks for it.
    if (status == 429) {
      log::warn_text(service_text(service, " API rate limit hit (429). Retrying... Error: ") + reply);
      return ExchangeFailure{transient_failure(std::move(error))};
    }
    if (status >= 500 && status <= 599) {
      log::warn_text(service_text(service, " API server error (") + shown_status + "). Retrying... Error: " + reply);
      return ExchangeFailure{transient_failure(std::move(error))};
    }
    if (service.logs_rejected_status)
      log::error_text(service_text(service, " API request failed with status ") + shown_status + ": " + reply);
    return ExchangeFailure{permanent_failure(std::move(error))};
  }

  const std::string& raw = response->body;
  const bool readable = text::is_valid_utf8(raw);

  // A body that is not valid UTF-8 is a permanent failure and is never retried.
  if (!readable) {
    const std::string detail = "the response body is not valid UTF-8";
    if (service.logs_unreadable_body)
      log::error_text("Failed to read " + service_text(service, " API response body: ") + detail);
    return ExchangeFailure{permanent_failure("Failed to parse response as UTF-8: " + detail)};
  }

  // The logged copy is scrubbed; the returned body is not, and request_worker scrubs what it keeps
  // from it.
  log::info_with_params(service.message_key(".raw_api_response"), {{"response", scrub(raw)}});
  return std::move(response->body);
}

ReviewAttempt send_chat_request(const ReviewService& service, const net::HttpClient& client, const std::string& url,
                                const HeaderList& headers, const std::string& body, const KeyScrubber& scrub) {
  auto exchanged = exchange(service, client, url, headers, body, scrub);
  if (auto* failure = std::get_if<ExchangeFailure>(&exchanged)) return std::move(failure->attempt);
  const std::string& reply = std::get<std::string>(exchanged);
  auto parsed = text::parse_json(reply, MAX_REPLY_DEPTH);

  // An error reply: the word error in quotation marks anywhere in the body.
  if (reply.find("\"error\"") != std::string::npos) {
    // An object whose error member holds both type and message gives "type - message", with a
    // non-string member shown as unknown; any other error body is quoted whole, and both cases are
    // permanent.
    if (parsed && parsed->is_object()) {
      auto error = parsed->find("error");
      if (error != parsed->end() && error->is_object() && error->contains("type") && error->contains("message"))
        return permanent_failure(service_text(service, " API error: ") + text_or_unknown((*error)["type"]) + " - " +
                         text_or_unknown((*error)["message"]));
    }
    return permanent_failure(service_text(service, " API error: ") + reply);
  }

  // The reply record; a body of the wrong shape is shown re-serialised.
  const std::string parse_failed = "Failed to parse " + service_text(service, " API response: ");
  // A body that does not parse is shown as received; one that parses but has the wrong shape is
  // shown re-serialized by dump.
  if (!parsed) return permanent_failure(parse_failed + parsed.error().text() + ". Raw response: " + reply);
  // read_chat_reply gives an error for a wrong shape, an empty optional for missing content, and
  // otherwise the reply text.
  auto reply_text = service.read_chat_reply(*parsed, service_text(service, "Response"));
  if (!reply_text)
    return permanent_failure(parse_failed + reply_text.error().text() + ". Raw response: " + parsed->dump());
  if (!*reply_text) return permanent_failure("Empty response content from " + service_text(service, " API"));
  return reply_from_text(std::move(**reply_text));
}

// A reply text of ["Add a title","Shorten the URL"] gives two recommendations; ["a", 1] or plain
// prose falls back to bulleted lines, and an empty JSON array gives none with no fallback. The raw
// text is kept whole either way.
ReviewReply reply_from_text(std::string reply_text) {
  ReviewReply reply;
  bool all_strings = false;
  if (auto parsed = text::parse_json(reply_text, MAX_REPLY_DEPTH); parsed && parsed->is_array()) {
    all_strings = true;
    for (const auto& item : *parsed) all_strings = all_strings && item.is_string();
    if (all_strings)
      for (const auto& item : *parsed) reply.recommendations.push_back(item.get<std::string>());
  }
  if (!all_strings) reply.recommendations = parse_recommendation_lines(reply_text);
  reply.raw_response = std::move(reply_text);
  return reply;
}

std::vector<std::string> parse_recommendation_lines(std::string_view reply_text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < reply_text.size()) {
    std::size_t end = reply_text.find('\n', pos);
    if (end == std::string_view::npos) end = reply_text.size();
    std::string_view line = text::trim(reply_text.substr(pos, end - pos));
    pos = end + 1;
    // Only lines whose first character after trimming is - or * count: "-- Add a title" gives "Add
    // a title", "* Fix alt text" gives "Fix alt text", and "1. Fix" is skipped.
    if (line.empty() || (line.front() != '-' && line.front() != '*')) continue;
    line.remove_prefix(std::min(line.find_first_not_of('-'), line.size()));
    line.remove_prefix(std::min(line.find_first_not_of('*'), line.size()));
    out.emplace_back(text::trim(line));
  }
  return out;
}

namespace reply_record {

namespace {

std::string describe(const Shape& shape) {
  switch (shape.kind) {
    case Shape::Kind::String: return "a string";
    case Shape::Kind::Sequence: return "a sequence";
    case Shape::Kind::U16: return "u16";
    case Shape::Kind::Record: return "struct " + std::string(shape.record);
  }
  return "a value";
}

bool fits(const Json& value, const Shape& shape) {
  switch (shape.kind) {
    case Shape::Kind::String: return value.is_string();
    case Shape::Kind::Sequence: return value.is_array();
    case Shape::Kind::U16: return value.is_number_integer();
    case Shape::Kind::Record: return value.is_object();
  }
  return false;
}

}  // namespace

Status expect_record(const Json& value, std::string_view record) {
  if (value.is_object()) return {};
  return Error("invalid type: " + std::string(text::json_type_name(value)) + ", expected struct " +
               std::string(record));
}

Result<const Json*> field(const Json& object, std::string_view name, Shape shape, std::string_view record,
                          bool required) {
  const std::string where = " for field `" + std::string(name) + "` in struct " + std::string(record);
  auto it = object.find(name);
  // A missing or null optional field gives a null pointer. A missing required field is an error; a
  // null required one falls through to the type test, which no shape accepts, and fails there as a
  // type error.
  if (it == object.end() || it->is_null()) {
    if (!required) return static_cast<const Json*>(nullptr);
    if (it == object.end()) return Error("missing field `" + std::string(name) + "` in struct " + std::string(record));
  }
  if (!fits(*it, shape))
    return Error("invalid type: " + std::string(text::json_type_name(*it)) + ", expected " + describe(shape) + where);
  // The range is 0 to 65535 however the integer is stored: 65535 passes, while 65536 and -1 give
  // an invalid value error.
  if (shape.kind == Shape::Kind::U16) {
    const bool in_range = it->is_number_unsigned() ? it->get<std::uint64_t>() <= 65535
                                                   : it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 65535;
    if (!in_range) return Error("invalid value: " + it->dump() + ", expected u16" + where);
  }
  return &*it;
}

}  // namespace reply_record

}  // namespace quenlow::seo_analyzer
