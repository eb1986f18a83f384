#include "seo_analyzer/utils/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer {
namespace {

TEST(LruCache, ForgetsTheLeastRecentlyUsedEntry) {
  LruCache<std::string, int> cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  ASSERT_NE(cache.find("a"), nullptr);  // "a" is now the most recent
  cache.put("c", 3);                    // so "b" goes
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_EQ(*cache.find("a"), 1);
  EXPECT_EQ(*cache.find("c"), 3);
  cache.put("a", 10);  // replacing keeps the size
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(*cache.find("a"), 10);

  LruCache<std::string, int> none(0);
  none.put("a", 1);
  EXPECT_EQ(none.find("a"), nullptr);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
