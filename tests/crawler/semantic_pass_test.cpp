/*
 * Tests of the semantic pass, which reads page embeddings from a vector store, logs per-page
 * similarity and low-relevance results, and can write a JSON report. Each test builds a
 * CrawlerState through the fixture's state(), which fills a new on-disk store with the given URL
 * and vector pairs and sets the report path and both thresholds. It then calls run_semantic_pass
 * with a key suffix and checks the captured log lines and the report file. The log sink and I18n
 * are set up before every test and reset after it, so captured lines never carry over from one
 * test to the next.
 */
#include "seo_analyzer/crawler/semantic_pass.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/vector_store.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer {
namespace {

using Pages = std::vector<std::pair<std::string, std::vector<float>>>;

class SemanticPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en"));
    logging::set_sink_for_testing([this](logging::Level level, std::string_view text) {
      // Keys without a text log an error line of their own; the
      // calculations' first lines are tested with them.
      const std::string line(text);
      // Both checks are prefix tests, since rfind at position 0 only matches at the start. These
      // lines are dropped so that the exact sequences expected by the tests hold only the pass's
      // own lines.
      if (line.rfind("Translation for key", 0) == 0 || line.rfind("Starting ", 0) == 0) return;
      lines_.emplace_back(level, line);
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  // Builds a state whose store holds exactly the given pages, added in the given order. The
  // thresholds default to 0.95 for similarity and 0.7 for relevance.
  CrawlerState state(const Pages& pages, std::optional<std::string> report_path, float similarity = 0.95f,
                     float relevance = 0.7f) {
    auto config = std::make_shared<CrawlerConfig>();
    config->semantic_report_path = std::move(report_path);
    config->semantic_similarity_threshold = similarity;
    config->semantic_relevance_threshold = relevance;
    // The store's dimension comes from the first vector. An empty list still needs a dimension, so
    // 2 is used.
    const std::size_t dim = pages.empty() ? 2 : pages.front().second.size();
    // The counter gives each call its own directory (store1, store2, ...), so a test that builds
    // several states never reopens an earlier store.
    auto store = VectorStore::create((dir_ / ("store" + std::to_string(++stores_))).string(), dim);
    EXPECT_TRUE(store);
    std::vector<std::string> ids;
    std::vector<std::vector<float>> vectors;
    for (const auto& [id, v] : pages) {
      ids.push_back(id);
      vectors.push_back(v);
    }
    // This is called even with empty lists, which is how the empty-store test gets an empty store.
    EXPECT_TRUE(store->add_embeddings(ids, vectors));
    CrawlerState st;
    st.config = std::move(config);
    st.vector_store = std::make_shared<Guarded<VectorStore>>(std::move(store).value());
    return st;
  }

  // Returns only the texts, in order. Tests that care about levels compare lines_ directly.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : lines_) out.push_back(text);
    return out;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // temp_ is declared before dir_, so the temporary directory exists by the time dir_ is
  // initialised from it.
  quenlow::testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  int stores_ = 0;
  std::vector<std::pair<logging::Level, std::string>> lines_;
};

TEST_F(SemanticPassTest, EmptyStoreWritesNullLists) {
  const std::string path = (dir_ / "report.json").string();
  auto st = state({}, path);
  ASSERT_TRUE(run_semantic_pass(st, ""));
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Performing semantic analysis...",
                         "Vector store is empty. No semantic similarity to calculate.",
                         "log.semantic_similarity_no_results",
                         "Vector store is empty. No low relevance to calculate.",
                         "log.low_relevance_no_results",
                         "log.semantic_report_saved",
                     }));
  // A store with no pages still writes both keys, each null, indented by two spaces and with no
  // trailing newline.
  EXPECT_EQ(read("report.json"), "{\n  \"similarity_results\": null,\n  \"low_relevance_results\": null\n}");
}

TEST_F(SemanticPassTest, ReportKeysOrderNullsAndShortestScores) {
  const std::string path = (dir_ / "report.json").string();
  // "a" and "b" point the same way; "c" is off to the side and below the
  // similarity threshold for both.
  auto st = state({{"https://s.test/a", {1, 0}}, {"https://s.test/b", {2, 0}}, {"https://s.test/c", {0.3f, 1}}}, path,
                  0.95f, 0.9f);
  ASSERT_TRUE(run_semantic_pass(st, ""));
  EXPECT_EQ(read("report.json"), R"({
  "similarity_results": [
    {
      "url": "https://s.test/a",
      "closest_match_above_threshold": {
        "url": "https://s.test/b",
        "similarity_score": 1.0
      },
      "all_similar_above_threshold": [
        {
          "url": "https://s.test/b",
          "similarity_score": 1.0
        }
      ],
      "number_of_similar_above_threshold": 1
    },
    {
      "url": "https://s.test/b",
      "closest_match_above_threshold": {
        "url": "https://s.test/a",
        "similarity_score": 1.0
      },
      "all_similar_above_threshold": [
        {
          "url": "https://s.test/a",
          "similarity_score": 1.0
        }
      ],
      "number_of_similar_above_threshold": 1
    },
    {
      "url": "https://s.test/c",
      "closest_match_above_threshold": null,
      "all_similar_above_threshold": [],
      "number_of_similar_above_threshold": 0
    }
  ],
  "low_relevance_results": [
    {
      "url": "https://s.test/c",
      "relevance_to_centroid": 0.6350101
    }
  ]
})");
  const auto lines = texts();
  // A page with no match above the threshold logs N/A in place of a score.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Semantic similarity result: https://s.test/c (Score: N/A)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Low relevance result: https://s.test/c (Score: 0.6350)"),
            lines.end());
}

// Pages enter the store in the order their analysis finishes, which changes
// from run to run. The report lists pages in URL order and is the same, byte
// for byte, whatever that order was: the lists, equal scores and the scores
// themselves (the centroid is summed in one order).
TEST_F(SemanticPassTest, TheReportIsTheSameWhateverOrderThePagesWereStoredIn) {
  // Pages around a few topics, close to the pages of their topic.
  constexpr std::size_t PAGES = 40, DIM = 384, TOPICS = 4;
  // Fixed seeds make the vectors and the shuffle the same on every run.
  std::mt19937 random(11);
  std::normal_distribution<float> normal;
  std::vector<std::vector<float>> topics(TOPICS, std::vector<float>(DIM));
  for (auto& topic : topics)
    for (float& x : topic) x = normal(random);
  Pages pages;
  for (std::size_t i = 0; i < PAGES; ++i) {
    // Page i belongs to topic i % 4, with noise of standard deviation 0.3 added to each of the 384
    // components.
    std::vector<float> v = topics[i % TOPICS];
    for (float& x : v) x += 0.3f * normal(random);
    pages.push_back({"https://s.test/page-" + std::to_string(i), v});
  }
  // Two copies of a page: their scores tie with it everywhere.
  pages.push_back({"https://s.test/copy-b", pages[0].second});
  pages.push_back({"https://s.test/copy-a", pages[0].second});

  Pages reversed(pages.rbegin(), pages.rend());
  Pages shuffled = pages;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  const std::vector<std::pair<std::string, Pages>> orders = {
      {"as listed", pages}, {"reversed", reversed}, {"shuffled", shuffled}};

  std::vector<std::string> reports;
  for (const auto& [name, stored] : orders) {
    const std::string file = "report-" + std::to_string(reports.size()) + ".json";
    // Every page is listed for its relevance (a threshold above 1).
    auto st = state(stored, (dir_ / file).string(), 0.9f, 2.0f);
    ASSERT_TRUE(run_semantic_pass(st, "")) << name;
    reports.push_back(read(file));
    // EXPECT_TRUE on == prints only the order names on failure, not two reports of 42 pages.
    EXPECT_TRUE(reports.back() == reports.front()) << name << " differs from " << orders.front().first;
  }

  const auto report = nlohmann::json::parse(reports.front());
  for (const char* list : {"similarity_results", "low_relevance_results"}) {
    std::vector<std::string> urls;
    for (const auto& entry : report.at(list)) urls.push_back(entry.at("url"));
    // The 40 topic pages plus the two copies, each listed exactly once.
    EXPECT_EQ(urls.size(), pages.size()) << list;
    EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end())) << list;
  }
  const auto& first = report.at("similarity_results").at(0);  // copy-a, tied with copy-b and page-0
  ASSERT_EQ(first.at("url"), "https://s.test/copy-a");
  ASSERT_GE(first.at("all_similar_above_threshold").size(), 2u);
  // Equal scores of 1.0 are ordered by URL, so copy-b comes before page-0.
  EXPECT_EQ(first.at("all_similar_above_threshold").at(0).at("url"), "https://s.test/copy-b");
  EXPECT_EQ(first.at("all_similar_above_threshold").at(1).at("url"), "https://s.test/page-0");
}

TEST_F(SemanticPassTest, CountLineAndTheFirstFiveResults) {
  Pages pages;
  // Seven nearly parallel vectors (1, 0.001·i) put every pair far above 0.95, so all seven pages
  // have results, yet only five item lines are logged.
  for (int i = 0; i < 7; ++i) pages.push_back({"https://s.test/" + std::to_string(i), {1, 0.001f * i}});
  auto st = state(pages, std::nullopt);
  // The suffix is appended to the pass's log keys, giving for example
  // log.performing_semantic_analysis_browser.
  ASSERT_TRUE(run_semantic_pass(st, "_browser"));
  std::vector<std::string> items;
  for (const auto& line : texts()) {
    if (line.rfind("log.semantic_similarity_result_item_browser", 0) == 0) items.push_back(line);
  }
  EXPECT_EQ(items.size(), 5u);  // suffixed keys have no text: the key alone
  const auto lines = texts();
  EXPECT_EQ(lines.front(), "log.performing_semantic_analysis_browser");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "log.semantic_similarity_results_count_browser"), lines.end());
  // Without a report path nothing is written and no report line appears.
  for (const auto& line : lines) EXPECT_EQ(line.find("semantic_report"), std::string::npos) << line;
}

TEST_F(SemanticPassTest, FourDecimalScoresInTheEnglishLines) {
  // The cosine of x and y is 0.97312/0.99998 ≈ 0.97314, logged as 0.9731. The mean of the two unit
  // vectors is (0.98657, 0.11510), and x against it gives 0.98657/0.99326 ≈ 0.9933. The 2.0
  // threshold makes x appear in the relevance list.
  auto st = state({{"https://s.test/x", {1, 0}}, {"https://s.test/y", {0.97312f, 0.2302f}}}, std::nullopt, 0.5f, 2.0f);
  ASSERT_TRUE(run_semantic_pass(st, ""));
  const auto lines = texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Finished semantic similarity calculation. Found results for 2 pages."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Semantic similarity result: https://s.test/x (Score: 0.9731)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Low relevance result: https://s.test/x (Score: 0.9933)"),
            lines.end());
}

TEST_F(SemanticPassTest, AReportThatCannotBeCreatedFailsThePass) {
  // The parent directory does not exist, so opening the report fails before anything is written,
  // and the error carries the system's message.
  const std::string path = (dir_ / "missing" / "report.json").string();
  auto st = state({{"https://s.test/a", {1, 0}}}, path);
  Status status = run_semantic_pass(st, "_sitemap");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "Failed to create the semantic report " + path + ": No such file or directory");
  EXPECT_EQ(lines_.back(), (std::pair<logging::Level, std::string>{logging::Level::Error,
                                                                   "log.semantic_report_create_error_sitemap"}));
  EXPECT_FALSE(std::filesystem::exists(path));

  const std::string full = (dir_ / "full.json").string();
  // /dev/full can be opened, but every write to it fails with ENOSPC. That failure reaches the
  // write error rather than the create error.
  std::filesystem::create_symlink("/dev/full", full);
  auto on_full = state({{"https://s.test/a", {1, 0}}}, full);
  Status write = run_semantic_pass(on_full, "");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "Failed to write the semantic report " + full + ": No space left on device");
  EXPECT_EQ(lines_.back().second, "log.semantic_report_write_error");
}

TEST_F(SemanticPassTest, BrowserSitemapRunWritesTheReportToo) {
  const std::string path = (dir_ / "report.json").string();
  { std::ofstream(path) << "an older report that is much longer than the new one ..............................."; }
  auto st = state({{"https://s.test/a", {1, 0}}}, path);
  ASSERT_TRUE(run_semantic_pass(st, "_browser_sitemap"));
  EXPECT_EQ(lines_.back().second, "log.semantic_report_saved_browser_sitemap");
  // With a single page the report still holds two nulls, the same as with an empty store.
  EXPECT_EQ(read("report.json"), "{\n  \"similarity_results\": null,\n  \"low_relevance_results\": null\n}");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
