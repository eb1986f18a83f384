#include "seo_analyzer/utils/platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace quenlow::seo_analyzer::platform {

namespace {

// One line of /proc/self/maps: "begin-end perms offset dev inode   path".
struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::string perms;
  std::string path;
};

bool parse_mapping(const std::string& line, Mapping& out) {
  std::istringstream in(line);
  std::string range, offset, device, inode;
  if (!(in >> range >> out.perms >> offset >> device >> inode)) return false;
  const auto dash = range.find('-');
  if (dash == std::string::npos) return false;
  try {
    out.begin = static_cast<std::uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16));
    out.end = static_cast<std::uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
  } catch (...) {
    return false;
  }
  in >> std::ws;
  std::getline(in, out.path);
  return true;
}

// A file's mapping has an absolute path; the kernel's own ones ("[heap]",
// "[stack]", ...) and anonymous memory have a bracketed name or none.
bool is_file(const Mapping& m) { return !m.path.empty() && m.path.front() == '/'; }

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::set<std::string> mapped_files() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  Mapping m;
  for (std::string line; std::getline(maps, line);) {
    if (parse_mapping(line, m) && is_file(m)) files.insert(m.path);
  }
  return files;
}

std::size_t page_out_files_except(const std::set<std::string>& kept) {
#ifdef MADV_PAGEOUT
  std::ifstream maps("/proc/self/maps");
  std::size_t asked = 0;
  Mapping m;
  for (std::string line; std::getline(maps, line);) {
    if (!parse_mapping(line, m) || !is_file(m) || kept.contains(m.path) || m.end <= m.begin) continue;
    // A kernel without MADV_PAGEOUT (before Linux 5.4) refuses it: nothing
    // is lost.
    if (madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_PAGEOUT) == 0) ++asked;
  }
  return asked;
#else
  (void)kept;
  return 0;
#endif
}

bool is_clean_read_only_file_memory(const void* begin, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t last = first + size;
  if (size == 0 || last < first) return false;
  std::ifstream smaps("/proc/self/smaps");
  Mapping m;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    Mapping next;
    // A mapping's header line; its "Name: value" lines follow it.
    if (!line.empty() && line.find(':') > line.find(' ') && parse_mapping(line, next)) {
      if (inside) return false;  // the mapping ended without an "Anonymous:" line
      m = next;
      inside = m.begin <= first && last <= m.end;
      if (inside && (!is_file(m) || m.perms.find('w') != std::string::npos)) return false;
      continue;
    }
    if (inside && line.rfind("Anonymous:", 0) == 0) {
      std::istringstream in(line.substr(10));
      std::size_t kilobytes = 1;
      in >> kilobytes;
      return in && kilobytes == 0;
    }
  }
  return false;
}

void drop_file_pages(const void* begin, std::size_t size) {
  const std::size_t page = page_size();
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace quenlow::seo_analyzer::platform
