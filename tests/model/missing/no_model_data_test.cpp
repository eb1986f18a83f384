// A program that links quenlow_core without the model data learns so when it
// tries to build the model.
#include <gtest/gtest.h>

#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/model_resources.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

TEST(ModelWithoutDataTest, BuildFailsWithAClearError) {
  auto files = builtin_model_files();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().text(), "built-in model files are not linked into this program");
  auto model = shared_sentence_model(Device{Device::Kind::Cpu, 0});
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().text(), "built-in model files are not linked into this program");
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
