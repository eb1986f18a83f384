/*
 * Owns either a descriptor or a growing byte buffer as the destination for report writing. file()
 * duplicates the caller's descriptor, so closing this object never closes the caller's. A move
 * hands the descriptor over and leaves -1 behind, so only one destructor closes it.
 */
#include "seo_analyzer/crawler/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "seo_analyzer/utils/platform/files.h"

namespace quenlow::seo_analyzer {

Result<OutputFile> OutputFile::file(int fd) {
  // The copy shares the original's file offset and is closed on exec.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Error::from_errno();
  return OutputFile(Kind::File, copy);
}

Result<OutputFile> OutputFile::create(const std::string& path) {
  auto fd = platform::create_file(path);
  if (!fd) return fd.take_error();
  return OutputFile(Kind::File, *fd);
}

OutputFile OutputFile::memory() { return OutputFile(Kind::Memory, -1); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : kind_(other.kind_),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      position_(std::exchange(other.position_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    kind_ = other.kind_;
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write_all(std::string_view bytes) {
  if (kind_ == Kind::Memory) {
    // E.g. buffer "abcdef" at position 2 with "XY" gives "abXYef" at 4; at position 8 it first
    // pads two zero bytes.
    const std::size_t end = position_ + bytes.size();
    if (buffer_.size() < end) buffer_.resize(end, '\0');
    buffer_.replace(position_, bytes.size(), bytes.data(), bytes.size());
    position_ = end;
    return {};
  }
  return platform::write_all(fd_, bytes);
}

}  // namespace quenlow::seo_analyzer
