/*
 * Tests OutputFile in its two forms: a memory buffer written at a settable position, and a wrapper
 * around an open file descriptor. The file cases check that the wrapper keeps its own handle after
 * the caller closes the descriptor, that a large write lands whole after existing bytes, and that
 * failures come back as errors carrying the OS code.
 */
#include "seo_analyzer/crawler/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quenlow::seo_analyzer {
namespace {

TEST(OutputFileMemory, WritesAtThePositionAndFillsGaps) {
  OutputFile out = OutputFile::memory();
  ASSERT_TRUE(out.write_all("abc"));
  EXPECT_EQ(out.buffer(), "abc");
  out.set_position(1);
  ASSERT_TRUE(out.write_all("XY"));
  EXPECT_EQ(out.buffer(), "aXY");
  EXPECT_EQ(out.position(), 3u);
  out.set_position(5);
  ASSERT_TRUE(out.write_all("Z"));
  // Position 5 lies two bytes past the 3-byte buffer, so bytes 3 and 4 are filled with zeros
  // before Z and the buffer grows to 6.
  EXPECT_EQ(out.buffer(), std::string("aXY\0\0Z", 6));
  EXPECT_EQ(out.position(), 6u);
}

TEST(OutputFileFile, SharesTheOpenFileAndOutlivesTheOriginal) {
  std::string path = std::filesystem::temp_directory_path() / "of-test-XXXXXX";
  int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "head|", 5), 5);
  auto out = OutputFile::file(fd);
  ASSERT_TRUE(out);
  ::close(fd);  // the duplicate keeps the file open, at the same position
  const std::string big(1 << 20, 'q');
  ASSERT_TRUE(out->write_all("first|"));
  ASSERT_TRUE(out->write_all(big));
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "head|first|" + big);
  std::filesystem::remove(path);
}

TEST(OutputFileFile, ErrorsAreReturned) {
  EXPECT_FALSE(OutputFile::file(-1));
  // Opening /dev/full succeeds, but every write to it fails with ENOSPC, so write_all must return
  // that OS error.
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  auto out = OutputFile::file(fd);
  ::close(fd);
  ASSERT_TRUE(out);
  auto status = out->write_all("x");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().os_code(), ENOSPC);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
