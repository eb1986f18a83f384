/*
 * Checks what CrawlerState::create builds from a CrawlerConfig and an optional report descriptor:
 * settings taken from parsed options or left at their defaults, an embedding generator and vector
 * store of matching size, the registered templates, the output sink, and shared handles that
 * outlive the state. The fixture gives each test a fresh TMPDIR, because the vector store makes
 * its temporary folder there. It also sends log lines into a vector. TearDown restores both, so
 * later tests see the process unchanged. The death test points TMPDIR at a missing path to make
 * that folder fail.
 */
#include "seo_analyzer/crawler/crawler_state/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer {
namespace {

// Points TMPDIR at a fresh folder for the test and restores it afterwards.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable string and
    // is read back afterwards as the real folder name.
    std::string pattern = std::filesystem::temp_directory_path() / "state-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    // An unset TMPDIR is remembered as nullopt, so TearDown can unset it again instead of leaving
    // the test folder behind as the value.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) { lines_.emplace_back(text); });
  }
  void TearDown() override {
    // Logging is reset first because the sink captures this fixture and must not outlive it.
    logging::reset_for_testing();
    if (saved_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::filesystem::remove_all(tmp_);
  }

  // With no descriptor the state writes its report to memory, as the settings test checks through
  // OutputFile::Kind::Memory.
  static CrawlerState make(const CrawlerConfig& config = {}, std::optional<int> fd = std::nullopt) {
    return CrawlerState::create(config, fd);
  }

  std::filesystem::path tmp_;
  std::optional<std::string> saved_tmpdir_;
  std::vector<std::string> lines_;
};

TEST_F(StateTest, SettingsComeFromTheOptionsAndTheDefaults) {
  // Every option that reaches the settings, away from its default, and some
  // that must not (no option reaches the text extraction or embedding settings).
  const ParseOutcome parsed = parse_args(
      {"quenlow", "--rate-limit", "1500", "--concurrent-requests", "4", "--output-type", "jsonl", "--max-pages", "25",
       "--disable-external-links", "--semantic-similarity-threshold", "0.8", "--semantic-relevance-threshold", "0.3",
       "--use-anthropic-analyzer", "--use-openai-analyzer", "--semantic-report-path", "semantic.json", "--spa",
       "--user-agent", "probe/1", "--locale", "es", "--device", "cpu", "--is-sitemap"});
  ASSERT_TRUE(parsed.args) << parsed.err;
  // The parsed arguments pass through CrawlerConfig::from_args, so this checks that whole path and
  // not only create.
  CrawlerState state = make(CrawlerConfig::from_args(*parsed.args));
  // A rate limit of 1500 becomes a delay of 1500 ms, and the rate_limit of 0 at the end of the
  // test gives 0 ms.
  EXPECT_EQ(state.delay, std::chrono::milliseconds(1500));
  EXPECT_EQ(state.max_pages, 25u);
  EXPECT_EQ(state.concurrent_requests, 4u);
  EXPECT_EQ(state.output_type, OutputType::Jsonl);

  const CrawlerConfig& c = *state.config;
  // No option was given for these, so each must still hold its default even though many other
  // options changed.
  EXPECT_EQ(c.text_char_limit, 8000u);
  EXPECT_EQ(c.embedding_dimensions, std::nullopt);
  EXPECT_EQ(c.embedding_provider, LOCAL_EMBEDDING_PROVIDER);
  EXPECT_EQ(c.embedding_model, std::nullopt);
  EXPECT_EQ(c.include_selectors, std::nullopt);
  EXPECT_EQ(c.exclude_selectors,
            (std::vector<std::string>{"nav", "footer", "aside", "script", "style", ".ads", "#comments"}));
  EXPECT_EQ(c.semantic_report_path, "semantic.json");
  EXPECT_FLOAT_EQ(c.semantic_similarity_threshold, 0.8f);
  EXPECT_FLOAT_EQ(c.semantic_relevance_threshold, 0.3f);
  EXPECT_TRUE(c.disable_external_links);
  EXPECT_TRUE(c.reviews.enabled(ReviewProvider::Anthropic));
  EXPECT_FALSE(c.reviews.enabled(ReviewProvider::DeepSeek));
  EXPECT_TRUE(c.reviews.enabled(ReviewProvider::OpenAI));
  EXPECT_FALSE(c.reviews.enabled(ReviewProvider::Gemini));
  EXPECT_TRUE(c.spa);
  EXPECT_EQ(c.user_agent, "probe/1");

  // The default local provider yields 384 dimensions, and the store is built with the same
  // dimension so its embeddings fit.
  EXPECT_EQ(state.embedding_generator->dimensions(), 384u);
  EXPECT_EQ(state.vector_store->read([](const VectorStore& s) { return s.dimension(); }), 384u);
  EXPECT_EQ(state.active_tasks->load(), 0u);
  EXPECT_TRUE(state.url_stack->read([](const auto& s) { return s.empty(); }));
  // These lower bounds show the set and the page list are reserved up front rather than grown from
  // empty.
  EXPECT_GE(state.visited_urls->read([](const auto& s) { return s.bucket_count(); }), 10000u);
  EXPECT_GE(state.pages->read([](const auto& p) { return p.capacity(); }), 1000u);
  EXPECT_EQ(state.base_domain->copy(), std::nullopt);
  EXPECT_EQ(state.html_output_dir->copy(), std::nullopt);
  EXPECT_EQ(state.json_output_dir->copy(), std::nullopt);
  EXPECT_EQ(state.output->read([](const OutputFile& o) { return o.kind(); }), OutputFile::Kind::Memory);

  CrawlerConfig no_delay;
  no_delay.rate_limit = 0;
  EXPECT_EQ(make(no_delay).delay, std::chrono::milliseconds(0));
}

TEST_F(StateTest, TheBuiltInTemplatesAreRegistered) {
  CrawlerState state = make();
  // An ASSERT inside the lambda returns only from the lambda, which is allowed because the lambda
  // returns void.
  state.templates->read([](const std::optional<html::TemplateEngine>& t) {
    ASSERT_TRUE(t.has_value());
    for (auto name : BUILTIN_TEMPLATE_NAMES) {
      // Each built-in name must exist both as a packaged resource and as a template registered in
      // the engine.
      EXPECT_TRUE(resources::find("templates/" + std::string(name))) << name;
      EXPECT_TRUE(t->contains(name)) << name;
    }
  });
}

TEST_F(StateTest, TheStoreFolderIsGoneButTheStoreWorks) {
  CrawlerState state = make();
  // The store's folder under TMPDIR is already gone once create returns, yet the store below still
  // adds and searches.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_)) << "the vector store left files behind";
  // a and b are orthogonal unit vectors of the store's 384 dimensions, so the single nearest
  // neighbour of b is "b" itself.
  std::vector<float> a(384, 0.0f), b(384, 0.0f);
  a[0] = 1.0f;
  b[1] = 1.0f;
  ASSERT_TRUE(state.vector_store->write([&](VectorStore& s) { return s.add_embeddings({"a", "b"}, {a, b}); }));
  auto found = state.vector_store->read([&](const VectorStore& s) { return s.find_nearest_neighbors(b, 1, nullptr); });
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)[0].first, "b");
}

TEST_F(StateTest, ReportFileIsADuplicateHandle) {
  const std::string path = (tmp_ / "report.jsonl").string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  CrawlerState state = make({}, fd);
  ::close(fd);
  ASSERT_TRUE(state.output->write([](OutputFile& o) { return o.write_all("{\"url\":1}\n"); }));
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "{\"url\":1}\n");
}

TEST_F(StateTest, HandlesOutliveTheState) {
  std::shared_ptr<Guarded<VectorStore>> store;
  std::shared_ptr<std::atomic<std::size_t>> tasks;
  {
    CrawlerState state = make();
    store = state.vector_store;
    tasks = state.active_tasks;
  }
  tasks->fetch_add(1);
  EXPECT_TRUE(store->read([](const VectorStore& s) { return *s.is_empty(); }));
}

using StateDeathTest = StateTest;

TEST_F(StateDeathTest, NoTemporaryFolderStopsTheProgram) {
  // The threadsafe style runs the statement in a re-executed child, so the setenv below never
  // changes the parent's TMPDIR.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A nested path under the test folder that nobody created, so making the store's folder inside
  // it fails.
  const std::string missing = (tmp_ / "does" / "not" / "exist").string();
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", missing.c_str(), 1);
        make();
      },
      ::testing::ExitedWithCode(1), "Failed to create temp dir for vector store: Os \\{ code: 2");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
