#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "model_support.h"
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/model_resources.h"
#include "seo_analyzer/keyword_analyzer/safetensors.h"
#include "seo_analyzer/utils/platform/memory_pages.h"
#include "support/mapped_pages.h"
#include "support/run_binary.h"
#include "support/scoped_env.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

using testing::cpu_model;
using testing::dot;

TEST(SentenceEmbeddingModelTest, ReproducesReferenceSimilarities) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  auto v = model->encode({"The weather is lovely today.", "It's so sunny outside!", "He drove to the stadium."});
  ASSERT_TRUE(v.ok()) << v.error().text();
  ASSERT_EQ(v->size(), 3u);
  for (const auto& e : v.value()) {
    ASSERT_EQ(e.size(), 384u);
    EXPECT_NEAR(dot(e, e), 1.0f, 1e-5);
  }
  EXPECT_NEAR(dot((*v)[0], (*v)[1]), 0.6660, 0.001);
  EXPECT_NEAR(dot((*v)[0], (*v)[2]), 0.1046, 0.001);
  EXPECT_NEAR(dot((*v)[1], (*v)[2]), 0.1411, 0.001);
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A text's embedding is a function of the text alone, bit for bit: encoded
// alone, among a few other texts, or among enough texts to need several
// forward passes, it comes out the same. (Small batches once took another
// matrix-product path and rounded differently, so the same page's keyword
// scores changed in the 7th digit with what else was in the batch.)
TEST(SentenceEmbeddingModelTest, EmbeddingDependsOnTheTextAlone) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  std::string long_text;  // long enough for the matrix-product attention
  for (int i = 0; i < 12; ++i) long_text += "The json module encodes and decodes documents. ";
  const std::vector<std::string> probes = {"json", "python json", "", long_text};

  std::vector<std::string> many;  // several forward passes' worth of tokens
  for (int i = 0; i < 400; ++i) many.push_back("candidate phrase " + std::to_string(i));
  const std::vector<std::vector<std::string>> companions = {
      {}, {"x"}, {"a somewhat longer sentence about cooking pasta", long_text + " and more"}, many};

  for (const auto& probe : probes) {
    auto alone = model->encode({probe});
    ASSERT_TRUE(alone.ok());
    for (std::size_t c = 0; c < companions.size(); ++c) {
      for (const bool probe_first : {true, false}) {
        std::vector<std::string> batch = companions[c];
        batch.insert(probe_first ? batch.begin() : batch.end(), probe);
        auto together = model->encode(batch);
        ASSERT_TRUE(together.ok());
        const auto& mine = (*together)[probe_first ? 0 : batch.size() - 1];
        EXPECT_TRUE(same_bits(mine, (*alone)[0])) << "'" << probe.substr(0, 20) << "' with companions " << c;
      }
    }
  }
  // And the reference figures still hold for texts that share a batch.
  auto v = model->encode({"The weather is lovely today.", "It's so sunny outside!"});
  ASSERT_TRUE(v.ok());
  EXPECT_NEAR(dot((*v)[0], (*v)[1]), 0.6660, 0.001);
}

// The word-piece table's rows are copied out of the model file when a text
// first uses them, by whichever model thread needs them first; the table's
// own pages are not kept mapped. Texts of words no other test uses (the
// vocabulary's whole words from entry 20 000 on), first encoded by eight
// threads at once, come out bit for bit as they do one at a time later.
TEST(SentenceEmbeddingModelTest, WordRowsFirstUsedByManyThreadsAtOnce) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  auto files = builtin_model_files();
  ASSERT_TRUE(files.ok());
  std::vector<std::string> words;
  std::istringstream vocab{std::string(files->vocab.data)};
  int entry = 0;
  for (std::string line; std::getline(vocab, line); ++entry) {
    if (entry >= 20000 && line.size() > 3 && line.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
      words.push_back(line);
  }
  ASSERT_GT(words.size(), 2000u);

  constexpr std::size_t THREADS = 8, TEXTS = 6, WORDS = 30;
  std::vector<std::vector<std::string>> texts(THREADS);
  for (std::size_t t = 0; t < THREADS; ++t) {
    for (std::size_t i = 0; i < TEXTS; ++i) {
      std::string text;
      for (std::size_t w = 0; w < WORDS; ++w) text += words[((i * WORDS + w) * THREADS + t) % words.size()] + " ";
      texts[t].push_back(text);
    }
  }
  std::vector<std::vector<std::vector<float>>> together(THREADS);
  std::atomic<std::size_t> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < THREADS) std::this_thread::yield();
      auto v = model->encode(texts[t]);
      if (v.ok()) together[t] = std::move(v.value());
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < THREADS; ++t) {
    ASSERT_EQ(together[t].size(), TEXTS) << "thread " << t;
    for (std::size_t i = 0; i < TEXTS; ++i) {
      auto alone = model->encode({texts[t][i]});
      ASSERT_TRUE(alone.ok());
      EXPECT_TRUE(same_bits((*alone)[0], together[t][i])) << "thread " << t << ", text " << i;
    }
  }

  auto weights = read_safetensors(files->weights.data, {});
  ASSERT_TRUE(weights.ok()) << weights.error().text();
  const std::string_view table = weights->at("embeddings.word_embeddings.weight").bytes;
  const auto mapped = quenlow::testing::mapped_pages(table.data(), table.size());
  if (!mapped) GTEST_SKIP() << "/proc/self/pagemap cannot be read";
  // Read in place, the rows of these texts alone would map over 900 of
  // the table's 11 500 pages (the kernel maps 16 pages around each one
  // read); a block of 16 may be left from the last copy.
  EXPECT_LE(*mapped, 16u) << "of " << table.size() / 4096 << " pages";
}

TEST(SentenceEmbeddingModelTest, CountsItsWork) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  const EncoderStats before = model->stats();
  ASSERT_TRUE(model->encode({"bread", "fresh bread"}).ok());
  const EncoderStats after = model->stats();
  EXPECT_EQ(after.texts - before.texts, 2u);
  EXPECT_EQ(after.tokens - before.tokens, 3u + 4u);  // [CLS] bread [SEP], [CLS] fresh bread [SEP]
  EXPECT_EQ(after.passes - before.passes, 1u);
  EXPECT_GE(after.rows - before.rows, after.tokens - before.tokens);
  EXPECT_GE(after.cpu_seconds, before.cpu_seconds);
}

TEST(SentenceEmbeddingModelTest, LongTextIsTruncatedNotRejected) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "lorem ipsum dolor ";
  auto v = model->encode({long_text, long_text + " tail that is cut off"});
  ASSERT_TRUE(v.ok());
  EXPECT_NEAR(dot((*v)[0], (*v)[1]), 1.0f, 1e-5);
}

TEST(SentenceEmbeddingModelTest, GpuWithoutCudaIsAClearError) {
  if (cuda_available()) GTEST_SKIP() << "a CUDA device is present";
  auto model = shared_sentence_model(Device{Device::Kind::Cuda, 0});
  ASSERT_FALSE(model.ok());
  EXPECT_NE(model.error().text().find("CUDA device 0 is not available"), std::string::npos) << model.error().text();
}

// Whether the process has the tensor library mapped.
bool tensor_library_mapped() {
  const auto files = platform::mapped_files();
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& path) { return path.find("libtorch_cpu") != std::string::npos; });
}

TEST(SentenceEmbeddingModelTest, TheTensorLibraryLoadsWithTheFirstModel) {
  if (tensor_library_mapped()) GTEST_SKIP() << "another test of this process built a model";
  // Asking for a thread count does not load it either; the count still
  // holds for this thread's first encoding.
  set_inference_threads(1);
  EXPECT_FALSE(tensor_library_mapped());
  auto model = cpu_model();
  ASSERT_TRUE(model);
  EXPECT_TRUE(tensor_library_mapped());
  auto v = model->encode({"a first text"});
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v->size(), 1u);
}

// The kernels follow what the CPU can do, or QUENLOW_KERNELS. A setting
// that cannot be honoured fails the model's build with the reason, before
// any text is encoded.
TEST(SentenceEmbeddingModelTest, KernelsFollowTheCpuOrTheSetting) {
  auto config = build_sentence_embeddings_config(Device{Device::Kind::Cpu, 0});
  ASSERT_TRUE(config.ok()) << config.error().text();
  const std::string widest = kernels::cpu_supports(kernels::Family::Avx512) ? "avx512"
                             : kernels::cpu_supports(kernels::Family::Avx2) ? "avx2"
                                                                             : "generic";
  {
    quenlow::testing::ScopedEnv unset("QUENLOW_KERNELS", std::nullopt);
    EXPECT_EQ(kernels_description(), widest + " (chosen for this CPU)");
    auto model = SentenceEmbeddingModel::build(config.value());
    ASSERT_TRUE(model.ok()) << model.error().text();
  }
  {
    quenlow::testing::ScopedEnv generic("QUENLOW_KERNELS", "generic");
    EXPECT_EQ(kernels_description(), "generic (set by QUENLOW_KERNELS)");
    auto model = SentenceEmbeddingModel::build(config.value());
    ASSERT_TRUE(model.ok()) << model.error().text();
  }
  {
    quenlow::testing::ScopedEnv bogus("QUENLOW_KERNELS", "sandybridge");
    auto model = SentenceEmbeddingModel::build(config.value());
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().text(),
              "QUENLOW_KERNELS=sandybridge cannot be used: it names no kernel family (generic, avx2 or avx512)");
  }
}

// What other machines compute: under every kernel family (each forced in a
// child process of this test program, as far as this CPU can run it), the
// reference figures, the keyword lists and a text's independence of its
// batch hold as they do under the family this CPU picks.
class KernelFamilyTest : public ::testing::TestWithParam<kernels::Family> {};

TEST_P(KernelFamilyTest, ModelTestsHold) {
  const kernels::Family family = GetParam();
  if (!kernels::cpu_supports(family)) GTEST_SKIP() << "this CPU cannot run the " << kernels::family_name(family) << " kernels";
  if (const char* forced = std::getenv("QUENLOW_KERNELS"); forced != nullptr && *forced != '\0') {
    GTEST_SKIP() << "already a child run (QUENLOW_KERNELS=" << forced << ")";
  }
  if (family == kernels::choose_family(nullptr).family) GTEST_SKIP() << "the family every other test here runs";
  quenlow::testing::RunOptions options;
  options.env["QUENLOW_KERNELS"] = kernels::family_name(family);
  options.timeout_seconds = 1140;  // inside ctest's limit for this test (1200 s), so a slow child still reports
  const std::vector<std::string> tests = {
      "SentenceEmbeddingModelTest.ReproducesReferenceSimilarities",
      "SentenceEmbeddingModelTest.EmbeddingDependsOnTheTextAlone",
      "SentenceEmbeddingModelTest.WordRowsFirstUsedByManyThreadsAtOnce",
      "KeywordExtractorTest.FindsTopicalKeywordsOfARealPage",
      "KeywordExtractorTest.CacheAndBatchGiveTheSameAnswer",
      "SemanticPassWithModel.ParaphrasesNameEachOtherAndTheOffTopicPageIsLowRelevance",
      "ContentAnalyzerModelTest.FindingsKeywordsAndEmbeddingOfOnePageInEveryFormat",
  };
  std::string filter = "--gtest_filter=";
  for (const auto& test : tests) filter += test + ":";
  const auto run = quenlow::testing::run_program("/proc/self/exe", {filter}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const auto& test : tests) EXPECT_NE(run.out.find("[       OK ] " + test + " ("), std::string::npos) << test;
}

INSTANTIATE_TEST_SUITE_P(Families, KernelFamilyTest,
                         ::testing::Values(kernels::Family::Generic, kernels::Family::Avx2, kernels::Family::Avx512),
                         [](const auto& info) { return std::string(kernels::family_name(info.param)); });

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
