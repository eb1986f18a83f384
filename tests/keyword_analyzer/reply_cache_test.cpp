/*
 * Checks that the reply cache answers only the exact stored text, keeps nothing over its ten-byte
 * limit, and counts each lookup as a hit or a miss.
 */
#include "seo_analyzer/keyword_analyzer/reply_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

TEST(ReplyCache, AnswersKeptTextsAndCountsLookups) {
  ReplyCache cache(2, 10);
  const std::vector<KeywordAnalysis> tea = {{"tea", 0.5}};
  cache.store("green tea", tea);
  cache.store("a text longer than ten bytes", tea);  // never kept
  EXPECT_EQ(cache.find("green tea"), tea);
  EXPECT_FALSE(cache.find("green tea "));  // the exact text only
  EXPECT_FALSE(cache.find("a text longer than ten bytes"));
  // Three finds: the stored text hits once; the trailing-space variant and the long text both
  // miss.
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(cache.misses(), 2u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
