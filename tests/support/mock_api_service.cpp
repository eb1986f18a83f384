#include "support/mock_api_service.h"

#include <nlohmann/json.hpp>

namespace quenlow::testing {

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

MockApiService::MockApiService() {
  server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.method, req.target, req.headers, req.body};
    CannedReply reply = next(recorded);
    if (reply.never_answer) {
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
  if (responder_) return responder_(request);
  const std::size_t index = std::min(served_++, script_.size() - 1);
  return script_[index];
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
