// generate_embedding lives apart from the generator's construction so that
// code that only builds a generator does not link the keyword model.
#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"

#include <cstdint>

namespace quenlow::seo_analyzer {

namespace {

// True when the text holds only Unicode white space (the White_Space
// property); invalid bytes count as content.
bool is_blank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == ' ' || (b >= '\t' && b <= '\r')) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    size_t len = 0;
    if (b >= 0xC2 && b <= 0xDF) cp = b & 0x1F, len = 2;
    else if (b >= 0xE0 && b <= 0xEF) cp = b & 0x0F, len = 3;
    else return false;
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    if (!space) return false;
    i += len;
  }
  return true;
}

}  // namespace

Result<std::vector<float>> EmbeddingGenerator::generate_embedding(std::string_view text) const {
  if (is_blank(text)) return Error("Input text for embedding cannot be empty.");
  if (provider_ != LOCAL_EMBEDDING_PROVIDER)
    return Error("Embedding generation failed (permanent): the " + provider_ +
                 " embedding service is not available in this build");
  auto batch = KeywordAnalyzer().generate_embedding_batch({std::string(text)});
  if (!batch) return Error("Embedding generation failed (permanent): " + batch.error().text());
  if (batch->empty()) return Error("Embedding generation failed (permanent): the model returned no vector");
  return std::move(batch->front());
}

}  // namespace quenlow::seo_analyzer
