/*
 * Checks that take_bytes returns a prefix of at most max bytes that never ends inside a multi-byte
 * UTF-8 character.
 */
#include "seo_analyzer/utils/text/utf8.h"

#include <gtest/gtest.h>

namespace {

using quenlow::seo_analyzer::text::take_bytes;

TEST(TakeBytes, NeverCutsACharacterInTwo) {
  struct Case {
    const char* text;
    size_t max;
    const char* expected;
  };
  // A character that does not fit is dropped whole, even when it is the first one, which gives an
  // empty result.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},  // é would need bytes 3 and 4
      {"ab\xC3\xA9x", 4, "ab\xC3\xA9"},
      {"\xF0\x9F\x98\x80z", 3, ""},  // a four-byte emoji
      {"a\xE2\x82\xAC", 2, "a"},     // €
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(take_bytes(c.text, c.max), c.expected) << c.text << " " << c.max;
}

}  // namespace
