// Page embeddings for the crawl's vector store: from the built-in model (the
// default) or from the OpenAI, Gemini or Ollama embedding services. One
// generator serves every page of a crawl; it is immutable and thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/net/http_client.h"
#include "seo_analyzer/utils/retry.h"

namespace quenlow::seo_analyzer {

enum class EmbeddingProvider { OpenAI, Gemini, Ollama, LocalModel };

// Where the embedding services are reached and how long a request and the
// retries may take. The defaults are the public services.
struct EmbeddingServiceSettings {
  std::string openai_base_url = "https://api.openai.com";
  std::string gemini_base_url = "https://generativelanguage.googleapis.com";
  // From sending a request to the end of its reply.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  retry::BackoffSettings backoff;
  retry::Hooks retry_hooks;
};

class EmbeddingGenerator {
 public:
  // Reads embedding_provider (compared after full Unicode lower-casing),
  // embedding_model and embedding_dimensions of the settings, the provider's
  // API key variable (OPENAI_API_KEY, GEMINI_API_KEY) and OLLAMA_BASE_URL.
  // Fails with "Unsupported embedding provider: <provider>" or when the HTTP
  // client cannot be built; a missing API key is only a warning.
  static Result<std::shared_ptr<EmbeddingGenerator>> create(const CrawlerConfig& config,
                                                            EmbeddingServiceSettings services = {});

  // The text's vector, unchanged from the model or service. Fails on blank
  // text ("Input text for embedding cannot be empty.") without an attempt.
  // Blocks while it retries transient failures (with exponential back-off,
  // within the settings' elapsed-time budget); a permanent failure (a
  // missing or refused key, an unknown model, ...) ends it at once.
  Result<std::vector<float>> generate_embedding(std::string_view text) const;

  // The vector length the crawl's store is made for: the configured count,
  // else the provider's default (1536, 768, 768, 384 for the built-in model).
  std::size_t dimensions() const { return dimensions_; }
  // The provider's key, lower-cased ("openai", "gemini", "ollama", "local").
  const std::string& provider() const { return provider_key_; }
  EmbeddingProvider provider_kind() const { return provider_; }
  const std::string& model() const { return model_; }
  // The configured count exactly as configured; sent to OpenAI and Gemini.
  std::optional<std::size_t> requested_dimensions() const { return requested_dimensions_; }
  const std::string& ollama_base_url() const { return ollama_base_url_; }

 private:
  using Attempt = Result<std::vector<float>>;

  // One pass of the retry loop, its failure sorted into permanent or transient.
  retry::Outcome<std::vector<float>> embedding_retry_attempt(std::string_view text) const;
  Attempt generate_local_model_embedding_attempt(std::string_view text) const;
  Attempt generate_openai_embedding_attempt(std::string_view text) const;
  Attempt generate_gemini_embedding_attempt(std::string_view text) const;
  // The service attempts never let the API key into a log line or an error.
  Attempt generate_ollama_embedding_attempt(std::string_view text) const;

  EmbeddingProvider provider_ = EmbeddingProvider::LocalModel;
  std::string provider_key_;
  std::string model_;
  std::size_t dimensions_ = 384;
  std::optional<std::size_t> requested_dimensions_;
  std::optional<std::string> api_key_;
  std::string ollama_base_url_;
  EmbeddingServiceSettings services_;
  std::optional<net::HttpClient> client_;
};

}  // namespace quenlow::seo_analyzer
