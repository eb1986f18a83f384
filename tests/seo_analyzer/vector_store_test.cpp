#include "seo_analyzer/vector_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {
namespace {

class VectorStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "vs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      lines_.emplace_back(level, std::string(text));
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    std::filesystem::remove_all(dir_);
  }

  VectorStore make(std::size_t dim) {
    auto store = VectorStore::create((dir_ / "store" / "nested").string(), dim);
    EXPECT_TRUE(store) << store.error().text();
    return std::move(store).value();
  }

  std::filesystem::path dir_;
  std::vector<std::pair<logging::Level, std::string>> lines_;
};

TEST_F(VectorStoreTest, NewStoreIsEmpty) {
  auto store = make(3);
  EXPECT_TRUE(*store.is_empty());
  EXPECT_TRUE(store.get_all_embeddings_with_ids()->empty());
  EXPECT_TRUE(store.find_nearest_neighbors({1, 0, 0}, 5, nullptr)->empty());
  EXPECT_EQ(store.dimension(), 3u);
}

TEST_F(VectorStoreTest, StoresNormalisedVectorsInOrder) {
  auto store = make(2);
  ASSERT_TRUE(store.add_embeddings({"a", "b", "zero"}, {{3, 4}, {0, 2}, {0, 0}}));
  auto all = store.get_all_embeddings_with_ids();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].first, "a");
  EXPECT_FLOAT_EQ((*all)[0].second[0], 0.6f);
  EXPECT_FLOAT_EQ((*all)[0].second[1], 0.8f);
  EXPECT_EQ((*all)[1].first, "b");
  EXPECT_FLOAT_EQ((*all)[1].second[1], 1.0f);
  EXPECT_EQ((*all)[2].second, (std::vector<float>{0, 0}));  // too short to scale
  EXPECT_FALSE(*store.is_empty());
}

TEST_F(VectorStoreTest, SkipsDuplicatesAndWrongSizes) {
  auto store = make(2);
  ASSERT_TRUE(store.add_embeddings({"a", "b"}, {{1, 0}, {0, 1}}));
  ASSERT_TRUE(store.add_embeddings({"a", "c", "d"}, {{0, 1}, {1, 1}, {1, 2, 3}}));
  auto all = *store.get_all_embeddings_with_ids();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, "a");
  EXPECT_FLOAT_EQ(all[0].second[0], 1.0f);  // the first vector is kept
  EXPECT_EQ(all[2].first, "c");
  const std::vector<std::pair<logging::Level, std::string>> expected = {
      {logging::Level::Warn, "Embedding for ID 'a' already exists in VectorStore. Skipping."},
      {logging::Level::Error, "Embedding for ID 'd' has incorrect dimension. Skipping."},
  };
  EXPECT_EQ(lines_, expected);
}

TEST_F(VectorStoreTest, MismatchedListsFailAndChangeNothing) {
  auto store = make(2);
  auto status = store.add_embeddings({"a", "b"}, {{1, 0}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "Number of IDs and embeddings must match.");
  EXPECT_TRUE(*store.is_empty());
  EXPECT_TRUE(store.add_embeddings({}, {}));
}

TEST_F(VectorStoreTest, NearestNeighboursBestFirstWithoutTheExcludedPage) {
  auto store = make(2);
  ASSERT_TRUE(store.add_embeddings({"east", "north", "northeast", "west", "east2"},
                                   {{1, 0}, {0, 1}, {1, 1}, {-1, 0}, {2, 0}}));
  const std::string self = "east";
  auto found = store.find_nearest_neighbors({5, 0}, 3, &self);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].first, "east2");
  EXPECT_FLOAT_EQ((*found)[0].second, 1.0f);
  EXPECT_EQ((*found)[1].first, "northeast");
  EXPECT_NEAR((*found)[1].second, 0.70710677f, 1e-6);
  EXPECT_EQ((*found)[2].first, "north");

  // Equal scores keep the order of storing; an unknown id leaves nothing out.
  const std::string unknown = "nowhere";
  auto ties = store.find_nearest_neighbors({1, 0}, 2, &unknown);
  ASSERT_TRUE(ties);
  EXPECT_EQ((*ties)[0].first, "east");
  EXPECT_EQ((*ties)[1].first, "east2");

  EXPECT_TRUE(store.find_nearest_neighbors({1, 0}, 0, nullptr)->empty());
  EXPECT_EQ(store.find_nearest_neighbors({1, 0}, 100, &self)->size(), 4u);
  EXPECT_FALSE(store.find_nearest_neighbors({1, 0, 0}, 1, nullptr));
}

TEST_F(VectorStoreTest, KeepsWorkingAfterItsFolderIsRemoved) {
  auto store = make(2);
  std::filesystem::remove_all(dir_ / "store");
  ASSERT_TRUE(store.add_embeddings({"a", "b"}, {{1, 0}, {0, 1}}));
  auto found = store.find_nearest_neighbors({0, 1}, 1, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)[0].first, "b");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "store"));
}

TEST_F(VectorStoreTest, UnusableFolderIsAnError) {
  const auto file = dir_ / "plain-file";
  { FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  EXPECT_FALSE(VectorStore::create((file / "sub").string(), 2));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
