/*
 * Runs the accept loop on a thread that the constructor starts. Each connection gets a 5 s receive
 * timeout, is read up to its blank line, is handed to the answer function, and is then closed by
 * the loop itself. The destructor stops the loop by shutting the listening socket down, then joins
 * the thread.
 */
#include "support/raw_http_server.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quenlow::testing {

RawHttpServer::RawHttpServer(Answer answer) : answer_(std::move(answer)) {
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  // The flag is set before the shutdown, so a loop that has just accepted a connection still stops
  // after serving it.
  stopping_.store(true);
  // Wakes the accept call, which then fails; the listener closes the socket.
  ::shutdown(listener_.fd(), SHUT_RDWR);
  thread_.join();
}

void RawHttpServer::serve() {
  while (!stopping_.load()) {
    const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A client that stops sending cannot hold the server for long.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string received;
    bool whole_head = true;
    while (whole_head && received.find("\r\n\r\n") == std::string::npos) whole_head = receive_more(fd, received);
    if (whole_head) answer_(fd, received);
    ::close(fd);
  }
}

bool receive_more(int fd, std::string& received) {
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  received.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool send_all(int fd, std::string_view text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quenlow::testing
