// An HTTP server on 127.0.0.1 with an ephemeral port, running on its own
// thread for the life of the object. Register handlers on server() before
// start(); stop happens in the destructor, which waits for the worker of
// every open connection: destroy HTTP clients that keep connections alive
// before the server, or the stop waits out the 5 s keep-alive time.
//
//   quenlow::testing::LoopbackServer srv;
//   srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("hi", "text/plain");
//   });
//   srv.start();
//   ... srv.url("/") ...
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quenlow::testing {

class TestCertificate;

class LoopbackServer {
 public:
  LoopbackServer();
  // An HTTPS server with the given certificate (see test_certificate.h).
  explicit LoopbackServer(const TestCertificate& tls);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds to 127.0.0.1 on a free port and starts serving. Connections are
  // accepted from the moment this returns.
  void start();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by the path.
  std::string url(std::string_view path = "/") const;

  // True once the server is being shut down. Handlers that hold a response
  // open on purpose (a stalled body) wait for this.
  bool stopping() const { return stopping_.load(); }
  // Blocks until stopping() or the limit has passed; for stalling handlers.
  void wait_until_stopping(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  void configure();
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = -1;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listen_returned_{false};
};

// The bytes as one gzip member, the way a .gz file holds them (members in a
// row decompress to their texts joined).
std::string gzip(std::string_view bytes);

}  // namespace quenlow::testing
