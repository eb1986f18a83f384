// The sentence-embedding model: a 6-layer BERT encoder, mean pooling over
// the tokens and normalisation to unit length. On the CPU the encoder runs
// on the project's own kernels (encoder_kernels.h); libtorch serves only
// --device gpu. Built from the files in memory; one instance serves the
// whole process. The encoder, and the tensor library with it, stays inside
// the model library (bert_encoder.h), which the first model built loads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analyzer/model_resources.h"
#include "seo_analyzer/keyword_analyzer/text_encoder.h"
#include "seo_analyzer/keyword_analyzer/tokenizer.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

class SentenceEmbeddingModel final : public TextEncoder {
 public:
  static Result<std::shared_ptr<const SentenceEmbeddingModel>> build(const SentenceEmbeddingsConfig& config);
  ~SentenceEmbeddingModel() override;
  SentenceEmbeddingModel(const SentenceEmbeddingModel&) = delete;
  SentenceEmbeddingModel& operator=(const SentenceEmbeddingModel&) = delete;

  // One unit-length vector per text, in input order. Texts longer than the
  // model's maximum sequence length are truncated. Safe to call from several
  // threads at once. On the CPU a text's vector is the same, bit for bit,
  // whatever other texts share the call.
  Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const override;
  EncoderStats stats() const override;

  std::size_t dimension() const;
  std::size_t max_sequence_length() const;
  const WordPieceTokenizer& tokenizer() const;
  const Device& device() const;

 private:
  struct Impl;
  explicit SentenceEmbeddingModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The process-wide model for a device: built on first use, then shared by
// every caller. A failed build is remembered and returned again.
Result<std::shared_ptr<const SentenceEmbeddingModel>> shared_sentence_model(Device device);

// The number of threads the tensor library uses on the calling thread for
// one operation (OpenMP and BLAS threads are per calling thread).
void set_inference_threads(int threads);

// Whether the tensor library can use a CUDA device.
bool cuda_available();

// The kernel family the model runs on the CPU and why, for the debug log
// and benchmarks: e.g. "avx512 (chosen for this CPU)", "avx2 (set by
// QUENLOW_KERNELS)".
std::string kernels_description();

}  // namespace quenlow::seo_analyzer::keyword_analyzer
