// Shared set-up of the model tests: the built-in model, built once.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "seo_analyzer/keyword_analyzer/model.h"

namespace quenlow::seo_analyzer::keyword_analyzer::testing {

// On failure this records a non-fatal test failure and returns nullptr, so callers must
// ASSERT_TRUE the result.
inline std::shared_ptr<const SentenceEmbeddingModel> cpu_model() {
  auto model = shared_sentence_model(Device{Device::Kind::Cpu, 0});
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().text());
  return model.ok() ? model.value() : nullptr;
}

// Sums in double and stops at the shorter vector. For unit-length embeddings this equals cosine
// similarity.
inline float dot(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s += static_cast<double>(a[i]) * b[i];
  return static_cast<float>(s);
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer::testing
