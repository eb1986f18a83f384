#include "seo_analyzer/utils/html/url_attribute.h"

#include <gtest/gtest.h>

namespace {

using quenlow::seo_analyzer::html::clean_url_attribute;

TEST(CleanUrlAttribute, RemovesBackslashesThenTrimsDoubleQuotes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://a.example/x"},
      {"\"https:\\/\\/a.example\\/x\"", "https://a.example/x"},
      {"\\\"/path\\\"", "/path"},        // quotes escaped with backslashes
      {"\"\"\"/p\"\"", "/p"},            // repeatedly at both ends
      {"\"\"\"", ""},
      {"", ""},
      {" \"/p\" ", " \"/p\" "},          // white space stays and shields the quotes
      {"/a\"b", "/a\"b"},                // inner quotes stay
      {"'/p'", "'/p'"},                  // single quotes are not trimmed
      {"C:\\dir\\file", "C:dirfile"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_url_attribute(c.in), c.out) << c.in;
}

}  // namespace
