#include "seo_analyzer/utils/text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace text = quenlow::seo_analyzer::text;

// NEL, NBSP, ideographic space, line separator, vertical tab.
const std::string kWs = "\xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\x0B \t\r\n";

TEST(UnicodeText, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(text::trim(kWs + "a b" + kWs), "a b");
  EXPECT_EQ(text::trim_start(kWs + "a "), "a ");
  EXPECT_EQ(text::trim_end(" a" + kWs), " a");
  EXPECT_EQ(text::trim(kWs), "");
  EXPECT_EQ(text::trim(""), "");
  // Zero-width space and the BOM are not White_Space.
  EXPECT_EQ(text::trim("\xE2\x80\x8B" "a\xEF\xBB\xBF"), "\xE2\x80\x8B" "a\xEF\xBB\xBF");
  // An ill-formed byte is not white space and is kept.
  EXPECT_EQ(text::trim(" \xFF "), "\xFF");
}

TEST(UnicodeText, SplitAndCollapse) {
  EXPECT_EQ(text::split_white_space(kWs + "one" + kWs + "two\xC2\xA0three "),
            (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(text::split_white_space(kWs).empty());
  EXPECT_EQ(text::collapse_white_space("  Hello\n\n\tWorld\xE3\x80\x80!  "), "Hello World !");
  EXPECT_EQ(text::collapse_white_space(""), "");
}

TEST(UnicodeText, FullCaseMappingWithRootLocale) {
  EXPECT_EQ(text::to_lower("HeLLo"), "hello");
  EXPECT_EQ(text::to_lower("ÀÉÎ ΣΟΦΌΣ"), "àéî σοφός");  // final sigma
  EXPECT_EQ(text::to_lower("İ"), "i\xCC\x87");              // root locale, not Turkish
  EXPECT_EQ(text::to_lower("I"), "i");
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::to_upper("ﬁx"), "FIX");
  EXPECT_EQ(text::ascii_lower("ÀBC"), "Àbc");
}

TEST(UnicodeText, CodePoints) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80" "e\xCC\x81";  // a é 😀 e + combining acute
  EXPECT_EQ(text::count_code_points(s), 5u);
  EXPECT_EQ(text::take_code_points(s, 0), "");
  EXPECT_EQ(text::take_code_points(s, 2), "a\xC3\xA9");
  EXPECT_EQ(text::take_code_points(s, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(text::take_code_points(s, 99), s);
  EXPECT_EQ(text::count_code_points("\xFF\xFE"), 2u);
}

}  // namespace
