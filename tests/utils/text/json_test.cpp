/*
 * Tests parse_json, which takes the text and a nesting cap that each caller chooses. It returns
 * either the parsed value or an error whose text names the cap or the line and column of the parse
 * failure.
 */
#include "seo_analyzer/utils/text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer::text {
namespace {

TEST(ParseJson, NestingIsCappedOutsideStringsOnly) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // A depth equal to the cap parses and one level more fails, so the cap is inclusive.
  EXPECT_TRUE(parse_json(nested(128), 128).ok());
  auto deep = parse_json(nested(129), 128);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(), "nesting deeper than 128 levels");
  // A million brackets in one go: refused before any parsing.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '{'), 128).ok());
  // Brackets inside strings (with escaped quotes) do not count.
  const std::string in_string = "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
  // With cap 1 only the outer array counts. The string holds 500 brackets, one escaped quote and
  // 500 braces: 1001 characters.
  auto flat = parse_json(in_string, 1);
  ASSERT_TRUE(flat.ok()) << flat.error().text();
  EXPECT_EQ((*flat)[0].get<std::string>().size(), 1001u);
}

TEST(ParseJson, EachCallerNamesItsOwnCap) {
  const std::string reply = R"({"data": [{"embedding": [[0.5]]}]})";  // five levels
  EXPECT_TRUE(parse_json(reply, 5).ok());
  auto refused = parse_json(reply, 4);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "nesting deeper than 4 levels");
  const auto nested = [](std::size_t depth) { return std::string(depth, '{') + std::string(depth, '}'); };
  EXPECT_FALSE(parse_json(nested(65), 64).ok());
  EXPECT_FALSE(parse_json(nested(300), 256).ok());
  // Cap 0 refuses even a single array, yet a bare string, which has no nesting, still parses.
  auto flat_only = parse_json("[[[[]]]]", 0);
  ASSERT_FALSE(flat_only.ok());
  EXPECT_EQ(flat_only.error().text(), "nesting deeper than 0 levels");
  EXPECT_TRUE(parse_json("\"no nesting\"", 0).ok());
}

TEST(ParseJson, OneValueWithWhiteSpaceAround) {
  EXPECT_TRUE(parse_json(" \n{\"a\": [1, 2]}\t ", 128).ok());
  auto trailing = parse_json("{} {}", 128);
  ASSERT_FALSE(trailing.ok());
  // Column 4 is where the second value starts after "{} ", so anything after the first value is an
  // error.
  EXPECT_TRUE(trailing.error().text().starts_with("parse error at line 1, column 4: ")) << trailing.error().text();
  EXPECT_FALSE(parse_json("", 128).ok());
  EXPECT_FALSE(parse_json("\"\xC3(\"", 128).ok()) << "invalid UTF-8 in a string";
}

}  // namespace
}  // namespace quenlow::seo_analyzer::text
