#include "seo_analyzer/utils/platform/memory_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/mapped_pages.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer::platform {
namespace {

const std::size_t PAGE = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A file of `pages` pages, each filled with its own number, mapped with
// `prot` (private), and unmapped at the end.
class MappedFile {
 public:
  MappedFile(const std::string& path, std::size_t pages, int prot) : path_(path), size_(pages * PAGE) {
    std::string bytes;
    for (std::size_t p = 0; p < pages; ++p) bytes.append(PAGE, static_cast<char>('a' + p % 26));
    testing::write_file(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    data_ = static_cast<char*>(mmap(nullptr, size_, prot, MAP_PRIVATE, fd, 0));
    ::close(fd);
  }
  ~MappedFile() {
    if (ok()) munmap(data_, size_);
  }
  bool ok() const { return data_ != MAP_FAILED; }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Reads every page, so that all are mapped.
  long touch() const {
    long sum = 0;
    for (std::size_t i = 0; i < size_; i += PAGE) sum += static_cast<volatile char*>(data_)[i];
    return sum;
  }
  bool holds_its_own_bytes() const {
    for (std::size_t i = 0; i < size_; ++i)
      if (data_[i] != static_cast<char>('a' + (i / PAGE) % 26)) return false;
    return true;
  }

 private:
  std::string path_;
  std::size_t size_;
  char* data_;
};

TEST(MemoryPagesTest, MappedFilesListsAFileWhileItIsMapped) {
  testing::TempDir dir;
  const std::string path = dir.file("mapped");
  EXPECT_FALSE(mapped_files().contains(path));
  {
    MappedFile file(path, 2, PROT_READ);
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(mapped_files().contains(path));
  }
  EXPECT_FALSE(mapped_files().contains(path));
}

// Paging out only gives pages back: the file's bytes read the same, and a
// page the process wrote into a private mapping keeps what was written.
TEST(MemoryPagesTest, PagingOutLosesNothing) {
  testing::TempDir dir;
  const std::set<std::string> before = mapped_files();
  MappedFile read_only(dir.file("read"), 8, PROT_READ);
  MappedFile written(dir.file("written"), 8, PROT_READ | PROT_WRITE);
  ASSERT_TRUE(read_only.ok() && written.ok());
  read_only.touch();
  written.touch();
  std::memset(written.data() + 3 * PAGE, 'Z', PAGE);

  page_out_files_except(before);

  EXPECT_TRUE(read_only.holds_its_own_bytes());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char expected = (i / PAGE == 3) ? 'Z' : static_cast<char>('a' + (i / PAGE) % 26);
    ASSERT_EQ(written.data()[i], expected) << "byte " << i;
  }
}

// Only pages that are the file's own may be dropped: a dropped page of
// memory the process wrote would come back as the file's bytes.
TEST(MemoryPagesTest, CleanReadOnlyFileMemoryIsRecognised) {
  testing::TempDir dir;
  MappedFile clean(dir.file("clean"), 4, PROT_READ);
  MappedFile writable(dir.file("writable"), 4, PROT_READ | PROT_WRITE);
  MappedFile relocated(dir.file("relocated"), 4, PROT_READ | PROT_WRITE);  // written, then made read-only
  ASSERT_TRUE(clean.ok() && writable.ok() && relocated.ok());
  clean.touch();
  relocated.data()[PAGE] = 'Z';
  ASSERT_EQ(mprotect(relocated.data(), relocated.size(), PROT_READ), 0);
  std::vector<char> heap(4 * PAGE, 'x');

  const struct {
    const char* name;
    const void* begin;
    std::size_t size;
    bool expected;
  } cases[] = {
      {"a read-only file mapping", clean.data(), clean.size(), true},
      {"part of it", clean.data() + 100, PAGE, true},
      {"running past its end", clean.data() + PAGE, clean.size(), false},
      {"nothing", clean.data(), 0, false},
      {"a writable file mapping", writable.data(), writable.size(), false},
      {"read-only now but written before", relocated.data(), relocated.size(), false},
      {"the heap", heap.data(), heap.size(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_clean_read_only_file_memory(c.begin, c.size), c.expected) << c.name;
  }
}

// Dropping takes only the pages wholly inside the range: the pages it only
// shares with the range's ends stay mapped, and every byte reads the same.
TEST(MemoryPagesTest, DroppingTakesWholePagesInsideTheRangeOnly) {
  testing::TempDir dir;
  MappedFile file(dir.file("table"), 5, PROT_READ);
  ASSERT_TRUE(file.ok());
  file.touch();
  if (!testing::mapped_pages(file.data(), file.size())) GTEST_SKIP() << "/proc/self/pagemap cannot be read";
  ASSERT_EQ(*testing::mapped_pages(file.data(), file.size()), 5u);

  drop_file_pages(file.data() + PAGE + 100, 2 * PAGE);  // ends inside page 3: only page 2 is whole

  const bool expected_present[] = {true, true, false, true, true};
  for (std::size_t p = 0; p < 5; ++p)
    EXPECT_EQ(*testing::mapped_pages(file.data() + p * PAGE, 1), expected_present[p] ? 1u : 0u) << p;
  EXPECT_TRUE(file.holds_its_own_bytes());
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
