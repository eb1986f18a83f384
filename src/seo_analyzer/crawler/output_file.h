// The destination of the single-file report formats: a duplicate of the
// report file's descriptor, or an in-memory buffer for the folder formats.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

class OutputFile {
 public:
  enum class Kind { File, Memory };

  // Duplicates the descriptor (same open file, same write position). Fails
  // with the system error when it cannot be duplicated.
  static Result<OutputFile> file(int fd);
  // Creates or truncates the file (mode 0666 before the umask) and owns its
  // descriptor. Fails with the system error.
  static Result<OutputFile> create(const std::string& path);
  static OutputFile memory();

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes every byte. File: retried on EINTR; a write that takes no byte
  // fails with "failed to write whole buffer". Memory: written at the
  // position (any gap filled with zero bytes), which then advances.
  Status write_all(std::string_view bytes);

  Kind kind() const { return kind_; }
  int fd() const { return fd_; }
  // The Memory form's buffer and position.
  const std::string& buffer() const { return buffer_; }
  std::size_t position() const { return position_; }
  void set_position(std::size_t position) { position_ = position; }

 private:
  OutputFile(Kind kind, int fd) : kind_(kind), fd_(fd) {}
  Kind kind_ = Kind::Memory;
  int fd_ = -1;
  std::string buffer_;
  std::size_t position_ = 0;
};

}  // namespace quenlow::seo_analyzer
