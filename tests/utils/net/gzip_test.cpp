/*
 * Checks the gzip magic-byte test and the bounded gunzip, whose input is built with the test
 * support gzip helper. is_gzip looks only at the first two bytes. gunzip inflates one or more
 * members in a row and fails once the output would pass max_bytes. The damaged, cut-off or
 * header-only input fails, and so does output that is too large.
 */
#include "seo_analyzer/utils/net/gzip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace quenlow::seo_analyzer::net {
namespace {

using quenlow::testing::gzip;

TEST(Gzip, MagicBytes) {
  EXPECT_TRUE(is_gzip(gzip("x")));
  EXPECT_TRUE(is_gzip("\x1f\x8b"));
  EXPECT_FALSE(is_gzip("\x1f"));
  EXPECT_FALSE(is_gzip("<?xml version=\"1.0\"?>"));
  // Empty input has no magic bytes, so it is not gzip.
  EXPECT_FALSE(is_gzip(""));
}

TEST(Gzip, DecompressesWithinTheBound) {
  const std::string big(300 * 1024, 'a');  // several inflate steps
  const std::string member = gzip("<urlset/>");
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t max_bytes;
    std::optional<std::string> expected;  // none: an error
  };
  // The "joined members over the bound" case uses two "<urlset/>" members of 9 bytes each, 18
  // bytes in all, one over its bound of 17. The "exactly the bound" case shows that output equal
  // to max_bytes is still accepted.
  const std::vector<Case> cases = {
      {"one member", gzip("<urlset><url><loc>https://e.com/</loc></url></urlset>"), 1024,
       "<urlset><url><loc>https://e.com/</loc></url></urlset>"},
      {"empty file", gzip(""), 0, ""},
      {"exactly the bound", gzip(big), big.size(), big},
      {"members in a row are joined", gzip("<a>") + gzip("</a>"), 1024, "<a></a>"},
      {"bytes after the last member are ignored", member + std::string(8, '\0'), 1024, "<urlset/>"},
      {"one byte over the bound", gzip(big), big.size() - 1, std::nullopt},
      {"joined members over the bound", member + member, 17, std::nullopt},
      {"cut off", member.substr(0, member.size() - 5), 1024, std::nullopt},
      {"damaged", member.substr(0, 10) + std::string(20, '\xff'), 1024, std::nullopt},
      {"magic bytes only", "\x1f\x8b", 1024, std::nullopt},
  };
  // A case without an expected text must fail. A case with one must succeed and give exactly that
  // text.
  for (const Case& c : cases) {
    auto out = gunzip(c.bytes, c.max_bytes);
    if (c.expected) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().text();
      EXPECT_EQ(*out, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(out) << c.name;
    }
  }
}

TEST(Gzip, BombStopsAtTheBound) {
  // 64 MiB of spaces in about 64 kB, sixteen times over: a gigabyte.
  const std::string member = gzip(std::string(std::size_t{64} << 20, ' '));
  std::string bomb;
  for (int i = 0; i < 16; ++i) bomb += member;
  // The bound is 1 << 20 = 1048576 bytes, the number the error text below must name. The test ends
  // long before the full gigabyte would be inflated.
  auto out = gunzip(bomb, std::size_t{1} << 20);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "the decompressed data exceeds the limit of 1048576 bytes");
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
