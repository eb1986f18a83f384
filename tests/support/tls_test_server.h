// A TLS server on 127.0.0.1 or [::1] (ephemeral port) for certificate checks: it
// completes a handshake with the given certificate and closes, or behaves
// badly on purpose. One connection at a time, each bounded by a few
// seconds; the server stops with the object.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quenlow::testing {

class TlsTestServer {
 public:
  enum class Mode {
    Handshake,         // a TLS handshake with the certificate, then close
    Garbage,           // answers the client hello with bytes that are not TLS
    CloseMidHandshake  // reads the client hello and closes the connection
  };
  struct Options {
    Mode mode = Mode::Handshake;
    std::string cert_path;  // PEM: the leaf (Handshake mode)
    std::string key_path;
    // Copies of the certificate sent after it as an (oversized) chain.
    int extra_chain_copies = 0;
    bool ipv6 = false;  // listen on [::1] (the constructor throws where there is none)
  };

  explicit TlsTestServer(Options options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int port() const { return port_; }
  // The server name of the last client hello, or none when it had none.
  // Both are up to date once a client's handshake has succeeded.
  std::optional<std::string> last_server_name() const;
  int client_hellos() const;

 private:
  void serve();
  void handle(int fd);

  Options options_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::optional<std::string> server_name_;
  int hellos_ = 0;
};

}  // namespace quenlow::testing
