/*
 * Sends GET, HEAD and POST requests through libcurl and turns their answers into HttpResponse
 * values whose bodies can be decoded by charset. HttpClient::create validates the options and
 * builds a shared Impl that holds a pool of reusable easy handles and one share handle, so DNS
 * results and TLS sessions are shared across threads. For each call, send fills a Transfer and
 * points libcurl's two callbacks at it. on_header_line parses each header block and hands only the
 * final one to deliver_head, which runs the caller's HeadHandler once. on_body_data enforces the
 * byte cap, and send then maps the Transfer's flags and libcurl's result code to a response or an
 * Error.
 */
#include "seo_analyzer/utils/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "seo_analyzer/utils/net/charset.h"
#include "seo_analyzer/utils/net/curl_setup.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::net {

namespace {

// HTTP white space (tab, line feed, carriage return, space): what is taken
// off both ends of a header name or value, line break included.
constexpr std::string_view HTTP_WHITESPACE = "\t\n\r ";

// Trims both ends, so a raw header line loses its trailing CRLF along with any padding.
std::string_view trim(std::string_view s) { return text::trim_ascii(s, HTTP_WHITESPACE); }

// is_body_limit_error recognises a cap failure by this prefix, so send's cap message must keep
// starting with it.
constexpr std::string_view BODY_LIMIT_PREFIX = "response body for url (";

// Accepts only visible ASCII other than the colon; "X Key" fails on its space, and an empty name
// fails too.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && c != ':';
  });
}

// Any 3xx counts here; whether it is actually followed also depends on a Location header and on
// follow_redirects.
bool is_redirect_status(int status) { return status >= 300 && status <= 399; }

// The state of one transfer, seen by the libcurl callbacks.
struct Transfer {
  // Set by send before the transfer starts; deliver_head reads the effective URL from it.
  CURL* easy = nullptr;
  bool follow_redirects = false;
  std::size_t max_body = 0;
  // Points at send's argument, which outlives the transfer; an empty handler is skipped.
  const HttpClient::HeadHandler* on_head = nullptr;

  // The header block being received (there is one per response: interim
  // 1xx responses and followed redirects come before the final one).
  int block_status = 0;
  // Names are lower-cased on arrival, which is what block_has_location and
  // HttpResponseHead::header compare against.
  std::vector<std::pair<std::string, std::string>> block_headers;

  HttpResponse response;
  // Once set, later header lines are treated as trailers and later body chunks skip delivery.
  bool head_delivered = false;
  // Set when the handler rejects the head; send then returns the head with an empty body instead
  // of an error.
  bool declined = false;
  // Set when a body chunk would pass max_body; send turns it into the body-limit error.
  bool over_cap = false;

  // Moves the current block's headers into the response, so it must run at most once per transfer;
  // it returns false when the handler declines, which the callbacks pass on to libcurl as 0 to
  // abort.
  bool deliver_head(int status) {
    head_delivered = true;
    response.head.status = status;
    response.head.headers = std::move(block_headers);
    response.head.headers_received = std::chrono::steady_clock::now();
    char* effective = nullptr;
    // After followed redirects this is the URL of the last request, not the one the caller passed.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      response.head.final_url = effective;
    if (on_head && *on_head && !(*on_head)(response.head)) {
      declined = true;
      return false;
    }
    return true;
  }

  bool block_has_location() const {
    return std::any_of(block_headers.begin(), block_headers.end(),
                       [](const auto& h) { return h.first == "location" && !h.second.empty(); });
  }
};

// Called once per header line, including status lines and the blank line that closes each block;
// every path returns n except a declined head, which returns 0 to abort the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (t->head_delivered) return n;  // trailers
  // A status line opens a new block, so headers of an earlier interim or redirect response are
  // dropped here.
  if (line.substr(0, 5) == "HTTP/") {
    t->block_headers.clear();
    t->block_status = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int code = 0;
      size_t i = sp + 1;
      // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" has its space
      // at 8, reads 4, 0, 4 and gives 404; a missing code leaves 0.
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < sp + 4; ++i) code = code * 10 + (line[i] - '0');
      t->block_status = code;
    }
    return n;
  }
  // The blank line ends a block, and only here can its status and Location be judged together.
  if (line == "\r\n" || line == "\n") {
    const int status = t->block_status;
    const bool interim = status >= 100 && status <= 199;
    const bool will_follow = t->follow_redirects && is_redirect_status(status) && t->block_has_location();
    // Not the final response. Its headers stay until the next status line
    // replaces them, so that a redirect libcurl ends up not following is
    // still delivered whole (from the body callback or at the end).
    if (interim || will_follow) return n;
    if (!t->deliver_head(status)) return 0;  // declined: end the transfer here
    return n;
  }
  // Continuation lines before any header are dropped, since there is nothing to append them to.
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded continuation of the previous header's value.
    if (!t->block_headers.empty()) {
      auto& value = t->block_headers.back().second;
      value += ' ';
      value += text::to_valid_utf8(trim(line));
    }
    return n;
  }
  size_t colon = line.find(':');
  // Lines without a colon, which are not headers, are skipped.
  if (colon == std::string_view::npos) return n;
  // Header bytes outside ASCII are not trusted to be UTF-8: the values end
  // up in page records, which hold valid UTF-8 only.
  t->block_headers.emplace_back(text::to_valid_utf8(text::ascii_lower(trim(line.substr(0, colon)))),
                                text::to_valid_utf8(trim(line.substr(colon + 1))));
  return n;
}

// Called for each chunk of the body; the first call delivers a head that the header callback held
// back.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->head_delivered) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (!t->deliver_head(static_cast<int>(code))) return 0;
  }
  // The check happens before appending: with max_body 100, 90 bytes held and a 20-byte chunk, 110
  // > 100, so nothing of that chunk is kept and returning 0 aborts the transfer.
  if (t->response.body.size() + n > t->max_body) {
    t->over_cap = true;
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

// Locks for the data shared between handles (DNS cache, TLS sessions).
struct ShareLocks {
  // One mutex per kind of shared data, indexed by the curl_lock_data value libcurl passes to the
  // lock callbacks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->mutexes[static_cast<size_t>(data)].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<ShareLocks*>(user)->mutexes[static_cast<size_t>(data)].unlock();
}

// Frees the request's header list on every return path of send, after the transfer that uses it.
struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
};

}  // namespace

// Heap-held behind a shared_ptr, so the address of locks given to the share handle stays fixed
// while HttpClient copies are moved around.
struct HttpClient::Impl {
  HttpClientOptions options;
  TrustedRoots roots;
  ShareLocks locks;
  CURLSH* share = nullptr;

  // Idle easy handles. libcurl keeps a handle's connections open across
  // curl_easy_reset, so reusing handles reuses connections; a handle is
  // used by one request at a time.
  std::mutex pool_mutex;
  // Guarded by pool_mutex; handles here hold no request-specific options because acquire resets
  // them.
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    if (share) curl_share_cleanup(share);
  }

  // Only the pop runs under the lock; a new handle is created outside it, and a null return means
  // libcurl could not create one.
  CURL* acquire() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        CURL* easy = idle.back();
        idle.pop_back();
        curl_easy_reset(easy);
        return easy;
      }
    }
    return curl_easy_init();
  }

  // Keeps at most max_idle_handles; any extra handle is cleaned up outside the lock.
  void release(CURL* easy) {
    {
      std::lock_guard lock(pool_mutex);
      if (idle.size() < options.max_idle_handles) {
        idle.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }
};

// Rejects control bytes except tab, and DEL; bytes above 0x7F pass, and an empty value is valid.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// Matches the message send builds for an over-cap body.
bool is_body_limit_error(const Error& error) { return error.text().starts_with(BODY_LIMIT_PREFIX); }

std::optional<std::string_view> reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

// 404 gives "404 Not Found"; a code not in the table, such as 599, gives "599 <unknown status
// code>".
std::string status_text(int status) {
  auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase ? std::string(*phrase) : std::string("<unknown status code>"));
}

// Scans from the back, so with repeated headers the last value wins; the name is lower-cased to
// match the stored names.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  const std::string key = text::ascii_lower(name);
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (it->first == key) return it->second;
  return std::nullopt;
}

// "Text/HTML; charset=utf-8" gives "text/html"; a value with no ';' is trimmed and lower-cased
// whole.
std::string media_type_essence(std::string_view content_type) {
  return text::ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
}

// Repeated Content-Type lines are joined with ", " in arrival order, so extract_mime_type sees
// them as one combined header value.
std::optional<MimeType> HttpResponseHead::mime_type() const {
  // The values of every Content-Type line, as one header value.
  std::string values;
  bool any = false;
  for (const auto& [name, value] : headers) {
    if (name != "content-type") continue;
    if (any) values += ", ";
    values += value;
    any = true;
  }
  if (!any) return std::nullopt;
  return extract_mime_type(values);
}

namespace {

std::optional<std::string_view> charset_of(const std::optional<MimeType>& mime) {
  if (!mime || !mime->charset) return std::nullopt;
  return *mime->charset;
}

}  // namespace

std::string HttpResponse::text() const { return decode(body, charset_of(head.mime_type())); }

// Callable only on an rvalue because the HTML path moves the body out; the XML path passes it
// without moving.
DecodedDocument HttpResponse::page_document() && {
  const auto mime = head.mime_type();
  if (mime && mime->is_xml()) return decode_xml(body, charset_of(mime));
  return decode_html(std::move(body), charset_of(mime));
}

std::string HttpResponse::xml_text() const { return decode_xml(body, charset_of(head.mime_type())).text; }

// Every check runs before any libcurl state is created, so a rejected option allocates nothing.
Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (options.user_agent && !is_valid_header_value(*options.user_agent))
    return Error("invalid user agent: the text contains control characters");
  if (options.request_timeout.count() <= 0) return Error("the request time-out must be positive");
  if (options.connect_timeout.count() <= 0) return Error("the connect time-out must be positive");
  if (CURLcode rc = ensure_curl_initialized(); rc != CURLE_OK)
    return Error(std::string("failed to initialise libcurl: ") + curl_easy_strerror(rc));

  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->roots = TrustedRoots::from_environment();

  impl->share = curl_share_init();
  // An early return here lets impl's destructor free everything created so far.
  if (!impl->share) return Error("failed to create the shared HTTP connection data");
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, &impl->locks);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return HttpClient(std::move(impl));
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

// The method and headers are checked before a handle is taken, so a bad request never touches the
// pool.
Result<HttpResponse> HttpClient::send(const HttpRequest& request, const HeadHandler& on_head) const {
  const HttpClientOptions& opt = impl_->options;
  const bool is_head = request.method == "HEAD";
  const bool is_post = request.method == "POST";
  if (!is_head && !is_post && request.method != "GET")
    return Error("unsupported HTTP method: " + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name) || !is_valid_header_value(value))
      return Error("invalid HTTP header: " + name);
  }

  CURL* easy = impl_->acquire();
  if (!easy) return Error("failed to create an HTTP transfer");

  // Filled by libcurl on failure; it lives on this stack frame, so the handle's pointer to it is
  // cleared before the handle returns to the pool.
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.easy = easy;
  // Requests that carry their own headers (API keys) are never redirected:
  // libcurl would send those headers on to whatever host a redirect names.
  t.follow_redirects = opt.max_redirects > 0 && !is_post;
  t.max_body = opt.max_body_bytes;
  t.on_head = &on_head;

  SlistGuard header_list;
  // libcurl removes a header given as "Name:" with nothing after it; "Name;"
  // is its form for a header sent with an empty value.
  for (const auto& [name, value] : request.headers)
    header_list.list = curl_slist_append(header_list.list,
                                         (trim(value).empty() ? name + ";" : name + ": " + value).c_str());
  // An empty "Expect:" keeps libcurl from adding Expect: 100-continue to POST requests.
  if (is_post) header_list.list = curl_slist_append(header_list.list, "Expect:");

  const auto timeout = request.timeout.value_or(opt.request_timeout);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Stops libcurl from using signals for timeouts, which matters when several threads send at
  // once.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(opt.max_redirects));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(opt.idle_connection_timeout.count()));
  // An empty string makes libcurl offer every encoding it supports and decode the body before
  // on_body_data sees it.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Keeps proxy CONNECT answers out of on_header_line, where they would look like a response
  // block.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  impl_->roots.apply(easy);
  if (opt.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, opt.user_agent->c_str());
  if (header_list.list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (is_head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (is_post) {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size is set before the copy, so libcurl copies exactly body.size() bytes rather than
    // stopping at a zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }

  const CURLcode rc = curl_easy_perform(easy);
  // Covers a successful transfer whose final head was held back and no body chunk arrived to
  // deliver it; the status then comes from libcurl.
  if (rc == CURLE_OK && !t.head_delivered) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    t.deliver_head(static_cast<int>(code));
  }
  // Take the error text before the handle goes back to the pool.
  std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  impl_->release(easy);

  // Checked first because a declined head aborts the transfer, and that result code is not a
  // failure here.
  if (t.declined) {
    t.response.body_skipped = true;
    t.response.body.clear();
    return std::move(t.response);
  }
  // The cap is checked on the bytes as they arrive, not on a declared
  // Content-Length: a HEAD answer or an error status with a large declared
  // size must still come through.
  if (t.over_cap)
    return Error(std::string(BODY_LIMIT_PREFIX) + request.url + ") exceeds the limit of " +
                 std::to_string(opt.max_body_bytes) + " bytes");
  if (rc != CURLE_OK) {
    // Drops the trailing newline that libcurl error texts may end with.
    if (!detail.empty() && detail.back() == '\n') detail.pop_back();
    return Error("error sending request for url (" + request.url + "): " + detail);
  }
  return std::move(t.response);
}

// Sends with the HttpRequest defaults apart from the URL.
Result<HttpResponse> HttpClient::get(std::string url) const {
  HttpRequest request;
  request.url = std::move(url);
  return send(request);
}

Result<HttpResponse> HttpClient::head(std::string url) const {
  HttpRequest request;
  request.method = "HEAD";
  request.url = std::move(url);
  return send(request);
}

// The only wrapper that passes headers and a body; POST also turns redirect following off in send.
Result<HttpResponse> HttpClient::post(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                      std::string body) const {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return send(request);
}

}  // namespace quenlow::seo_analyzer::net
