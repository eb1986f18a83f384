// The semantic pass over page embeddings from the built-in model: two
// near-paraphrases name each other with the model's own cosine similarity,
// and the off-topic page is the one of low relevance.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model_support.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/semantic_pass.h"
#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/vector_store.h"
#include "support/tea_site.h"

namespace quenlow::seo_analyzer {
namespace {

namespace kt = keyword_analyzer::testing;

const auto& SITE = quenlow::testing::TEA_SITE;

std::string url_of(const quenlow::testing::TeaPage& page) { return std::string("https://tea.test") + page.path; }

TEST(SemanticPassWithModel, ParaphrasesNameEachOtherAndTheOffTopicPageIsLowRelevance) {
  // mkdtemp replaces the trailing XXXXXX of the string in place, so the folder name is known only
  // after the call.
  std::string folder = std::filesystem::temp_directory_path() / "semantic-model-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  // English messages are needed because the log lines checked at the end are compared as English
  // text.
  ASSERT_TRUE(I18n::init("en"));
  std::vector<std::string> lines;
  // Every log line from here to the reset is kept for the checks on the result lines.
  logging::set_sink_for_testing([&](logging::Level, std::string_view text) { lines.emplace_back(text); });

  auto config = std::make_shared<CrawlerConfig>();
  // Pages with similarity above 0.8 name each other as matches. A page whose relevance to the
  // centroid is below 0.5 goes in the low-relevance list.
  config->semantic_similarity_threshold = 0.8f;
  config->semantic_relevance_threshold = 0.5f;
  config->semantic_report_path = folder + "/semantic.json";
  auto generator = EmbeddingGenerator::create(*config);
  ASSERT_TRUE(generator);
  // The store is sized to the generator's dimensions so that the page vectors added below fit it.
  auto store = VectorStore::create(folder + "/store", (*generator)->dimensions());
  ASSERT_TRUE(store);

  // Each page's vector from the generator (through the keyword worker), and
  // the model's own vector for the same text.
  auto model = kt::cpu_model();
  ASSERT_TRUE(model);
  std::vector<std::vector<float>> reference;
  for (const auto& page : SITE) {
    auto v = (*generator)->generate_embedding(page.text);
    ASSERT_TRUE(v) << v.error().text();
    ASSERT_TRUE(store->add_embeddings({url_of(page)}, {*v}));
    auto own = model->encode({page.text});
    ASSERT_TRUE(own);
    // front is the one vector for the one text sent.
    reference.push_back(own->front());
  }

  CrawlerState state;
  state.config = config;
  // The pass reads the vectors through the crawler state, so the store is moved into it.
  state.vector_store = std::make_shared<Guarded<VectorStore>>(std::move(store).value());
  ASSERT_TRUE(run_semantic_pass(state, ""));
  // The sink is reset before the report is read, so the captured lines are those of the pass
  // alone.
  logging::reset_for_testing();

  std::ifstream in(*config->semantic_report_path);
  std::stringstream text;
  text << in.rdbuf();
  // ordered_json keeps the keys in file order, which lets the next check test that the similarity
  // results come first.
  const auto report = nlohmann::ordered_json::parse(text.str());
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.begin().key(), "similarity_results");
  const auto& similar = report["similarity_results"];
  ASSERT_EQ(similar.size(), std::size(SITE));

  // The entries come in URL order.
  auto entry_of = [&](const quenlow::testing::TeaPage& page) {
    for (const auto& e : similar)
      if (e["url"] == url_of(page)) return e;
    ADD_FAILURE() << page.path << " has no entry";
    // An empty JSON value lets the remaining checks fail without stopping the test.
    return nlohmann::ordered_json();
  };
  // The first two pages are the paraphrases. The score in the report must match the dot product of
  // the model's own vectors to within 1e-4.
  const float paraphrase_cosine = kt::dot(reference[0], reference[1]);
  for (int i : {0, 1}) {
    const auto entry = entry_of(SITE[i]);
    ASSERT_TRUE(entry["closest_match_above_threshold"].is_object()) << entry.dump() << " cosine " << paraphrase_cosine;
    EXPECT_EQ(entry["closest_match_above_threshold"]["url"], url_of(SITE[1 - i]));
    EXPECT_NEAR(entry["closest_match_above_threshold"]["similarity_score"].get<double>(), paraphrase_cosine, 1e-4);
    // The count must equal the length of the list it summarises.
    EXPECT_EQ(entry["number_of_similar_above_threshold"], entry["all_similar_above_threshold"].size());
  }
  // The last page is the off-topic one. It has no match above 0.8 and an empty list.
  const auto off_topic = entry_of(SITE[std::size(SITE) - 1]);
  EXPECT_TRUE(off_topic["closest_match_above_threshold"].is_null());
  EXPECT_EQ(off_topic["all_similar_above_threshold"], nlohmann::ordered_json::array());
  EXPECT_EQ(off_topic["number_of_similar_above_threshold"], 0);

  const auto& low = report["low_relevance_results"];
  ASSERT_TRUE(low.is_array()) << report.dump(2);
  ASSERT_EQ(low.size(), 1u) << low.dump();
  EXPECT_EQ(low[0]["url"], url_of(SITE[std::size(SITE) - 1]));
  // The score lies below the relevance threshold of 0.5 set above.
  EXPECT_LT(low[0]["relevance_to_centroid"].get<double>(), 0.5);

  // The count line and the first five result lines.
  std::size_t items = 0;
  // rfind from 0 counts lines starting with the prefix. Six pages have results, but only five such
  // lines appear.
  for (const auto& line : lines) items += line.rfind("Semantic similarity result: ", 0) == 0;
  EXPECT_EQ(items, 5u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Finished semantic similarity calculation. Found results for 6 pages."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Low relevance result: " + url_of(SITE[5]) + " (Score: " +
                          text::format_fixed(low[0]["relevance_to_centroid"].get<float>(), 4) + ")"),
            lines.end());
  I18n::reset_for_testing();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
