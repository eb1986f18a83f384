/*
 * Checks that parse_args accepts a command line holding only the program name.
 */
#include <gtest/gtest.h>

#include "seo_analyzer/types.h"

TEST(Smoke, DefaultArgs) {
  auto o = quenlow::seo_analyzer::parse_args({"quenlow"});
  ASSERT_TRUE(o.args);
}
