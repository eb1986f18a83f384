/*
 * Tests the file helpers on a fresh temporary folder made in SetUp and removed in TearDown:
 * create_dir_all with parents and existing folders, create_file truncation and mode under a fixed
 * umask, and write_all and write_all_at on a UniqueFd, including a full device.
 */
#include "seo_analyzer/utils/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quenlow::seo_analyzer::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the buffer becomes the name of the folder it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "files-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, FoldersAreCreatedWithTheirParentsAndMayExist) {
  const std::string nested = (dir_ / "a" / "b" / "c").string();
  ASSERT_TRUE(create_dir_all(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(create_dir_all(nested));  // already there

  const std::string file = (dir_ / "plain").string();
  std::ofstream(file) << "x";
  // A regular file at the path, or on the way to it, makes the call fail.
  EXPECT_FALSE(create_dir_all(file));  // a file of that name is no folder
  EXPECT_FALSE(create_dir_all(file + "/below"));
}

TEST_F(FilesTest, FilesAreTruncatedAndGetTheUsualMode) {
  const std::string path = (dir_ / "report.json").string();
  std::ofstream(path) << "old content";
  // The umask is fixed to 022 around the call so the resulting mode is predictable, then restored
  // at once.
  const mode_t old_mask = ::umask(022);
  auto fd = create_file(path);
  ::umask(old_mask);
  ASSERT_TRUE(fd);
  ASSERT_EQ(::write(*fd, "new", 3), 3);
  ::close(*fd);
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new");

  const std::string fresh = (dir_ / "fresh.txt").string();
  const mode_t mask = ::umask(022);
  auto made = create_file(fresh);
  ::umask(mask);
  ASSERT_TRUE(made);
  ::close(*made);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less the umask

  EXPECT_FALSE(create_file((dir_ / "missing" / "x").string()));
}

TEST_F(FilesTest, WholeWritesAtThePositionOrAtAnOffset) {
  const std::string path = (dir_ / "index.json").string();
  ASSERT_TRUE(write_file(path, "[\n]"));
  UniqueFd fd(::open(path.c_str(), O_RDWR));
  ASSERT_TRUE(fd);
  // At offset 1 the seven bytes replace "\n]" and run past the old end, giving "[\n  {}\n]"; the
  // file position stays at 0.
  ASSERT_TRUE(write_all_at(fd.get(), "\n  {}\n]", 1));  // over the old "]", past the old end
  // This write lands on byte 0, replacing "[" with "["; had the position moved, the file would end
  // in "][".
  ASSERT_TRUE(write_all(fd.get(), "["));                 // the position did not move
  // close reports success and leaves the UniqueFd empty, so it tests false.
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd);
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[\n  {}\n]");

  EXPECT_FALSE(write_all_at(-1, "x", 0));
  EXPECT_FALSE(write_file((dir_ / "missing" / "x").string(), "x"));
  // A full disk is an error, not a short file.
  if (std::filesystem::exists("/dev/full")) {
    // Writes to /dev/full always fail with no space left, so write_file must report failure.
    EXPECT_FALSE(write_file("/dev/full", "x"));
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
