// Creating and writing report files and folders as the program does
// everywhere: files with mode 0666 and folders with their parents with mode
// 0777, both before the process umask; writes that take every byte.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::platform {

// Creates the folder and any missing parents; an existing folder is fine,
// an existing file of that name is an error (ENOTDIR).
Status create_dir_all(const std::string& path);

// Creates or truncates the file for writing and returns its descriptor
// (closed on exec); the caller closes it.
Result<int> create_file(const std::string& path);

// Writes every byte at the descriptor's position, retrying on EINTR. A write
// that takes no byte fails with "failed to write whole buffer".
Status write_all(int fd, std::string_view bytes);

// The same at `offset`, without moving the descriptor's position.
Status write_all_at(int fd, std::string_view bytes, off_t offset);

// Creates or truncates the file (create_file) and writes the bytes. Fails
// with the system error of opening, writing or closing.
Status write_file(const std::string& path, std::string_view bytes);

// An open descriptor, closed when the object goes away.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the system error of closing (a late write error) is returned.
  Status close();

 private:
  int fd_;
};

}  // namespace quenlow::seo_analyzer::platform
