// A reader for the safetensors weight format, working on bytes in memory:
// an 8-byte little-endian header length, a JSON header describing every
// tensor (dtype, shape, byte range), then the tensors' bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

struct TensorView {
  std::string dtype;            // "F32", "I64", ...
  std::vector<int64_t> shape;
  std::string_view bytes;       // inside the buffer given to the reader
};

// A tensor the caller needs: its name and shape, always of dtype F32.
struct ExpectedTensor {
  std::string name;
  std::vector<int64_t> shape;
};

// Reads the header and checks it: every entry must have a known dtype, a
// shape of non-negative sizes and a byte range inside the data area that
// matches its size exactly; every expected tensor must be present as F32 with
// exactly the expected shape. Returns views of all tensors, by name.
Result<std::map<std::string, TensorView>> read_safetensors(std::string_view buffer,
                                                          const std::vector<ExpectedTensor>& expected);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
