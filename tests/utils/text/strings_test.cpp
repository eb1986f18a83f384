/*
 * Tests contains, join and remove_all with ordinary, empty and overlapping inputs.
 */
#include "seo_analyzer/utils/text/strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quenlow::seo_analyzer::text {
namespace {

TEST(Strings, Contains) {
  EXPECT_TRUE(contains("font-size: 10px", "size: 1"));
  // Matching is case-sensitive.
  EXPECT_FALSE(contains("Hero", "hero"));
  EXPECT_TRUE(contains("", ""));
}

TEST(Strings, Join) {
  EXPECT_EQ(join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
  // join follows the container's iteration order, so a set comes out sorted.
  EXPECT_EQ(join(std::set<std::string>{"-webkit-", "-moz-"}, ", "), "-moz-, -webkit-");
  EXPECT_EQ(join(std::vector<std::string_view>{"", ""}, ","), ",");
  EXPECT_EQ(join(std::vector<std::string>{}, ", "), "");
}

TEST(Strings, RemoveAll) {
  // In "oog::g:x" only the "og:" that starts at byte 1 is removed, which leaves "o:g:x".
  const std::pair<const char*, const char*> cases[] = {
      {"og:title", "title"}, {"og:og:image", "image"}, {"oog::g:x", "o:g:x"}, {"title", "title"}, {"", ""}};
  for (const auto& [text, removed] : cases) EXPECT_EQ(remove_all(text, "og:"), removed) << text;
  // An empty pattern removes nothing.
  EXPECT_EQ(remove_all("abc", ""), "abc");
}

}  // namespace
}  // namespace quenlow::seo_analyzer::text
