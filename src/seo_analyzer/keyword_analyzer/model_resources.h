// The sentence-embedding model carried inside the program: seven files
// embedded at link time (see cmake/parts/model.cmake), read from memory and
// never written anywhere.
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// One model file: read-only bytes with static lifetime, never owned.
struct EmbeddedResource {
  std::string_view data;
};

struct ModelFiles {
  EmbeddedResource modules;             // modules.json
  EmbeddedResource transformer_config;  // config.json
  EmbeddedResource weights;             // model.safetensors
  EmbeddedResource pooling_config;      // 1_Pooling/config.json
  EmbeddedResource sentence_config;     // sentence_bert_config.json
  EmbeddedResource tokenizer_config;    // tokenizer.json
  EmbeddedResource vocab;               // vocab.txt
};

// Where the model runs: the CPU or a CUDA device with its index.
struct Device {
  enum class Kind { Cpu, Cuda };
  Kind kind = Kind::Cpu;
  int index = 0;
  // "Cpu" or "Cuda(0)".
  std::string debug() const;
  bool operator==(const Device&) const = default;
};

// What a sentence-embedding model is built from.
struct SentenceEmbeddingsConfig {
  ModelFiles files;
  Device device;
};

// The files built into this program. Fails with "built-in model files are
// not linked into this program" in a program built without the model data,
// or when a file is missing from the embedded table.
Result<ModelFiles> builtin_model_files();

Result<SentenceEmbeddingsConfig> build_sentence_embeddings_config(Device device);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
