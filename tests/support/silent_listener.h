// A TCP port on 127.0.0.1 that accepts connections (the kernel completes
// them from the backlog) and never reads or answers: a server that hangs.
// The socket closes with the object. A test server of its own kind accepts
// on fd().
#pragma once

namespace quenlow::testing {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace quenlow::testing
