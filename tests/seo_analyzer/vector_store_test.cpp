/*
 * Exercises VectorStore through its public calls, each test in a fresh temporary folder with log
 * output captured instead of printed. Each test builds a store with make(), adds ids with their
 * vectors, then checks what the listing, matrix and nearest-neighbour calls report. The
 * expectations set the store's contract: vectors are kept scaled to unit length, items come back
 * in the order they were first stored, duplicate ids and wrong-sized vectors are skipped with a
 * logged line, and a failed call leaves the store as it was.
 */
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
    // mkdtemp creates the folder and replaces the trailing XXXXXX in place with a unique suffix,
    // so pattern holds the real path afterwards.
    std::string pattern = std::filesystem::temp_directory_path() / "vs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Every log line goes into lines_ with its level so tests can compare exact messages; TearDown
    // must reset the sink because the lambda captures this fixture.
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      lines_.emplace_back(level, std::string(text));
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    std::filesystem::remove_all(dir_);
  }

  VectorStore make(std::size_t dim) {
    // The store path is two levels below a folder that does not exist yet, so create is expected
    // to make the parent folders itself.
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
  // {3,4} has length 5 and becomes {0.6,0.8}; {0,2} becomes {0,1}; the zero vector has no length
  // to divide by and is stored unchanged.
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
  // Of this batch only c is new: a is already stored and d has three values for a two-value store,
  // and neither skip makes the call fail.
  ASSERT_TRUE(store.add_embeddings({"a", "c", "d"}, {{0, 1}, {1, 1}, {1, 2, 3}}));
  auto all = *store.get_all_embeddings_with_ids();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, "a");
  EXPECT_FLOAT_EQ(all[0].second[0], 1.0f);  // the first vector is kept
  EXPECT_EQ(all[2].first, "c");
  // Exactly these two lines are logged: a duplicate is a warning, a wrong size an error, and c
  // produces none.
  const std::vector<std::pair<logging::Level, std::string>> expected = {
      {logging::Level::Warn, "Embedding for ID 'a' already exists in VectorStore. Skipping."},
      {logging::Level::Error, "Embedding for ID 'd' has incorrect dimension. Skipping."},
  };
  EXPECT_EQ(lines_, expected);
}

TEST_F(VectorStoreTest, MismatchedListsFailAndChangeNothing) {
  auto store = make(2);
  // Two ids with one vector is rejected before anything is stored, while two empty lists are
  // accepted as a no-op.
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
  // Query {5,0} scales to {1,0}; east is excluded by id, east2 scores 1, northeast 1/sqrt(2),
  // north 0, and west at -1 falls outside the top three.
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

  // A count of 0 returns nothing, a count beyond the stored items returns every item but the
  // excluded one (five minus east), and a query of the wrong dimension is an error.
  EXPECT_TRUE(store.find_nearest_neighbors({1, 0}, 0, nullptr)->empty());
  EXPECT_EQ(store.find_nearest_neighbors({1, 0}, 100, &self)->size(), 4u);
  EXPECT_FALSE(store.find_nearest_neighbors({1, 0, 0}, 1, nullptr));
}

TEST_F(VectorStoreTest, KeepsWorkingAfterItsFolderIsRemoved) {
  auto store = make(2);
  // Removing the folder after create stops neither adds nor searches, and the store does not
  // recreate it.
  std::filesystem::remove_all(dir_ / "store");
  ASSERT_TRUE(store.add_embeddings({"a", "b"}, {{1, 0}, {0, 1}}));
  auto found = store.find_nearest_neighbors({0, 1}, 1, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)[0].first, "b");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "store"));
}

TEST_F(VectorStoreTest, ItemsStayInTheOrderOfStoring) {
  // More than 256 items, so that the order does not hang on one key byte;
  // ids that sort differently from the order of storing.
  auto store = make(2);
  std::vector<std::string> ids;
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < 300; ++i) {
    // For i = 0, 1, 2 this gives page-0, page-919, page-838, so storing order differs from sorted
    // id order.
    ids.push_back("page-" + std::to_string((i * 7919) % 1000));
    vectors.push_back({static_cast<float>(i + 1), 1.0f});
  }
  ASSERT_TRUE(store.add_embeddings({ids[0], ids[1]}, {vectors[0], vectors[1]}));
  ASSERT_TRUE(store.add_embeddings({ids[0]}, {vectors[0]}));  // a repeated id takes no item number
  // The check below expects all 300 ids in list order, which shows the repeated add of ids[0] did
  // not shift later positions.
  ASSERT_TRUE(store.add_embeddings(std::vector<std::string>(ids.begin() + 2, ids.end()),
                                   std::vector<std::vector<float>>(vectors.begin() + 2, vectors.end())));
  auto all = store.get_all_embeddings_with_ids();
  auto matrix = store.get_all_embeddings_matrix();
  ASSERT_TRUE(all);
  ASSERT_TRUE(matrix);
  ASSERT_EQ(all->size(), ids.size());
  ASSERT_EQ(matrix->ids, ids);
  ASSERT_EQ(matrix->dimension, 2u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ((*all)[i].first, ids[i]);
    EXPECT_EQ((*all)[i].second, std::vector<float>(matrix->row(i), matrix->row(i) + 2));
  }
}

TEST_F(VectorStoreTest, AFailedAddChangesNothing) {
  // A map too small for the second call: LMDB refuses the write, and the
  // store still answers from what it held before.
  auto created = VectorStore::create((dir_ / "small").string(), 1024, 64 * 1024);
  ASSERT_TRUE(created) << created.error().text();
  VectorStore store = std::move(created).value();
  ASSERT_TRUE(store.add_embeddings({"kept"}, {std::vector<float>(1024, 1.0f)}));
  std::vector<std::string> ids;
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < 40; ++i) {
    ids.push_back("big-" + std::to_string(i));
    vectors.emplace_back(1024, static_cast<float>(i));
  }
  ASSERT_FALSE(store.add_embeddings(ids, vectors));
  auto all = store.get_all_embeddings_with_ids();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].first, "kept");
  // The ids of the failed call were not taken: a later add stores one.
  ASSERT_TRUE(store.add_embeddings({"big-0"}, {std::vector<float>(1024, 2.0f)}));
  EXPECT_EQ(store.get_all_embeddings_with_ids()->size(), 2u);
  EXPECT_EQ(store.find_nearest_neighbors(std::vector<float>(1024, 1.0f), 5, nullptr)->size(), 2u);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(VectorStoreTest, UnusableFolderIsAnError) {
  const auto file = dir_ / "plain-file";
  { FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  // A path below a regular file cannot become a folder, so create fails.
  EXPECT_FALSE(VectorStore::create((file / "sub").string(), 2));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
