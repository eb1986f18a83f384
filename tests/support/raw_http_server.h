// An HTTP server on 127.0.0.1 that works on the socket itself, for what the
// loopback server (cpp-httplib) cannot do: keep a request's head exactly
// as it came, leave out a header, reset a connection. It serves one
// connection at a time: it reads the request's head and hands the socket
// and the bytes read to `answer`, then closes the connection.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "support/silent_listener.h"

namespace quenlow::testing {

class RawHttpServer {
 public:
  // `received` holds the request's head, up to and with its blank line,
  // and whatever of its body came with it.
  using Answer = std::function<void(int fd, std::string& received)>;

  explicit RawHttpServer(Answer answer);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  void serve();

  Answer answer_;
  SilentListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Reads more of the request into `received`; false when the client is gone
// or sends nothing for 5 s.
bool receive_more(int fd, std::string& received);
// Sends all of `text`; false when the client is gone.
bool send_all(int fd, std::string_view text);

}  // namespace quenlow::testing
