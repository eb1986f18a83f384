#include "seo_analyzer/embedding_generator.h"

#include <cstdlib>

#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

struct ProviderDefaults {
  const char* key;
  const char* model;
  std::size_t dimensions;
  const char* api_key_variable;  // nullptr: the provider needs no key
};

constexpr ProviderDefaults PROVIDERS[] = {
    {"openai", "text-embedding-3-small", 1536, "OPENAI_API_KEY"},
    {"gemini", "text-embedding-004", 768, "GEMINI_API_KEY"},
    {"ollama", "nomic-embed-text", 768, nullptr},
    {LOCAL_EMBEDDING_PROVIDER, "all-MiniLM-L6-v2", 384, nullptr},
};

}  // namespace

Result<std::shared_ptr<EmbeddingGenerator>> EmbeddingGenerator::create(const CrawlerConfig& config) {
  const std::string provider = text::to_lower(config.embedding_provider);
  const ProviderDefaults* found = nullptr;
  for (const auto& p : PROVIDERS)
    if (provider == p.key) found = &p;
  if (!found) return Error("Unsupported embedding provider: " + provider);

  if (found->api_key_variable) {
    const char* key = std::getenv(found->api_key_variable);
    if (!key || !*key)
      log::warn_text(std::string(found->api_key_variable) + " not found in environment for " + provider +
                     " provider. Embedding generation will fail.");
  }

  auto generator = std::make_shared<EmbeddingGenerator>();
  generator->provider_ = provider;
  generator->model_ = config.embedding_model.value_or(found->model);
  generator->dimensions_ = config.embedding_dimensions.value_or(found->dimensions);
  return generator;
}

}  // namespace quenlow::seo_analyzer
