/*
 * Builds the embedding generator from the settings and runs one text through a retry loop. create
 * looks the provider up in a table of defaults, reads the API key variable, picks the model and
 * vector length, builds the HTTP client and reads OLLAMA_BASE_URL. generate_embedding runs
 * embedding_retry_attempt under exponential back-off. Each attempt dispatches on the provider and
 * sorts a failure into permanent or transient by searching the lower-cased error text for the
 * phrases in a table.
 */
#include "seo_analyzer/embedding_generator.h"

#include <variant>

#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/environment.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// One row per provider: the key matched against the lower-cased setting, the default model and
// vector length, and the environment variable holding its key.
struct ProviderDefaults {
  EmbeddingProvider provider;
  const char* key;
  const char* model;
  std::size_t dimensions;
  const char* api_key_variable;  // nullptr: the provider needs no key
};

constexpr ProviderDefaults PROVIDERS[] = {
    {EmbeddingProvider::OpenAI, "openai", "text-embedding-3-small", 1536, "OPENAI_API_KEY"},
    {EmbeddingProvider::Gemini, "gemini", "text-embedding-004", 768, "GEMINI_API_KEY"},
    {EmbeddingProvider::Ollama, "ollama", "nomic-embed-text", 768, nullptr},
    {EmbeddingProvider::LocalModel, LOCAL_EMBEDDING_PROVIDER, "all-MiniLM-L6-v2", 384, nullptr},
};

constexpr const char* DEFAULT_OLLAMA_BASE_URL = "http://localhost:11434";

// Phrases of an error text (lower-cased) that make a failure permanent:
// trying again cannot help.
struct PermanentPhrase {
  const char* phrase;
  bool services_only;  // counts for OpenAI and Gemini only
};

// The "status 4xx" and key, quota and model phrases make a failure permanent only for OpenAI and
// Gemini. The same text from Ollama or the built-in model stays transient and is retried; the last
// two rows count for every provider.
constexpr PermanentPhrase PERMANENT_PHRASES[] = {
    {"status 400", true},
    {"status 401", true},
    {"status 403", true},
    {"status 404", true},
    {"invalid api key", true},
    {"api key not valid", true},
    {"model not found", true},
    {"insufficient quota", true},
    {"billing issue", true},
    {"api key not configured", false},
    {"keyword analyzer not initialized", false},
};

}  // namespace

Result<std::shared_ptr<EmbeddingGenerator>> EmbeddingGenerator::create(const CrawlerConfig& config,
                                                                       EmbeddingServiceSettings services) {
  // 1. The provider, compared after lower-casing, untrimmed.
  const std::string key = text::to_lower(config.embedding_provider);
  const ProviderDefaults* found = nullptr;
  // The loop does not stop at the first match; the keys are distinct, so at most one row matches.
  for (const auto& p : PROVIDERS)
    if (key == p.key) found = &p;
  if (!found) return Error("Unsupported embedding provider: " + key);

  auto generator = std::make_shared<EmbeddingGenerator>();
  generator->provider_ = found->provider;
  generator->provider_key_ = key;

  // 2. The API key of the services that need one. An empty value cannot
  // work either and counts as missing.
  if (found->api_key_variable) {
    auto api_key = platform::env_text(found->api_key_variable);
    // A missing or empty variable leaves api_key_ absent. The OpenAI and Gemini attempts then fail
    // with "... API key not configured", which is permanent for every provider, so nothing is
    // retried.
    if (api_key && !api_key->empty()) {
      generator->api_key_ = std::move(api_key);
    } else {
      log::warn_text(std::string(found->api_key_variable) + " not found in environment for " + key +
                     " provider. Embedding generation will fail.");
    }
  }

  // 3-4. Model and vector length.
  generator->model_ = config.embedding_model.value_or(found->model);
  // dimensions_ falls back to the table's length, while requested_dimensions_ keeps the raw
  // setting so only an explicit count is sent to a service.
  generator->dimensions_ = config.embedding_dimensions.value_or(found->dimensions);
  generator->requested_dimensions_ = config.embedding_dimensions;

  // 5. The HTTP client of the services.
  net::HttpClientOptions options;
  // Of the service settings, only the request timeout shapes the client.
  options.request_timeout = services.request_timeout;
  auto client = net::HttpClient::create(options);
  if (!client) return client.take_error();
  // The client is set here for every provider; the service attempts dereference client_ without a
  // check.
  generator->client_.emplace(std::move(client).value());
  generator->services_ = std::move(services);

  // 6. The local embedding service's address, read for every provider.
  generator->ollama_base_url_ = platform::env_text("OLLAMA_BASE_URL").value_or(DEFAULT_OLLAMA_BASE_URL);
  return generator;
}

Result<std::vector<float>> EmbeddingGenerator::generate_embedding(std::string_view text) const {
  // Whitespace-only text also counts as blank and fails before any attempt or back-off.
  if (text::trim(text).empty()) return Error("Input text for embedding cannot be empty.");

  // A fresh back-off per call gives each text its own retry budget.
  retry::ExponentialBackoff backoff(services_.backoff, services_.retry_hooks);
  auto outcome = retry::run<std::vector<float>>(backoff, [&] { return embedding_retry_attempt(text); });
  // Alternative 0 of the outcome is the vector; alternative 1 is the last failure with its
  // permanent flag.
  if (outcome.index() == 0) return std::get<0>(std::move(outcome));
  const auto& failure = std::get<1>(outcome);
  if (failure.permanent) return Error("Embedding generation failed (permanent): " + failure.error.text());
  return Error("Embedding generation failed after multiple retries (transient): " + failure.error.text());
}

retry::Outcome<std::vector<float>> EmbeddingGenerator::embedding_retry_attempt(std::string_view text) const {
  Attempt attempt = [&] {
    switch (provider_) {
      case EmbeddingProvider::OpenAI: return generate_openai_embedding_attempt(text);
      case EmbeddingProvider::Gemini: return generate_gemini_embedding_attempt(text);
      case EmbeddingProvider::Ollama: return generate_ollama_embedding_attempt(text);
      // Breaks out to the local attempt below the switch, which also serves any value outside the
      // enum.
      case EmbeddingProvider::LocalModel: break;
    }
    return generate_local_model_embedding_attempt(text);
  }();
  if (attempt) return std::move(attempt).value();

  // The error's text decides; the reply's status is not consulted.
  Error error = attempt.error();
  const std::string lower = text::to_lower(error.text());
  const bool service = provider_ == EmbeddingProvider::OpenAI || provider_ == EmbeddingProvider::Gemini;
  bool permanent = false;
  // Any one matching phrase is enough; the loop keeps going but cannot clear the flag.
  for (const auto& p : PERMANENT_PHRASES)
    if ((service || !p.services_only) && lower.find(p.phrase) != std::string::npos) permanent = true;

  if (permanent) {
    log::error_text("Permanent error during embedding generation: " + error.text());
  } else {
    log::warn_text("Transient error during embedding generation, will retry: " + error.text());
  }
  return retry::AttemptFailure{std::move(error), permanent};
}

}  // namespace quenlow::seo_analyzer
