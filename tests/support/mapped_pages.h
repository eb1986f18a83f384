// How many of a range's pages are mapped into this process now, from the
// "present" bits of /proc/self/pagemap (readable without privilege).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quenlow::testing {

// None when /proc/self/pagemap cannot be read.
inline std::optional<std::size_t> mapped_pages(const void* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin) / page;
  const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) / page;
  if (last <= first) return 0;
  std::vector<std::uint64_t> entries(last - first);
  const int fd = ::open("/proc/self/pagemap", O_RDONLY);
  if (fd < 0) return std::nullopt;
  const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
  const bool read = ::pread(fd, entries.data(), static_cast<std::size_t>(bytes),
                            static_cast<off_t>(first * sizeof(std::uint64_t))) == bytes;
  ::close(fd);
  if (!read) return std::nullopt;
  std::size_t mapped = 0;
  for (const std::uint64_t e : entries) mapped += (e >> 63) & 1;
  return mapped;
}

}  // namespace quenlow::testing
