// The tensor half of the sentence-embedding model: the BERT encoder's
// forward passes and pooling, on the CPU with the encoder's own kernels
// (encoder_kernels.h), on other devices with libtorch. It is built into a
// library of its own (libquenlow_model.so) that the program loads the first time a model is
// built, so that a run which never builds one (help, version, a crawl whose
// keywords come from elsewhere, most test programs) never loads the tensor
// library and the couple of hundred libraries it depends on: they cost about
// 140 MB of resident memory and half a CPU-second at every start.
//
// Everything else of the model (its configuration, tokenizer, weight file
// and the process-wide instance) stays in the program (model.cpp). This
// header is all that the two share: plain records and one table of entry
// points, no function that only one side defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"
#include "seo_analyzer/keyword_analyzer/safetensors.h"
#include "seo_analyzer/keyword_analyzer/text_encoder.h"

namespace quenlow::seo_analyzer::keyword_analyzer::bert {

// The encoder's shape, read from the model's configuration files.
struct EncoderConfig {
  int64_t vocab_size = 0;
  int64_t hidden = 0;
  int64_t layers = 0;
  int64_t heads = 0;
  int64_t intermediate = 0;
  int64_t max_positions = 0;
  int64_t type_vocab = 0;
  double layer_norm_eps = 1e-12;
  std::size_t max_seq_length = 0;
  bool normalize = false;
};

// What an encoder is built from: the configuration, the weights (views of
// the model file's bytes, which must outlive the encoder) and the device;
// on the CPU, the kernel family to run (the program chooses it, see
// encoder_kernels.h).
struct BuildRequest {
  EncoderConfig config;
  const std::map<std::string, TensorView>* weights = nullptr;
  bool cuda = false;
  int device_index = 0;
  kernels::Family kernels = kernels::Family::Generic;
};

// The name of a weight of one encoder layer in the model file, e.g.
// "encoder.layer.0.attention.self.query.weight".
inline std::string layer_weight_name(int64_t layer, std::string_view rest) {
  return "encoder.layer." + std::to_string(layer) + "." + std::string(rest);
}

class Encoder {
 public:
  virtual ~Encoder() = default;
  // One vector per sequence of token ids, in input order: mean pooling of
  // the last hidden states, unit length when the model normalises. Safe to
  // call from several threads at once. Throws std::exception on failure.
  virtual std::vector<std::vector<float>> encode(const std::vector<std::vector<int64_t>>& ids) const = 0;
  virtual EncoderStats stats() const = 0;
};

// The library's entry points.
struct Library {
  // The encoder, or null with `error` set when the device cannot be used.
  // Throws std::exception when the tensor library fails.
  std::unique_ptr<Encoder> (*build)(const BuildRequest& request, std::string& error);
  // The number of threads the tensor library uses on the calling thread.
  void (*set_threads)(int threads);
  bool (*cuda_available)();
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer::bert

// The library's one exported symbol.
#define QUENLOW_MODEL_LIBRARY_ENTRY "quenlow_model_library"
#define QUENLOW_MODEL_LIBRARY_FILE "libquenlow_model.so"
extern "C" const quenlow::seo_analyzer::keyword_analyzer::bert::Library* quenlow_model_library();
