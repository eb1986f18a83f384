// Golden files under tests/fixtures/page/. Run the tests with
// QUENLOW_UPDATE_GOLDENS=1 to rewrite them from the current output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quenlow::seo_analyzer::testing {

// Goldens are read from the source tree through the compile-time QUENLOW_SOURCE_DIR, so update
// mode rewrites the checked-in files and not copies in the build directory.
inline std::string fixture_path(const std::string& name) {
  return std::string(QUENLOW_SOURCE_DIR) + "/tests/fixtures/page/" + name;
}

// Binary mode keeps line endings as they are, so the comparison is byte for byte.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = fixture_path(name);
  // Only the exact value "1" turns on update mode, and in that mode nothing is compared, so the
  // test passes.
  if (const char* update = std::getenv("QUENLOW_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    write_file(path, actual);
    return;
  }
  std::ifstream probe(path);
  // Probing first reports a missing golden by name instead of as a mismatch against empty text.
  ASSERT_TRUE(probe.good()) << "missing golden file " << path;
  EXPECT_EQ(read_file(path), actual) << "output differs from " << path;
}

}  // namespace quenlow::seo_analyzer::testing
