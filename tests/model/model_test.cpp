#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model_support.h"
#include "seo_analyzer/keyword_analyzer/model.h"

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

TEST(SentenceEmbeddingModelTest, BatchingDoesNotChangeResults) {
  auto model = cpu_model();
  ASSERT_TRUE(model);
  const std::vector<std::string> texts = {"short", "a somewhat longer sentence about cooking pasta", "",
                                          "Another one, with punctuation!"};
  auto batched = model->encode(texts);
  ASSERT_TRUE(batched.ok());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto single = model->encode({texts[i]});
    ASSERT_TRUE(single.ok());
    for (std::size_t k = 0; k < 384; ++k) EXPECT_NEAR((*batched)[i][k], (*single)[0][k], 1e-5) << i;
  }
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

TEST(SentenceEmbeddingModelTest, UsesOpenBlas) {
  // Not a requirement of the code, but of the machine: the reference BLAS
  // is two orders of magnitude slower.
  EXPECT_NE(blas_description().find("OpenBLAS"), std::string::npos) << blas_description();
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
