// The process's mappings of files, and giving their resident pages back to
// the kernel. Linux only; everywhere else, or where /proc cannot be read,
// the lists are empty and nothing is given back.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace quenlow::seo_analyzer::platform {

// The paths of the files mapped into this process now.
std::set<std::string> mapped_files();

// Asks the kernel to reclaim the resident pages of every mapping of a file
// that is not in `kept` (MADV_PAGEOUT). Nothing changes for the program:
// a page used again is read again; pages other processes map, and memory
// that is not a file's, stay where they are (without swap, they stay
// resident).
void page_out_files_except(const std::set<std::string>& kept);

// Whether [begin, begin + size) lies in one mapping of a file that cannot
// be written and holds no page of its own (every resident page is the
// file's): such pages can be dropped and read again from the file.
bool is_clean_read_only_file_memory(const void* begin, std::size_t size);

// Drops this process's resident pages wholly inside [begin, begin + size)
// (MADV_DONTNEED), which must be clean read-only file memory (see above):
// the next read maps them again from the file.
void drop_file_pages(const void* begin, std::size_t size);

}  // namespace quenlow::seo_analyzer::platform
