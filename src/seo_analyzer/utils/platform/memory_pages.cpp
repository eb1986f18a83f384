#include "seo_analyzer/utils/platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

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

// The process's mappings of files, in address order.
std::vector<Mapping> file_mappings() {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/self/maps");
  Mapping m;
  for (std::string line; std::getline(maps, line);) {
    if (parse_mapping(line, m) && is_file(m)) mappings.push_back(m);
  }
  return mappings;
}

// In /proc/self/smaps, a mapping's line (as in /proc/self/maps) is followed
// by lines "Name: value", whose first word ends with the colon.
bool is_field_line(const std::string& line) {
  const auto space = line.find(' ');
  return space != std::string::npos && space > 0 && line[space - 1] == ':';
}

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::set<std::string> mapped_files() {
  std::set<std::string> files;
  for (const Mapping& m : file_mappings()) files.insert(m.path);
  return files;
}

void page_out_files_except(const std::set<std::string>& kept) {
#ifdef MADV_PAGEOUT
  for (const Mapping& m : file_mappings()) {
    // A kernel without MADV_PAGEOUT (before Linux 5.4) refuses it: nothing
    // is lost.
    if (!kept.contains(m.path) && m.end > m.begin)
      madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_PAGEOUT);
  }
#else
  (void)kept;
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
    if (!is_field_line(line) && parse_mapping(line, m)) {
      if (inside) return false;  // the mapping ended without an "Anonymous:" line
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
