#include "seo_analyzer/utils/text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer::text {
namespace {

TEST(ParseJson, ValuesKeepTheirMemberOrder) {
  auto value = parse_json(R"({"b":1,"a":[true,null,"x",{"c":1.5}],"b":2})");
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(value->dump(), R"({"b":2,"a":[true,null,"x",{"c":1.5}]})");
  EXPECT_EQ(parse_json("42")->get<int>(), 42);
  EXPECT_EQ(parse_json(" \"s\" ")->get<std::string>(), "s");
}

TEST(ParseJson, FaultsAreDescribed) {
  const std::pair<const char*, const char*> cases[] = {
      {"",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"{\"a\":}",
       "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing "
       "value - unexpected '}'; expected '[', '{', or a literal"},
      {"[1] x",
       "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error while parsing value "
       "- invalid literal; last read: '1] x'; expected end of input"},
  };
  for (const auto& [text, error] : cases) {
    auto value = parse_json(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error().text(), error) << text;
  }
}

TEST(ParseJson, NestingIsCapped) {
  const std::string at_cap = std::string(256, '[') + std::string(256, ']');
  EXPECT_TRUE(parse_json(at_cap).ok());
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "{\"a\":";
    return s + "1" + std::string(256, '}');
  }();
  EXPECT_TRUE(parse_json(objects).ok());

  auto deeper = parse_json(std::string(257, '[') + std::string(257, ']'));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().text(), "JSON nested more than 256 levels deep");
  // Far deeper input, closed or not, stops at the cap without exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(100000, '[')).ok());
  EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')).ok());
  EXPECT_TRUE(parse_json("[[[1]]]", 3).ok());
  EXPECT_FALSE(parse_json("[[[1]]]", 2).ok());
}

}  // namespace
}  // namespace quenlow::seo_analyzer::text
