/*
 * Finds the seven model files by name in the table the build embeds, and pairs them with a device
 * to make the configuration the model is built from. Each resource is a view of static bytes, so
 * nothing is copied or freed.
 */
#include "seo_analyzer/keyword_analyzer/model_resources.h"

#include <span>

#include "seo_analyzer/resources.h"

// The table generated for quenlow_model_data. Weak, so that programs which do
// not link the model data still link, and learn at run time that it is absent.
namespace quenlow::seo_analyzer::resources {
std::span<const EmbeddedFile> builtin_model_files() __attribute__((weak));
}  // namespace quenlow::seo_analyzer::resources

namespace quenlow::seo_analyzer::keyword_analyzer {

std::string Device::debug() const {
  if (kind == Kind::Cpu) return "Cpu";
  return "Cuda(" + std::to_string(index) + ")";
}

Result<ModelFiles> builtin_model_files() {
  // A weak declaration with no linked definition resolves to a null address. Testing the address
  // before the call is how a program without the model data is detected.
  auto* table_fn = &resources::builtin_model_files;
  if (table_fn == nullptr) return Error("built-in model files are not linked into this program");
  const auto table = table_fn();
  auto find = [&](std::string_view name, EmbeddedResource& out) {
    for (const auto& f : table) {
      if (name == f.name) {
        // The view spans the entry's bytes from begin up to end, without a copy.
        out.data = std::string_view(f.begin, static_cast<std::size_t>(f.end - f.begin));
        return true;
      }
    }
    return false;
  };
  ModelFiles files;
  const std::pair<std::string_view, EmbeddedResource*> wanted[] = {
      {"modules.json", &files.modules},
      {"config.json", &files.transformer_config},
      {"model.safetensors", &files.weights},
      {"1_Pooling/config.json", &files.pooling_config},
      {"sentence_bert_config.json", &files.sentence_config},
      {"tokenizer.json", &files.tokenizer_config},
      {"vocab.txt", &files.vocab},
  };
  for (const auto& [name, slot] : wanted) {
    if (!find(name, *slot)) return Error("built-in model file " + std::string(name) + " is missing from this program");
  }
  return files;
}

Result<SentenceEmbeddingsConfig> build_sentence_embeddings_config(Device device) {
  auto files = builtin_model_files();
  if (!files) return files.take_error();
  return SentenceEmbeddingsConfig{std::move(files.value()), device};
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
