// Keyword extraction over a stand-in encoder (the built-in model's own tests
// are in tests/model/): a long text's candidates are embedded a slice at a
// time, and the scores are what embedding them all at once gives.
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

// A vector per text from a hash of its bytes; remembers its largest call.
class HashEncoder final : public TextEncoder {
 public:
  static std::vector<float> vector_of(const std::string& text) {
    std::vector<float> v(16);
    std::size_t h = std::hash<std::string>{}(text);
    for (float& x : v) {
      h = h * 6364136223846793005ull + 1442695040888963407ull;
      x = static_cast<float>((h >> 40) % 1000) / 1000.0f - 0.5f;
    }
    return v;
  }
  Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const override {
    largest_call = std::max<std::size_t>(largest_call, texts.size());
    std::vector<std::vector<float>> out;
    for (const auto& t : texts) out.push_back(vector_of(t));
    return out;
  }
  EncoderStats stats() const override { return {}; }
  mutable std::atomic<std::size_t> largest_call{0};
};

// A keyword occurs wherever the words keywords are made of (lower-cased,
// stop words left out) give it once normalised as the worker normalises
// them; every occurrence counts.
TEST(KeywordOccurrences, CountedOverTheWordsKeywordsAreMadeOf) {
  struct Case {
    const char* text;
    std::vector<std::string> keywords;
    std::vector<std::size_t> counts;
  };
  const Case cases[] = {
      {"Green teas. Green tea! green Tea? TEA's leaves",
       {"green tea", "tea", "green", "leav", "tea green"},
       {3, 4, 3, 1, 1}},
      {"tea tea tea", {"tea", "tea tea"}, {3, 2}},
      {"green and the tea", {"green tea"}, {1}},  // stop words stand between no words
      {"Green tea", {"coffee", "green tea", "green tea"}, {0, 1, 1}},
      {"", {"tea"}, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_occurrences(c.text, c.keywords), c.counts) << c.text;
}

TEST(KeywordExtractorSlices, ALongTextScoresAsIfEmbeddedAtOnce) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "w" + std::to_string(i) + " ";
  const auto candidates = candidate_phrases(text, {1, 1});
  ASSERT_EQ(candidates.size(), 6000u);

  auto encoder = std::make_shared<HashEncoder>();
  for (auto cache : {std::shared_ptr<EmbeddingCache>(), std::make_shared<EmbeddingCache>(100000)}) {
    KeywordExtractor extractor(encoder, {6000, {1, 1}}, cache);
    auto result = extractor.predict({text});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ((*result)[0].size(), 6000u);
    EXPECT_LT(encoder->largest_call.load(), 6000u);  // slices, not the whole text at once

    // The same scores computed directly, in the extractor's order.
    const auto doc = HashEncoder::vector_of(text);
    auto norm = [](const std::vector<float>& v) {
      double s = 0;
      for (float x : v) s += static_cast<double>(x) * x;
      return std::sqrt(s);
    };
    std::vector<ScoredKeyword> expected;
    for (const auto& c : candidates) {
      const auto v = HashEncoder::vector_of(c);
      double dot = 0;
      for (std::size_t k = 0; k < v.size(); ++k) dot += static_cast<double>(v[k]) * doc[k];
      expected.push_back({c, static_cast<float>(dot / (norm(v) * norm(doc)))});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ScoredKeyword& a, const ScoredKeyword& b) { return a.score > b.score; });
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ((*result)[0][i].text, expected[i].text) << i;
      ASSERT_EQ((*result)[0][i].score, expected[i].score) << i;
    }
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
