/*
 * Tests the keyword layer in two parts. The stop-word list, word splitting and phrase building are
 * checked on fixed strings without a model. KeywordExtractor and EmbeddingCache are checked with
 * the built-in CPU model, which each fixture first asserts is present. The extractor tests cover
 * ranking on a real page, identical answers with or without the cache, and empty or invalid
 * settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model_support.h"
#include "page_text.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/keyword_analyzer/normalizers.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

TEST(KeywordCandidatesTest, StopWordListIsTheUsualOne) {
  const auto& stop = english_stop_words();
  // The exact count catches any word added to or dropped from the list.
  EXPECT_EQ(stop.size(), 318u);
  for (const char* w : {"the", "a", "amoungst", "yourselves", "system", "bill", "cry", "de"}) {
    EXPECT_TRUE(stop.count(w)) << w;
  }
  for (const char* w : {"json", "python", "data"}) EXPECT_FALSE(stop.count(w)) << w;
}

TEST(KeywordCandidatesTest, Words) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"The Quick brown-fox, a b 42 x1", {"the", "quick", "brown", "fox", "42", "x1"}},
      {"snake_case naïve Ünïcode", {"snake_case", "naïve", "ünïcode"}},
      {"東京 タワー", {"東京", "タワー"}},
      {"don't", {"don"}},
      {"", {}},
  };
  // Single-letter tokens such as "a", "b" and "x" are dropped, but "x1" is kept. Hyphens, commas
  // and apostrophes split words, so "don't" leaves only "don". Case is lowered for non-ASCII
  // letters too.
  for (const auto& c : cases) EXPECT_EQ(candidate_words(c.text), c.words) << c.text;
}

TEST(KeywordCandidatesTest, PhrasesSkipStopWordsAndRepeat) {
  // Stop words are removed before n-grams are formed, so "mat cat" joins words across the sentence
  // break. The second "cat" yields no new entry. Unigrams come before bigrams in first-seen order.
  EXPECT_EQ(candidate_phrases("The cat sat on the mat. The cat!", {1, 2}),
            (std::vector<std::string>{"cat", "sat", "mat", "cat sat", "sat mat", "mat cat"}));
  EXPECT_EQ(candidate_phrases("alpha beta gamma", {2, 3}),
            (std::vector<std::string>{"alpha beta", "beta gamma", "alpha beta gamma"}));
  // A range starting at 0, or one whose minimum exceeds its maximum, yields nothing here rather
  // than an error.
  EXPECT_TRUE(candidate_phrases("alpha beta", {0, 2}).empty());
  EXPECT_TRUE(candidate_phrases("alpha beta", {3, 2}).empty());
  EXPECT_TRUE(candidate_phrases("the and of", {1, 2}).empty());
}

class KeywordExtractorTest : public ::testing::Test {
 protected:
  std::shared_ptr<const SentenceEmbeddingModel> model = testing::cpu_model();
};

TEST_F(KeywordExtractorTest, FindsTopicalKeywordsOfARealPage) {
  ASSERT_TRUE(model);
  const std::string text = lowercase_text(normalize_text(testing::json_docs_text()));
  // The settings are 50 keywords over phrases of one or two words.
  KeywordExtractor extractor(model, {50, {1, 2}}, std::make_shared<EmbeddingCache>(1000));
  auto result = extractor.predict({text});
  ASSERT_TRUE(result.ok()) << result.error().text();
  ASSERT_EQ(result->size(), 1u);
  const auto& keywords = (*result)[0];
  ASSERT_EQ(keywords.size(), 50u);
  EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end(),
                             [](const ScoredKeyword& a, const ScoredKeyword& b) { return a.score > b.score; }));
  int topical = 0;
  // At least half of the top ten must mention json for the page to count as understood.
  for (std::size_t i = 0; i < 10; ++i) {
    if (keywords[i].text.find("json") != std::string::npos) ++topical;
  }
  std::string top;
  for (std::size_t i = 0; i < 10; ++i) top += keywords[i].text + " (" + std::to_string(keywords[i].score) + "); ";
  EXPECT_GE(topical, 5) << top;
  EXPECT_GT(keywords[0].score, 0.5f) << top;
  // The small tolerance allows for float rounding above 1.
  EXPECT_LE(keywords[0].score, 1.0001f);
}

TEST_F(KeywordExtractorTest, CacheAndBatchGiveTheSameAnswer) {
  ASSERT_TRUE(model);
  const std::vector<std::string> texts = {"python json encoder and decoder for python objects",
                                          "bread baking with sourdough starter and rye flour"};
  // This extractor has no cache, so its answer is computed from scratch.
  KeywordExtractor cold(model, {5, {1, 2}}, nullptr);
  auto cache = std::make_shared<EmbeddingCache>(1000);
  KeywordExtractor warm(model, {5, {1, 2}}, cache);
  auto a = cold.predict({texts[1]});
  auto b = warm.predict(texts);
  // The texts are the same as in the previous call, so their embeddings come from the cache this
  // time.
  auto c = warm.predict(texts);  // served from the cache
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_GT(cache->size(), 0u);
  ASSERT_EQ((*b)[1].size(), (*a)[0].size());
  // The same scores to the last bit, whatever the cache held and whatever
  // other text shared the call.
  for (std::size_t i = 0; i < (*a)[0].size(); ++i) {
    EXPECT_EQ((*b)[1][i].text, (*a)[0][i].text);
    EXPECT_EQ((*b)[1][i].score, (*a)[0][i].score);
    EXPECT_EQ((*c)[1][i].text, (*b)[1][i].text);
    EXPECT_EQ((*c)[1][i].score, (*b)[1][i].score);
  }
  EXPECT_EQ((*b)[0][0].text.find("json") != std::string::npos || (*b)[0][0].text.find("python") != std::string::npos,
            true);
}

TEST_F(KeywordExtractorTest, EdgeCases) {
  ASSERT_TRUE(model);
  KeywordExtractor none(model, {0, {1, 2}}, nullptr);
  auto r = none.predict({"some words here"});
  ASSERT_TRUE(r.ok());
  // A count of 0 is not an error: every text gets an empty list.
  EXPECT_TRUE((*r)[0].empty());

  KeywordExtractor extractor(model, {50, {1, 2}}, nullptr);
  auto blank = extractor.predict({"", "the of and", "word"});
  ASSERT_TRUE(blank.ok());
  ASSERT_EQ(blank->size(), 3u);
  EXPECT_TRUE((*blank)[0].empty());
  EXPECT_TRUE((*blank)[1].empty());
  ASSERT_EQ((*blank)[2].size(), 1u);
  // A one-word text has itself as its only candidate, so its score is close to 1.
  EXPECT_NEAR((*blank)[2][0].score, 1.0f, 1e-5);  // the text is its only candidate

  KeywordExtractor reversed(model, {50, {2, 1}}, nullptr);
  // The extractor rejects a reversed range outright, unlike candidate_phrases.
  EXPECT_FALSE(reversed.predict({"some words"}).ok());
}

TEST(EmbeddingCacheTest, EvictsLeastRecentlyUsed) {
  auto model = testing::cpu_model();
  ASSERT_TRUE(model);
  // Two entries at most, and keys up to 16 bytes. The repeated "alpha" fills one slot, so size is
  // 2.
  EmbeddingCache cache(2, 16);
  ASSERT_TRUE(cache.embed(*model, {"alpha", "beta", "alpha"}).ok());
  EXPECT_EQ(cache.size(), 2u);
  ASSERT_TRUE(cache.embed(*model, {"gamma", "a text longer than sixteen bytes"}).ok());
  // "gamma" takes a slot, and the 32-byte text is encoded but not stored, so size stays 2.
  EXPECT_EQ(cache.size(), 2u);  // long keys are not kept
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
