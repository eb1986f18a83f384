// generate_embedding lives apart from the generator's construction so that
// code that only builds a generator does not link the keyword model.
#include "seo_analyzer/embedding_generator.h"

#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

Result<std::vector<float>> EmbeddingGenerator::generate_embedding(std::string_view text) const {
  if (text::trim(text).empty()) return Error("Input text for embedding cannot be empty.");
  if (provider_ != LOCAL_EMBEDDING_PROVIDER)
    return Error("Embedding generation failed (permanent): the " + provider_ +
                 " embedding service is not available in this build");
  auto batch = KeywordAnalyzer().generate_embedding_batch({std::string(text)});
  if (!batch) return Error("Embedding generation failed (permanent): " + batch.error().text());
  if (batch->empty()) return Error("Embedding generation failed (permanent): the model returned no vector");
  return std::move(batch->front());
}

}  // namespace quenlow::seo_analyzer
