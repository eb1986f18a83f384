/*
 * Tests format_fixed, which writes a double with a fixed number of decimals and writes NaN and the
 * infinities as words.
 */
#include "seo_analyzer/utils/text/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quenlow::seo_analyzer::text::format_fixed;

TEST(FormatFixed, ExactDigitsRoundedFromTheBinaryValue) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Ties round to even on the exact binary value: 2.5 gives 2, 3.5 gives 4 and 0.125 gives 0.12.
  // 1.005 is stored just below itself, so it gives 1.00, and -0.04 keeps its sign as -0.0.
  const Case cases[] = {
      {30.0, 1, "30.0"},      {0.123456, 4, "0.1235"}, {0.7, 4, "0.7000"},     {1.0, 0, "1"},
      {2.5, 0, "2"},          {3.5, 0, "4"},           {0.125, 2, "0.12"},     {0.375, 2, "0.38"},
      {1.005, 2, "1.00"},     {-0.04, 1, "-0.0"},      {-1.25, 1, "-1.2"},     {123456789.0, 2, "123456789.00"},
      {0.95f, 4, "0.9500"},   {1e-9, 4, "0.0000"},     {59.95, 1, "60.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.expected) << c.value;
  EXPECT_EQ(format_fixed(std::nan(""), 2), "NaN");
  EXPECT_EQ(format_fixed(std::numeric_limits<double>::infinity(), 2), "inf");
  EXPECT_EQ(format_fixed(-std::numeric_limits<double>::infinity(), 2), "-inf");
}

}  // namespace
