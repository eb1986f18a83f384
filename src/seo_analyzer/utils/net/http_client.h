// The HTTP client shared by every task of a crawl: GET, HEAD and POST over
// libcurl with bounded waits, a capped body, http/https only (redirects
// too), certificate verification always on, and connection reuse.
//
// An HttpClient is a cheap handle: copies share one connection pool, and
// any number of threads may send requests through it at the same time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/net/charset.h"

namespace quenlow::seo_analyzer::net {

struct HttpClientOptions {
  // The whole request, from sending to the end of the body.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // Redirects followed before the request fails; 0 returns the redirect
  // response itself.
  std::size_t max_redirects = 10;
  // Sent as User-Agent; none sends no User-Agent header.
  std::optional<std::string> user_agent;
  // A body larger than this (after content decoding) fails the request.
  std::size_t max_body_bytes = std::size_t{50} * 1024 * 1024;
  // Idle connections older than this are not reused.
  std::chrono::seconds idle_connection_timeout{30};
  // Idle transfer handles kept for reuse. A handle keeps its connections
  // open between requests, so this bounds the idle connections per host.
  // (libcurl does not support a connection cache shared by concurrent
  // threads; DNS answers and TLS sessions are shared between handles.)
  std::size_t max_idle_handles = 16;
};

// Whether a text can be sent as a header value: visible ASCII, spaces, tabs
// and bytes from 0x80, but no other control character.
bool is_valid_header_value(std::string_view value);

// Whether a send() error is the body cap: the response came, but its body
// was larger than max_body_bytes. Sending again does not make it smaller.
bool is_body_limit_error(const Error& error);

// The type/subtype of a Content-Type value in ASCII lower case, without
// parameters and surrounding white space: "text/html" for
// " Text/HTML; charset=utf-8".
std::string media_type_essence(std::string_view content_type);

// The standard reason phrase of a status code, or none.
std::optional<std::string_view> reason_phrase(int status);
// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

struct HttpRequest {
  std::string method = "GET";  // "GET", "HEAD" or "POST"
  std::string url;
  // Sent in this order; a header with an empty value is sent empty.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // POST only
  // Overrides the client's whole-request time-out for this request.
  std::optional<std::chrono::milliseconds> timeout;
};

// Status and headers of the final response (after redirects).
struct HttpResponseHead {
  int status = 0;
  // Header names in lower case, in the order received; repeated names
  // appear once per line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string final_url;
  // When the final response's headers had arrived.
  std::chrono::steady_clock::time_point headers_received{};

  // The last value of a header (name in any case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The MIME type its Content-Type lines give together (extract_mime_type),
  // or none.
  std::optional<MimeType> mime_type() const;
  bool is_success() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;              // raw bytes (content-encoding removed)
  bool body_skipped = false;     // the headers callback declined the body

  int status() const { return head.status; }
  // The body decoded by the charset of the Content-Type header (UTF-8 when
  // none is named; a byte order mark wins; invalid bytes become U+FFFD).
  std::string text() const;
  // The body decoded as a browser decodes a document it opens: a document
  // of an XML media type as XML parsers read it (decode_xml), any other as
  // an HTML page (decode_html), so that a page naming no charset in its
  // header is read in the one its <meta> declares. The body moves into the
  // result.
  DecodedDocument page_document() &&;
  // The body decoded as an XML document, whatever its media type.
  std::string xml_text() const;
};

class HttpClient {
 public:
  // Fails when an option cannot be used (a user agent with control
  // characters, a zero time-out) or libcurl cannot be set up.
  static Result<HttpClient> create(HttpClientOptions options = {});

  const HttpClientOptions& options() const;

  // Called once the final response's status and headers have arrived;
  // returning false ends the request there without reading the body.
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;

  // Sends the request and reads the response. Errors: the connection, the
  // TLS handshake or the time-out failed, too many redirects, a URL or a
  // redirect target that is not http/https, a body over the cap. POST
  // requests are never redirected (their headers may carry API keys, which
  // a redirect would hand to another host); the redirect itself is returned.
  Result<HttpResponse> send(const HttpRequest& request, const HeadHandler& on_head = {}) const;

  Result<HttpResponse> get(std::string url) const;
  Result<HttpResponse> head(std::string url) const;
  Result<HttpResponse> post(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                            std::string body) const;

  struct Impl;

 private:
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace quenlow::seo_analyzer::net
