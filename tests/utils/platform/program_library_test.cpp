/*
 * Checks that program_library_symbol refuses a library it cannot load with a readable error, both
 * for a name absent from the executable's lib folders and for a name that carries a relative path.
 */
#include "seo_analyzer/utils/platform/program_library.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer::platform {
namespace {

TEST(ProgramLibraryTest, AMissingLibraryIsAClearErrorEveryTime) {
  // Two attempts show that a repeated call fails with the same message as the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto symbol = program_library_symbol("libquenlow_no_such_library.so", "entry");
    ASSERT_FALSE(symbol.ok());
    EXPECT_EQ(symbol.error().text(),
              "the program library libquenlow_no_such_library.so could not be loaded: not found beside the "
              "executable (lib/ next to or inside its folder)");
  }
}

TEST(ProgramLibraryTest, APathIsNeverTakenForAFileName) {
  // Only bare file names are looked up in the program's lib folders.
  auto symbol = program_library_symbol("../../../../../../lib/x86_64-linux-gnu/libc.so.6", "malloc");
  // The path leads to the system C library, so it must fail because the name is refused; only the
  // shared phrase is checked, not the reason after it.
  ASSERT_FALSE(symbol.ok());
  EXPECT_NE(symbol.error().text().find("could not be loaded"), std::string::npos) << symbol.error().text();
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
