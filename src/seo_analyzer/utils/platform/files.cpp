/*
 * Creates folders and files and writes whole buffers to descriptors, with UniqueFd owning a
 * descriptor so write_file closes it on every return path. write_all and write_all_at share one
 * loop that retries EINTR and continues after partial writes.
 */
#include "seo_analyzer/utils/platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quenlow::seo_analyzer::platform {

namespace {

// One loop for both forms: `at` is the offset, or negative for the position.
Status write_loop(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    // A negative `at` selects write at the current position; otherwise pwrite, which leaves the
    // descriptor's position unchanged.
    const ssize_t n = at < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno();
    }
    if (n == 0) return Error("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // Example: 10 bytes at offset 100 of which 4 are taken continue as 6 bytes at 104.
    if (at >= 0) at += n;
  }
  return {};
}

}  // namespace

Status create_dir_all(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error::from_error_code(ec);
  // Confirms the path ends up a directory, reporting ENOTDIR otherwise.
  if (!std::filesystem::is_directory(path, ec)) return Error::os(ENOTDIR);
  return {};
}

Result<int> create_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::from_errno();
  return fd;
}

Status write_all(int fd, std::string_view bytes) { return write_loop(fd, bytes, -1); }

Status write_all_at(int fd, std::string_view bytes, off_t offset) {
  // A negative offset would make write_loop use the current position, so it is refused.
  if (offset < 0) return Error::os(EINVAL);
  return write_loop(fd, bytes, offset);
}

Status write_file(const std::string& path, std::string_view bytes) {
  auto created = create_file(path);
  if (!created) return created.take_error();
  UniqueFd fd(*created);
  // On a failed write, fd's destructor closes the descriptor.
  if (Status st = write_all(fd.get(), bytes); !st) return st;
  return fd.close();
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Status UniqueFd::close() {
  if (fd_ < 0) return {};
  // release first, so the object never keeps a closed number; EINTR from close counts as success.
  const int rc = ::close(release());
  if (rc != 0 && errno != EINTR) return Error::from_errno();
  return {};
}

}  // namespace quenlow::seo_analyzer::platform
