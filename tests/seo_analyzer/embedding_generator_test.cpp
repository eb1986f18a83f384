#include "seo_analyzer/embedding_generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {
namespace {

struct ProviderCase {
  const char* provider;
  std::optional<std::size_t> configured;
  std::size_t dimensions;
  const char* stored;
};

TEST(EmbeddingGeneratorCreate, ProvidersAndTheirVectorSizes) {
  const ProviderCase cases[] = {
      {LOCAL_EMBEDDING_PROVIDER, std::nullopt, 384, "local"},
      {"LOCAL", std::nullopt, 384, "local"},
      {"OpenAI", std::nullopt, 1536, "openai"},
      {"gemini", std::nullopt, 768, "gemini"},
      {"ollama", std::nullopt, 768, "ollama"},
      {"openai", 256, 256, "openai"},
  };
  logging::set_sink_for_testing([](logging::Level, std::string_view) {});
  for (const auto& c : cases) {
    CrawlerConfig config;
    config.embedding_provider = c.provider;
    config.embedding_dimensions = c.configured;
    auto generator = EmbeddingGenerator::create(config);
    ASSERT_TRUE(generator) << c.provider;
    EXPECT_EQ((*generator)->dimensions(), c.dimensions) << c.provider;
    EXPECT_EQ((*generator)->provider(), c.stored);
  }
  logging::reset_for_testing();
}

TEST(EmbeddingGeneratorCreate, UnknownProviderFails) {
  CrawlerConfig config;
  config.embedding_provider = "Cohere";
  auto generator = EmbeddingGenerator::create(config);
  ASSERT_FALSE(generator);
  EXPECT_EQ(generator.error().text(), "Unsupported embedding provider: cohere");
  config.embedding_provider = " local";
  EXPECT_FALSE(EmbeddingGenerator::create(config));
}

TEST(EmbeddingGeneratorCreate, MissingKeyIsOnlyAWarning) {
  const char* saved = std::getenv("GEMINI_API_KEY");
  std::string saved_value = saved ? saved : "";
  ::unsetenv("GEMINI_API_KEY");
  std::vector<std::string> warnings;
  logging::set_sink_for_testing([&](logging::Level level, std::string_view text) {
    if (level == logging::Level::Warn) warnings.emplace_back(text);
  });
  CrawlerConfig config;
  config.embedding_provider = "Gemini";
  EXPECT_TRUE(EmbeddingGenerator::create(config));
  logging::reset_for_testing();
  if (saved) ::setenv("GEMINI_API_KEY", saved_value.c_str(), 1);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "GEMINI_API_KEY not found in environment for gemini provider. Embedding generation will fail."});
}

}  // namespace
}  // namespace quenlow::seo_analyzer
