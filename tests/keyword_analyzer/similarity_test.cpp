/*
 * Tests the page-similarity and low-relevance calculations on small vector stores built in
 * temporary directories. It checks their results, URL ordering, edge thresholds and the exact log
 * lines they write. A fixture captures every log line and gives each store its own subdirectory.
 * Most tests compare cosine scores worked out by hand, and the last checks the block computation
 * against one exact neighbour search per page over 2100 random vectors.
 */
#include "seo_analyzer/keyword_analyzer/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "seo_analyzer/log.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

// Used as a threshold that no score passes, since every ordered comparison with NaN is false.
constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// Fixture that records log output in lines_ and builds stores on demand; each test reads lines_ to
// check the exact messages.
class SimilarityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every log line is appended to lines_ in order, so tests can compare the full text or just
    // the last lines.
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) { lines_.emplace_back(text); });
  }
  void TearDown() override {
    // Undoes the sink before the fixture dies, since the sink captures this and would otherwise
    // write into a destroyed vector.
    logging::reset_for_testing();
  }

  // Builds a store of the given dimension in a fresh numbered subdirectory, so several stores in
  // one test never share files. The pages are added in the order given, which lets tests check
  // that results do not depend on insertion order. EXPECT is used because ASSERT cannot return
  // from a function returning a value.
  VectorStore store(std::size_t dim, const std::vector<std::pair<std::string, std::vector<float>>>& pages) {
    auto created = VectorStore::create((dir_ / std::to_string(++stores_)).string(), dim);
    EXPECT_TRUE(created) << created.error().text();
    VectorStore s = std::move(created).value();
    std::vector<std::string> ids;
    std::vector<std::vector<float>> vectors;
    for (const auto& [id, v] : pages) {
      ids.push_back(id);
      vectors.push_back(v);
    }
    EXPECT_TRUE(s.add_embeddings(ids, vectors));
    return s;
  }

  // Must be declared before dir_, since members are initialised in declaration order and dir_
  // reads temp_.path().
  quenlow::testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  // Incremented before use, so the first store lives in subdirectory "1".
  int stores_ = 0;
  std::vector<std::string> lines_;
};

// An empty store is not an error: both calls succeed with empty lists and write a start line and
// an empty-store line each.
TEST_F(SimilarityTest, EmptyStoreGivesEmptyListsAndSaysSo) {
  auto s = store(3, {});
  auto similar = calculate_semantic_similarity(s, 0.95f);
  auto low = calculate_low_relevance(s, 0.7f);
  ASSERT_TRUE(similar);
  ASSERT_TRUE(low);
  EXPECT_TRUE(similar->empty());
  EXPECT_TRUE(low->empty());
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Starting semantic similarity calculation with threshold: 0.95",
                        "Vector store is empty. No semantic similarity to calculate.",
                        "Starting low relevance calculation with threshold: 0.7",
                        "Vector store is empty. No low relevance to calculate.",
                    }));
}

TEST_F(SimilarityTest, OnePageIsNotEnoughForSimilarityButIsRelevantToItself) {
  // Similarity needs two pages, but the centroid of a single page is the page itself, so its
  // relevance is 1.
  auto s = store(3, {{"a", {1, 2, 3}}});
  auto similar = calculate_semantic_similarity(s, 0.95f);
  ASSERT_TRUE(similar);
  EXPECT_TRUE(similar->empty());
  EXPECT_EQ(lines_.back(), "Not enough pages (1) to calculate semantic similarity. Need at least 2.");
  auto low = calculate_low_relevance(s, 0.7f);
  ASSERT_TRUE(low);
  EXPECT_TRUE(low->empty());
  auto all = calculate_low_relevance(s, 2.0f);  // shows the relevance itself
  ASSERT_EQ(all->size(), 1u);
  EXPECT_NEAR((*all)[0].relevance_to_centroid, 1.0f, 1e-6f);
  EXPECT_EQ(lines_.back(), "Finished low relevance calculation. Found 1 potentially low-relevance pages.");
}

// b = 2a, so their cosine is exactly 1; c·a = -3 + 0 + 3 = 0, so c matches nothing at 0.95.
TEST_F(SimilarityTest, IdenticalPagesNameEachOther) {
  auto s = store(3, {{"a", {1, 2, 3}}, {"b", {2, 4, 6}}, {"c", {-3, 0, 1}}});
  auto similar = calculate_semantic_similarity(s, 0.95f);
  ASSERT_TRUE(similar);
  ASSERT_EQ(similar->size(), 3u);
  const auto& a = (*similar)[0];
  EXPECT_EQ(a.url, "a");
  ASSERT_TRUE(a.closest_match_above_threshold);
  EXPECT_EQ(a.closest_match_above_threshold->url, "b");
  EXPECT_NEAR(a.closest_match_above_threshold->similarity_score, 1.0f, 1e-6f);
  EXPECT_EQ(a.number_of_similar_above_threshold, 1u);
  EXPECT_EQ((*similar)[1].closest_match_above_threshold->url, "a");
  EXPECT_EQ((*similar)[1].closest_match_above_threshold->similarity_score,
            a.closest_match_above_threshold->similarity_score);  // one score for the pair
  const auto& c = (*similar)[2];
  EXPECT_EQ(c.url, "c");
  EXPECT_FALSE(c.closest_match_above_threshold);
  EXPECT_TRUE(c.all_similar_above_threshold.empty());
  EXPECT_EQ(c.number_of_similar_above_threshold, 0u);
  EXPECT_EQ(lines_.back(), "Finished semantic similarity calculation. Found results for 3 pages.");
}

// Results come in URL order, and equal scores too, whatever the order the
// pages were stored in (the order their analysis happened to finish).
TEST_F(SimilarityTest, KeptMatchesBestFirstWithTiesInUrlOrder) {
  // Against x = (1,0): best scores 10/sqrt(101) ≈ 0.995, and tie1 and tie2 both score 1/sqrt(2) ≈
  // 0.707. far scores -1. At threshold 0.5, x keeps three matches, while far is negative against
  // every page.
  auto s = store(2, {{"x", {1, 0}}, {"tie2", {2, 2}}, {"best", {10, 1}}, {"tie1", {1, 1}}, {"far", {-1, 0}}});
  auto similar = calculate_semantic_similarity(s, 0.5f);
  ASSERT_TRUE(similar);
  std::vector<std::string> urls;
  for (const auto& r : *similar) urls.push_back(r.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"best", "far", "tie1", "tie2", "x"}));
  const auto& x = (*similar)[4];
  ASSERT_EQ(x.all_similar_above_threshold.size(), 3u);
  EXPECT_EQ(x.all_similar_above_threshold[0].url, "best");
  EXPECT_EQ(x.all_similar_above_threshold[1].url, "tie1");
  EXPECT_EQ(x.all_similar_above_threshold[2].url, "tie2");
  EXPECT_EQ(x.all_similar_above_threshold[1].similarity_score, x.all_similar_above_threshold[2].similarity_score);
  EXPECT_EQ(x.closest_match_above_threshold, x.all_similar_above_threshold[0]);
  EXPECT_EQ((*similar)[1].number_of_similar_above_threshold, 0u);  // "far" is close to nothing
}

TEST_F(SimilarityTest, ThresholdsThatNothingPasses) {
  auto s = store(2, {{"a", {1, 0}}, {"b", {1, 0}}, {"c", {0, 1}}});
  // 1.5 exceeds any cosine, which is at most 1, and NaN fails every comparison, so no page gains a
  // match.
  for (float threshold : {1.5f, QUIET_NAN}) {
    auto similar = calculate_semantic_similarity(s, threshold);
    ASSERT_TRUE(similar);
    ASSERT_EQ(similar->size(), 3u) << threshold;
    for (const auto& r : *similar) {
      EXPECT_FALSE(r.closest_match_above_threshold) << threshold;
      EXPECT_EQ(r.number_of_similar_above_threshold, 0u) << threshold;
    }
  }
  auto low = calculate_low_relevance(s, QUIET_NAN);
  ASSERT_TRUE(low);
  EXPECT_TRUE(low->empty());
  // The start line is second to last because one more line follows it, and the threshold is
  // written as NaN.
  EXPECT_EQ(lines_[lines_.size() - 2], "Starting low relevance calculation with threshold: NaN");
}

TEST_F(SimilarityTest, ZeroVectorHasNoRelevance) {
  // Results are in URL order, so index 2 below is "zero".
  auto s = store(2, {{"a", {1, 0}}, {"b", {1, 0.1f}}, {"zero", {0, 0}}});
  auto low = calculate_low_relevance(s, 0.01f);
  ASSERT_TRUE(low);
  ASSERT_EQ(low->size(), 1u);
  EXPECT_EQ((*low)[0].url, "zero");
  EXPECT_EQ((*low)[0].relevance_to_centroid, 0.0f);
  // Threshold 0 is inclusive: the zero vector's score of 0 passes against both other pages.
  auto similar = calculate_semantic_similarity(s, 0.0f);
  ASSERT_TRUE(similar);
  // A zero vector scores 0 against every page.
  ASSERT_EQ((*similar)[2].number_of_similar_above_threshold, 2u);
  EXPECT_EQ((*similar)[2].all_similar_above_threshold[0].similarity_score, 0.0f);
}

TEST_F(SimilarityTest, LowRelevanceInUrlOrderComparesWithTheCentroid) {
  // Centroid of the normalised vectors (1,0), (0,1), (1,0): direction (2,1).
  auto s = store(2, {{"east1", {5, 0}}, {"north", {0, 3}}, {"east2", {1, 0}}});
  // East pages score 2/sqrt(5) ≈ 0.894 and north scores 1/sqrt(5) ≈ 0.447. All three fall below
  // 0.95, and only north falls below 0.7.
  auto low = calculate_low_relevance(s, 0.95f);
  ASSERT_TRUE(low);
  ASSERT_EQ(low->size(), 3u);
  EXPECT_EQ((*low)[0].url, "east1");
  EXPECT_NEAR((*low)[0].relevance_to_centroid, 2.0f / std::sqrt(5.0f), 1e-6f);
  EXPECT_EQ((*low)[1].url, "east2");
  // Exactly equal, because the vectors are normalised before averaging and 5 and 1 only scale the
  // same direction.
  EXPECT_EQ((*low)[1].relevance_to_centroid, (*low)[0].relevance_to_centroid);
  EXPECT_EQ((*low)[2].url, "north");
  EXPECT_NEAR((*low)[2].relevance_to_centroid, 1.0f / std::sqrt(5.0f), 1e-6f);
  auto only_north = calculate_low_relevance(s, 0.7f);
  ASSERT_EQ(only_north->size(), 1u);
  EXPECT_EQ((*only_north)[0].url, "north");
}

TEST_F(SimilarityTest, DimensionZeroHasNoCentroid) {
  // A zero-dimension store accepts the page, but the centroid calculation reports an error instead
  // of an empty list.
  auto s = store(0, {{"a", {}}});
  auto low = calculate_low_relevance(s, 0.7f);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().text(), "Vector dimension is 0, cannot calculate centroid.");
}

// The block products give what one exact neighbour search per page gives:
// the same pages, the same scores (to rounding), best first. Enough pages
// for several blocks, one of them partial.
TEST_F(SimilarityTest, BlocksAgreeWithOneNeighbourSearchPerPage) {
  constexpr std::size_t PAGES = 2100, DIM = 8;
  // Scores within TOLERANCE of the threshold may land on either side through rounding, so both
  // sides leave them out of the comparison.
  constexpr float THRESHOLD = 0.8f, TOLERANCE = 1e-5f;
  // A fixed seed makes the random pages, and so any failure, repeat exactly.
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  std::vector<std::pair<std::string, std::vector<float>>> pages;
  for (std::size_t i = 0; i < PAGES; ++i) {
    std::vector<float> v(DIM);
    for (float& x : v) x = normal(random);
    pages.emplace_back("https://example.test/" + std::to_string(i), v);
  }
  auto s = store(DIM, pages);
  auto similar = calculate_semantic_similarity(s, THRESHOLD);
  ASSERT_TRUE(similar);
  ASSERT_EQ(similar->size(), PAGES);
  // The results are in URL order ("/10" before "/2").
  std::map<std::string, std::vector<float>> by_url(pages.begin(), pages.end());
  // The map iterates in the same byte order as the results, so it walks alongside them.
  auto next_url = by_url.begin();

  std::size_t total = 0;
  for (std::size_t i = 0; i < PAGES; ++i) {
    const auto& result = (*similar)[i];
    const auto& [page_url, page_vector] = *next_url++;
    ASSERT_EQ(result.url, page_url);
    // Asks for up to PAGES - 1 neighbours, the number of other pages, so the reference holds every
    // candidate match.
    auto reference = s.find_nearest_neighbors(page_vector, PAGES - 1, &page_url);
    ASSERT_TRUE(reference);
    std::map<std::string, float> expected;  // the neighbours clearly at or above the threshold
    for (const auto& [url, score] : *reference)
      if (score >= THRESHOLD + TOLERANCE) expected.emplace(url, score);
    std::map<std::string, float> got;
    for (std::size_t k = 0; k < result.all_similar_above_threshold.size(); ++k) {
      const auto& info = result.all_similar_above_threshold[k];
      // Each kept match is at or above the threshold, and the list never rises in score.
      EXPECT_GE(info.similarity_score, THRESHOLD);
      if (k > 0) {
        EXPECT_LE(info.similarity_score, result.all_similar_above_threshold[k - 1].similarity_score);
      }
      if (info.similarity_score >= THRESHOLD + TOLERANCE) got.emplace(info.url, info.similarity_score);
    }
    // The same count of clear matches on both sides, together with each expected URL being found,
    // means the two sets are equal.
    ASSERT_EQ(got.size(), expected.size()) << result.url;
    for (const auto& [url, score] : expected) {
      ASSERT_TRUE(got.count(url)) << result.url << " misses " << url;
      EXPECT_NEAR(got[url], score, TOLERANCE);
    }
    // The count equals the list length, so the list is never cut short.
    EXPECT_EQ(result.number_of_similar_above_threshold, result.all_similar_above_threshold.size());
    total += result.number_of_similar_above_threshold;
  }
  // More matches than pages means pages average more than one match, so the blocks compare many
  // pairs.
  EXPECT_GT(total, PAGES);  // the case exercises many pairs
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
