// A JSON web service on 127.0.0.1 for the tests of the review and embedding
// clients: it records every POST (path, headers, body) and answers from a
// script of canned replies (the last one repeats) or from a responder
// function.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/raw_http_server.h"

namespace quenlow::testing {

struct RecordedRequest {
  std::string method;
  std::string path;  // with the query, as sent
  httplib::Headers headers;
  std::string body;

  // The header's value, "" when it was not sent.
  std::string header(const std::string& name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool never_answer = false;  // hold the request open until the server stops
};

class MockApiService {
 public:
  MockApiService();

  // Replies in order; the last one answers every later request.
  void script(std::vector<CannedReply> replies);
  void respond_with(std::function<CannedReply(const RecordedRequest&)> responder);

  std::vector<RecordedRequest> requests() const;
  // Forgets the requests recorded so far.
  void clear_requests();
  // "http://127.0.0.1:<port>"
  std::string base_url() const { return server_.url(""); }

 private:
  CannedReply next(const RecordedRequest& request);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<CannedReply> script_{CannedReply{}};
  std::size_t served_ = 0;
  std::function<CannedReply(const RecordedRequest&)> responder_;
};

// A service on 127.0.0.1 that keeps the head of every request exactly as
// it came (the server above drops a header whose value is empty, so it
// cannot tell an empty header from a missing one) and answers each request
// with the same canned reply, closing the connection after it; a reply
// with an empty content type goes without a Content-Type header (which the
// server above always sends). Requests are served one at a time.
class HeadRecordingService {
 public:
  explicit HeadRecordingService(CannedReply reply);
  HeadRecordingService(const HeadRecordingService&) = delete;
  HeadRecordingService& operator=(const HeadRecordingService&) = delete;

  // The header lines of each request (without the request line), in order.
  std::vector<std::vector<std::string>> heads() const;
  // "http://127.0.0.1:<port>"
  std::string base_url() const { return server_.base_url(); }

 private:
  void answer(int fd, std::string& received);

  CannedReply reply_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> heads_;
  RawHttpServer server_;  // last: it stops before the rest goes
};

// The review services' reply records around a reply text.
std::string anthropic_reply(const std::string& text);
std::string chat_completion_reply(const std::string& text);
std::string gemini_reply(const std::string& text);

}  // namespace quenlow::testing
