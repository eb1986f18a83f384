/*
 * Tests EmbeddingGenerator::create: how the configured provider name is read, which default model
 * and vector size each provider gets, and which failures create reports before any request. Each
 * case builds a CrawlerConfig, calls create and reads the result back through the generator's
 * getters. Log output goes to a sink that drops it, and reset_for_testing restores normal logging
 * afterwards.
 */
#include "seo_analyzer/embedding_generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "seo_analyzer/log.h"
#include "support/scoped_env.h"

namespace quenlow::seo_analyzer {
namespace {

// One provider spelling, with the stored name, default model and vector size expected for it, with
// or without a configured size.
struct ProviderCase {
  const char* provider;
  // When set, replaces the provider's default vector size and is reported back unchanged by
  // requested_dimensions.
  std::optional<std::size_t> configured;
  std::size_t dimensions;
  const char* stored;
  const char* model;
};

TEST(EmbeddingGeneratorCreate, ProvidersAndTheirVectorSizes) {
  // Names are matched in any case and stored in lower case. A configured size overrides the
  // default for the local provider as well as the remote ones.
  const ProviderCase cases[] = {
      {LOCAL_EMBEDDING_PROVIDER, std::nullopt, 384, "local", "all-MiniLM-L6-v2"},
      {"LOCAL", std::nullopt, 384, "local", "all-MiniLM-L6-v2"},
      {"OpenAI", std::nullopt, 1536, "openai", "text-embedding-3-small"},
      {"GEMINI", std::nullopt, 768, "gemini", "text-embedding-004"},
      {"ollama", std::nullopt, 768, "ollama", "nomic-embed-text"},
      {"openai", 256, 256, "openai", "text-embedding-3-small"},
      {LOCAL_EMBEDDING_PROVIDER, 256, 256, "local", "all-MiniLM-L6-v2"},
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
    EXPECT_EQ((*generator)->model(), c.model);
    EXPECT_EQ((*generator)->requested_dimensions(), c.configured) << c.provider;
  }
  logging::reset_for_testing();
}

TEST(EmbeddingGeneratorCreate, UnknownProviderFails) {
  CrawlerConfig config;
  config.embedding_provider = "Cohere";
  auto generator = EmbeddingGenerator::create(config);
  ASSERT_FALSE(generator);
  // The error shows the name lower-cased.
  EXPECT_EQ(generator.error().text(), "Unsupported embedding provider: cohere");
  // Names are not trimmed. A leading or trailing space, or an empty name, is refused, with the
  // text kept as given.
  const struct {
    const char* provider;
    const char* error;
  } refused[] = {
      {" local", "Unsupported embedding provider:  local"},
      {"openai ", "Unsupported embedding provider: openai "},
      {"", "Unsupported embedding provider: "},
  };
  for (const auto& r : refused) {
    config.embedding_provider = r.provider;
    auto refused_generator = EmbeddingGenerator::create(config);
    ASSERT_FALSE(refused_generator) << r.provider;
    EXPECT_EQ(refused_generator.error().text(), r.error);
  }
}

// OLLAMA_BASE_URL is read even when another provider is chosen. Once the variable is removed,
// create falls back to the local default address.
TEST(EmbeddingGeneratorCreate, OllamaAddressIsReadForEveryProvider) {
  quenlow::testing::ScopedEnv ollama_url("OLLAMA_BASE_URL", "http://ollama.internal:8080/");
  logging::set_sink_for_testing([](logging::Level, std::string_view) {});
  CrawlerConfig config;
  config.embedding_provider = "openai";
  // A configured model replaces the provider's default.
  config.embedding_model = "custom-model";
  auto generator = EmbeddingGenerator::create(config);
  ASSERT_TRUE(generator);
  EXPECT_EQ((*generator)->ollama_base_url(), "http://ollama.internal:8080/");
  EXPECT_EQ((*generator)->model(), "custom-model");
  ::unsetenv("OLLAMA_BASE_URL");
  EXPECT_EQ((*EmbeddingGenerator::create(config))->ollama_base_url(), "http://localhost:11434");
  logging::reset_for_testing();
}

TEST(EmbeddingGeneratorCreate, MissingKeyIsOnlyAWarning) {
  // Runs with GEMINI_API_KEY removed. create still succeeds and only logs one warning at Warn
  // level.
  quenlow::testing::ScopedEnv gemini_key("GEMINI_API_KEY", std::nullopt);
  std::vector<std::string> warnings;
  logging::set_sink_for_testing([&](logging::Level level, std::string_view text) {
    if (level == logging::Level::Warn) warnings.emplace_back(text);
  });
  CrawlerConfig config;
  config.embedding_provider = "Gemini";
  EXPECT_TRUE(EmbeddingGenerator::create(config));
  logging::reset_for_testing();
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "GEMINI_API_KEY not found in environment for gemini provider. Embedding generation will fail."});
}

}  // namespace
}  // namespace quenlow::seo_analyzer
