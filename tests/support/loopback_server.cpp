#include "support/loopback_server.h"

#include "support/test_certificate.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <stdexcept>

namespace quenlow::testing {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { configure(); }

LoopbackServer::LoopbackServer(const TestCertificate& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.cert_path().c_str(), tls.key_path().c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("loopback server: the TLS certificate cannot be used");
  configure();
}

void LoopbackServer::configure() {
  // Answers go out at once: without TCP_NODELAY (inherited by accepted
  // sockets) a response written in two parts waits for a delayed ACK.
  server_->set_socket_options([this](socket_t sock) {
    listen_fd_ = sock;
    httplib::default_socket_options(sock);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  });
  // Every kept-alive connection holds a worker thread; leave room for
  // clients that keep many connections open.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
  // The library listens with a backlog of 5; a burst of parallel connects
  // beyond that would wait a second for a SYN retransmission.
  if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_returned_.store(true);
  });
}

LoopbackServer::~LoopbackServer() {
  stopping_.store(true);
  if (thread_.joinable()) {
    // stop() only takes effect once the accept loop runs.
    while (!server_->is_running() && !listen_returned_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

void LoopbackServer::wait_until_stopping(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!stopping() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string gzip(std::string_view bytes) {
  std::string compressed;
  httplib::detail::gzip_compressor compressor;
  compressor.compress(bytes.data(), bytes.size(), true, [&](const char* data, size_t n) {
    compressed.append(data, n);
    return true;
  });
  return compressed;
}

}  // namespace quenlow::testing
