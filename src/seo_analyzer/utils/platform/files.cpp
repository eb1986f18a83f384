#include "seo_analyzer/utils/platform/files.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quenlow::seo_analyzer::platform {

Status create_dir_all(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error::from_error_code(ec);
  if (!std::filesystem::is_directory(path, ec)) return Error::os(ENOTDIR);
  return {};
}

Result<int> create_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::from_errno();
  return fd;
}

}  // namespace quenlow::seo_analyzer::platform
