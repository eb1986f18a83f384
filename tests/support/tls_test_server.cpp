/*
 * Serves TLS tests on the loopback address, over IPv4 or IPv6, from a thread started last in the
 * constructor, one connection at a time. In Handshake mode it completes a handshake with the given
 * certificate and key, and records each client hello's server name and count under the mutex.
 * Garbage mode answers with a plain HTTP reply, and CloseMidHandshake hangs up after reading. The
 * destructor wakes the thread through a pipe and joins it before freeing the sockets and context.
 */
#include "support/tls_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quenlow::testing {

TlsTestServer::TlsTestServer(Options options) : options_(std::move(options)) {
  // A client that hangs up mid-write must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (options_.mode == Mode::Handshake) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, options_.cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, options_.key_path.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("tls test server: the certificate cannot be used");
    // Each copy is the server's own certificate, read again from its file and sent as an extra
    // chain certificate, so the chain grows by extra_chain_copies. The context owns each copy once
    // it is added.
    for (int i = 0; i < options_.extra_chain_copies; ++i) {
      FILE* f = std::fopen(options_.cert_path.c_str(), "r");
      X509* copy = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
      if (f) std::fclose(f);
      if (!copy || SSL_CTX_add_extra_chain_cert(ctx, copy) != 1)
        throw std::runtime_error("tls test server: cannot build the chain");
    }
    // Recorded while the client hello is read, before the server answers
    // it: a client that has completed its handshake finds it recorded.
    SSL_CTX_set_tlsext_servername_callback(
        ctx, +[](SSL* ssl, int*, void* arg) {
          auto* self = static_cast<TlsTestServer*>(arg);
          const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
          std::lock_guard lock(self->mutex_);
          // Each hello overwrites the name recorded for the one before; a hello without a server
          // name leaves nullopt.
          self->server_name_ = name ? std::optional<std::string>(name) : std::nullopt;
          ++self->hellos_;
          return SSL_TLSEXT_ERR_OK;
        });
    SSL_CTX_set_tlsext_servername_arg(ctx, this);
    ctx_ = ctx;
  }
  sockaddr_storage storage{};
  // len is set for the chosen family, then reused by getsockname to read back the port the kernel
  // chose.
  socklen_t len = 0;
  if (options_.ipv6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_addr = in6addr_loopback;
    len = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *addr;
  }
  listen_fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&storage), len) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&storage), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("tls test server: cannot listen on the loopback address");
  port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                              : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  if (thread_.joinable()) {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::optional<std::string> TlsTestServer::last_server_name() const {
  std::lock_guard lock(mutex_);
  return server_name_;
}

int TlsTestServer::client_hellos() const {
  std::lock_guard lock(mutex_);
  return hellos_;
}

void TlsTestServer::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked before accept, so connections still waiting when the server stops
    // are never served.
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // No connection holds the server for long.
    timeval bound{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    handle(fd);
    ::close(fd);
  }
}

void TlsTestServer::handle(int fd) {
  char hello[4096];
  switch (options_.mode) {
    case Mode::Garbage: {
      (void)!::read(fd, hello, sizeof hello);
      const char junk[] = "HTTP/1.1 400 Bad Request\r\nThis is not TLS at all\r\n\r\n";
      (void)!::send(fd, junk, std::strlen(junk), MSG_NOSIGNAL);
      return;
    }
    case Mode::CloseMidHandshake:
      (void)!::read(fd, hello, sizeof hello);
      return;
    case Mode::Handshake:
      break;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // Only a completed handshake is shut down. The error queue is then cleared so that a failed
  // handshake leaves nothing behind for later OpenSSL calls on this thread.
  if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace quenlow::testing
