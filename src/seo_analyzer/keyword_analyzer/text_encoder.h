// What keyword extraction needs of a sentence encoder: texts in, one vector
// per text out. The built-in model is the encoder of every run; benchmarks
// put a stand-in in its place to measure everything but the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// The work an encoder has done since it was built, over all threads.
struct EncoderStats {
  std::uint64_t texts = 0;
  // Tokens of the texts (with their [CLS] and [SEP]).
  std::uint64_t tokens = 0;
  // Rows that went through the network: the tokens plus padding.
  std::uint64_t rows = 0;
  // Forward passes.
  std::uint64_t passes = 0;
  // CPU time of the encoding threads inside encode().
  double cpu_seconds = 0.0;
};

class TextEncoder {
 public:
  virtual ~TextEncoder() = default;
  // One vector per text, in input order. Safe to call from several threads
  // at once. A text's vector depends on that text alone, bit for bit, never
  // on the other texts of the call.
  virtual Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const = 0;
  virtual EncoderStats stats() const = 0;
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
