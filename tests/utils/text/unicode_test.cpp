#include "seo_analyzer/utils/text/unicode.h"

#include "seo_analyzer/utils/text/utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace text = quenlow::seo_analyzer::text;

// NEL, NBSP, ideographic space, line separator, vertical tab.
const std::string WS = "\xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\x0B \t\r\n";

TEST(UnicodeText, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(text::trim(WS + "a b" + WS), "a b");
  EXPECT_EQ(text::trim_start(WS + "a "), "a ");
  EXPECT_EQ(text::trim_end(" a" + WS), " a");
  EXPECT_EQ(text::trim(WS), "");
  EXPECT_EQ(text::trim(""), "");
  // Zero-width space and the BOM are not White_Space.
  EXPECT_EQ(text::trim("\xE2\x80\x8B" "a\xEF\xBB\xBF"), "\xE2\x80\x8B" "a\xEF\xBB\xBF");
  // An ill-formed byte is not white space and is kept.
  EXPECT_EQ(text::trim(" \xFF "), "\xFF");
}

TEST(UnicodeText, SplitAndCollapse) {
  EXPECT_EQ(text::split_white_space(WS + "one" + WS + "two\xC2\xA0three "),
            (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(text::split_white_space(WS).empty());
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

// The ASCII forms leave every other byte alone: a non-breaking space or a
// vertical tab is no ASCII white space, and a letter outside ASCII keeps its case.
TEST(AsciiText, TrimCaseAndHexDigits) {
  EXPECT_EQ(text::trim_ascii("\t\n\f\r a b \r\n"), "a b");
  EXPECT_EQ(text::trim_ascii("\xC2\xA0" "a\x0B"), "\xC2\xA0" "a\x0B");
  EXPECT_EQ(text::trim_ascii(" \t "), "");
  EXPECT_EQ(text::trim_ascii("\"'x'\"", "\""), "'x'");
  EXPECT_TRUE(text::ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(text::ascii_iequals("\xC3\x80", "\xC3\xA0"));  // À and à: not ASCII letters
  EXPECT_FALSE(text::ascii_iequals("abc", "abcd"));
  EXPECT_EQ(text::hex_digit_value('0'), 0);
  EXPECT_EQ(text::hex_digit_value('f'), 15);
  EXPECT_EQ(text::hex_digit_value('F'), 15);
  EXPECT_EQ(text::hex_digit_value('g'), -1);
  EXPECT_EQ(text::hex_digit_value('\xC3'), -1);
}

TEST(AsciiText, ReplaceAll) {
  EXPECT_EQ(text::replace_all("http://a/http://b", "http://", ""), "a/b");
  EXPECT_EQ(text::replace_all("aaa", "a", "aa"), "aaaaaa");  // replacements are not searched again
  EXPECT_EQ(text::replace_all("www.www.x", "www.", ""), "x");
  EXPECT_EQ(text::replace_all("abc", "", "-"), "abc");
  EXPECT_EQ(text::replace_all("", "a", "b"), "");
}

TEST(AsciiText, ContainsAndJoin) {
  EXPECT_TRUE(text::contains("font-size: 10px", "size: 1"));
  EXPECT_FALSE(text::contains("Hero", "hero"));
  EXPECT_TRUE(text::contains("", ""));
  EXPECT_EQ(text::join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(text::join(std::set<std::string>{"-webkit-", "-moz-"}, ", "), "-moz-, -webkit-");
  EXPECT_EQ(text::join(std::vector<std::string_view>{"", ""}, ","), ",");
  EXPECT_EQ(text::join(std::vector<std::string>{}, ", "), "");
}

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The trimmer steps over long runs of white space at once: every piece,
// from any character to any later one, must come out as trim() has it,
// whether it starts or ends inside a long run, a short one or none.
TEST(UnicodeText, PieceTrimmerTrimsEveryPieceAsTrimDoes) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"long runs at both ends and between words",
       repeat(" \t\n", 30) + "a  b" + repeat("\xE3\x80\x80", 25) + "c\xC2\xA0" "d" + repeat(" ", 70)},
      {"white space only", repeat("\xC2\xA0 \xE2\x80\xA8", 15)},
      {"runs just shorter and just as long as a long one",
       repeat(" ", text::PieceTrimmer::LONG_RUN - 1) + "x" + repeat(" ", text::PieceTrimmer::LONG_RUN) + "y" +
           repeat("\xC2\x85", text::PieceTrimmer::LONG_RUN / 2) + "z"},
      {"characters that are no white space beside long runs",
       "\xE2\x80\x8B" + repeat(" ", 80) + "\xEF\xBB\xBF" + repeat("\x0B", 70) + "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    const text::PieceTrimmer trimmer(c.text);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i <= c.text.size(); ++i)
      if (i == c.text.size() || !text::is_continuation_byte(c.text[i])) starts.push_back(i);
    for (std::size_t b : starts)
      for (std::size_t e : starts) {
        if (e < b) continue;
        const std::string_view piece = std::string_view(c.text).substr(b, e - b);
        const auto [begin, end] = trimmer.trim(b, e);
        ASSERT_EQ(std::string_view(c.text).substr(begin, end - begin), text::trim(piece))
            << c.name << ": [" << b << ", " << e << ")";
        ASSERT_TRUE(begin >= b && end <= e) << c.name << ": [" << b << ", " << e << ")";
      }
  }
}

TEST(Utf8, FloorCharBoundaryNeverCutsACharacter) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";  // a é 😀: characters start at 0, 1, 3
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(text::floor_char_boundary(s, i), expected[i]) << i;
  EXPECT_EQ(text::floor_char_boundary("", 0), 0u);
  EXPECT_EQ(text::floor_char_boundary("\x80\x80", 1), 0u);  // only continuation bytes: back to the start
}

}  // namespace
