/*
 * Parses a safetensors buffer into named views without copying tensor bytes. It decodes the length
 * prefix, parses the JSON header without exceptions and checks each entry's dtype, shape and
 * offsets against the data area. It then checks the caller's expected tensors for presence, F32
 * dtype and exact shape. Every failure returns an error prefixed by bad, and the views point into
 * the given buffer, so they are valid only while it is.
 */
#include "seo_analyzer/keyword_analyzer/safetensors.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// Caps the header at 100 MiB before it reaches the JSON parser.
constexpr uint64_t MAX_HEADER_BYTES = 100ull << 20;

// Element size in bytes per dtype name; 0 marks a name not in the table, which the caller rejects.
int dtype_size(const std::string& dtype) {
  static const std::pair<const char*, int> sizes[] = {
      {"F64", 8}, {"F32", 4}, {"F16", 2}, {"BF16", 2}, {"I64", 8}, {"I32", 4}, {"I16", 2},
      {"I8", 1},  {"U8", 1},  {"U16", 2}, {"U32", 4},  {"U64", 8}, {"BOOL", 1},
  };
  for (const auto& [name, size] : sizes) {
    if (dtype == name) return size;
  }
  return 0;
}

std::string shape_text(const std::vector<int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

Error bad(const std::string& what) { return Error("invalid safetensors weights: " + what); }

}  // namespace

Result<std::map<std::string, TensorView>> read_safetensors(std::string_view buffer,
                                                          const std::vector<ExpectedTensor>& expected) {
  if (buffer.size() < 8) return bad("the file is shorter than its header length");
  uint64_t header_len = 0;
  // Bytes 0 to 7 are read as a little-endian integer, highest byte shifted in first: 0x10 followed
  // by seven zero bytes gives 16.
  for (int i = 7; i >= 0; --i) header_len = (header_len << 8) | static_cast<unsigned char>(buffer[i]);
  // The size is at least 8 here, so buffer.size() - 8 cannot wrap.
  if (header_len > MAX_HEADER_BYTES || header_len > buffer.size() - 8) {
    return bad("the header length " + std::to_string(header_len) + " does not fit the file");
  }
  const std::string_view header_text = buffer.substr(8, header_len);
  // Entry offsets are relative to this data area, which starts right after the header.
  const std::string_view data = buffer.substr(8 + header_len);

  const nlohmann::json header = nlohmann::json::parse(header_text.begin(), header_text.end(), nullptr,
                                                      /*allow_exceptions=*/false);
  if (header.is_discarded() || !header.is_object()) return bad("the header is not a JSON object");

  std::map<std::string, TensorView> tensors;
  for (const auto& [name, entry] : header.items()) {
    // The optional metadata entry holds no tensor and is skipped.
    if (name == "__metadata__") continue;
    if (!entry.is_object()) return bad("entry " + name + " is not an object");
    const auto dtype_it = entry.find("dtype");
    const auto shape_it = entry.find("shape");
    const auto offsets_it = entry.find("data_offsets");
    if (dtype_it == entry.end() || !dtype_it->is_string()) return bad("entry " + name + " has no dtype");
    const std::string dtype = dtype_it->get<std::string>();
    const int elem_size = dtype_size(dtype);
    if (elem_size == 0) return bad("entry " + name + " has an unknown dtype " + dtype);
    if (shape_it == entry.end() || !shape_it->is_array()) return bad("entry " + name + " has no shape");
    if (offsets_it == entry.end() || !offsets_it->is_array() || offsets_it->size() != 2) {
      return bad("entry " + name + " has no data offsets");
    }
    TensorView view;
    view.dtype = dtype;
    uint64_t count = 1;
    for (const auto& dim : *shape_it) {
      if (!dim.is_number_unsigned()) return bad("entry " + name + " has an invalid shape");
      const uint64_t d = dim.get<uint64_t>();
      // Each dimension must be a non-negative integer that fits int64_t, and the running element
      // count must not overflow. A zero dimension makes the count 0, which only an empty byte
      // range matches.
      if (d > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
          (d != 0 && count > std::numeric_limits<uint64_t>::max() / d)) {
        return bad("entry " + name + " has an invalid shape");
      }
      count *= d;
      view.shape.push_back(static_cast<int64_t>(d));
    }
    const auto& begin_j = (*offsets_it)[0];
    const auto& end_j = (*offsets_it)[1];
    if (!begin_j.is_number_unsigned() || !end_j.is_number_unsigned()) {
      return bad("entry " + name + " has invalid data offsets");
    }
    const uint64_t begin = begin_j.get<uint64_t>();
    const uint64_t end = end_j.get<uint64_t>();
    if (begin > end || end > data.size()) return bad("entry " + name + " lies outside the data");
    // For F32 with shape [2, 3] the count is 6, so end - begin must be exactly 24; the division
    // guards count * elem_size against overflow.
    if (count > std::numeric_limits<uint64_t>::max() / elem_size || count * elem_size != end - begin) {
      return bad("entry " + name + " has a byte range that does not match its shape");
    }
    view.bytes = data.substr(begin, end - begin);
    tensors.emplace(name, std::move(view));
  }

  // Tensors not in the expected list are still returned, checked only by the header rules above.
  for (const auto& want : expected) {
    const auto it = tensors.find(want.name);
    if (it == tensors.end()) return bad("tensor " + want.name + " is missing");
    if (it->second.dtype != "F32") return bad("tensor " + want.name + " is " + it->second.dtype + ", not F32");
    if (it->second.shape != want.shape) {
      return bad("tensor " + want.name + " has shape " + shape_text(it->second.shape) + ", expected " +
                 shape_text(want.shape));
    }
  }
  return tensors;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
