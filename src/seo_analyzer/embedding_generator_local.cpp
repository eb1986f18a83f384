// The built-in model's attempt: one embedding request to the keyword worker.
#include "seo_analyzer/embedding_generator.h"

#include "seo_analyzer/keyword_analyzer/analyzer.h"

namespace quenlow::seo_analyzer {

Result<std::vector<float>> EmbeddingGenerator::generate_local_model_embedding_attempt(std::string_view text) const {
  auto batch = KeywordAnalyzer().generate_embedding_batch({std::string(text)});
  if (!batch) return batch.take_error();
  // One vector per text; a reply without one gives an empty vector.
  if (batch->empty()) return std::vector<float>{};
  return std::move(batch->back());
}

}  // namespace quenlow::seo_analyzer
