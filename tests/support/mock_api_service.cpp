/*
 * Runs a loopback HTTP server that records each POST and answers from a script of canned replies
 * or from a responder function, plus a raw-socket service that records request heads. Both guard
 * their recorded state with a mutex, because handlers run on server worker threads while the test
 * reads from its own. The reply helpers wrap a text in three JSON response shapes.
 */
#include "support/mock_api_service.h"

#include <nlohmann/json.hpp>

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::testing {

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

MockApiService::MockApiService() {
  // The pattern .* matches every path, so any POST is recorded and answered.
  server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.method, req.target, req.headers, req.body};
    CannedReply reply = next(recorded);
    if (reply.never_answer) {
      // A never_answer reply keeps the worker blocked until shutdown begins or the wait limit
      // passes, then returns without setting a response.
      server_.wait_until_stopping();
      return;
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type);
  });
  server_.start();
}

void MockApiService::script(std::vector<CannedReply> replies) {
  std::lock_guard lock(mutex_);
  script_ = std::move(replies);
  // Replacing the script restarts it from its first reply.
  served_ = 0;
}

void MockApiService::respond_with(std::function<CannedReply(const RecordedRequest&)> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<RecordedRequest> MockApiService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void MockApiService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

CannedReply MockApiService::next(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  // A responder, once set, takes precedence over the script.
  if (responder_) return responder_(request);
  // Past the end of the script the last reply repeats: with three replies, the fourth and later
  // requests all get the third.
  const std::size_t index = std::min(served_++, script_.size() - 1);
  return script_[index];
}

HeadRecordingService::HeadRecordingService(CannedReply reply)
    : reply_(std::move(reply)), server_([this](int fd, std::string& received) { answer(fd, received); }) {}

std::vector<std::vector<std::string>> HeadRecordingService::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void HeadRecordingService::answer(int fd, std::string& received) {
  const std::size_t head_end = received.find("\r\n\r\n");
  std::vector<std::string> lines;
  std::size_t body_size = 0;
  // Starts after the request line and reads each header line up to the blank line; a
  // Content-Length header sets how many body bytes to wait for.
  for (std::size_t pos = received.find("\r\n") + 2; pos < head_end;) {
    const std::size_t end = received.find("\r\n", pos);
    std::string line = received.substr(pos, end - pos);
    if (seo_analyzer::text::ascii_lower(line).starts_with("content-length:")) body_size = std::stoul(line.substr(15));
    lines.push_back(std::move(line));
    pos = end + 2;
  }
  // Reads until the whole body has arrived; if the connection ends first, nothing is recorded or
  // sent.
  while (received.size() < head_end + 4 + body_size)
    if (!receive_more(fd, received)) return;
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(std::move(lines));
  }
  const std::string content_type =
      reply_.content_type.empty() ? std::string() : "Content-Type: " + reply_.content_type + "\r\n";
  send_all(fd, "HTTP/1.1 " + std::to_string(reply_.status) + " Reply\r\n" + content_type +
                   "Content-Length: " + std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n\r\n" +
                   reply_.body);
}

std::string anthropic_reply(const std::string& text) {
  return nlohmann::json{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"},
                        {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}
      .dump();
}

std::string chat_completion_reply(const std::string& text) {
  return nlohmann::json{
      {"id", "chatcmpl-1"},
      {"choices", nlohmann::json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}})}}
      .dump();
}

std::string gemini_reply(const std::string& text) {
  return nlohmann::json{
      {"candidates",
       nlohmann::json::array({{{"content", {{"role", "model"}, {"parts", nlohmann::json::array({{{"text", text}}})}}}}})}}
      .dump();
}

}  // namespace quenlow::testing
