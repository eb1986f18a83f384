/*
 * Checks the safetensors reader on buffers built in memory. One valid buffer must yield tensor
 * views at their data offsets. A table of malformed headers and ranges must each fail with the
 * same error prefix. Every buffer comes from the helper, which writes the header length, the JSON
 * header and a zero-filled data area in that order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "seo_analyzer/keyword_analyzer/safetensors.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

// A safetensors buffer from a header text and a data size.
std::string buffer(const std::string& header, std::size_t data_bytes) {
  std::string out;
  // The header length goes first as eight bytes, lowest byte first; "{}" gives 2 followed by seven
  // zero bytes.
  uint64_t n = header.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += header;
  out.append(data_bytes, '\0');
  return out;
}

// These are the names and shapes the reader must find. Tensors beyond them, such as "ids" below,
// are still returned.
const std::vector<ExpectedTensor> EXPECTED = {{"w", {2, 3}}, {"b", {3}}};

TEST(SafetensorsTest, ReadsAValidHeader) {
  const std::string buf = buffer(
      R"({"__metadata__":{"format":"pt"},"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
      R"("b":{"dtype":"F32","shape":[3],"data_offsets":[24,36]},"ids":{"dtype":"I64","shape":[1],"data_offsets":[36,44]}})",
      44);
  auto tensors = read_safetensors(buf, EXPECTED);
  ASSERT_TRUE(tensors.ok()) << tensors.error().text();
  // Two by three F32 values take 24 bytes, the range [0,24].
  EXPECT_EQ(tensors->at("w").bytes.size(), 24u);
  // Both views point into one data area, with b starting 24 bytes after w.
  EXPECT_EQ(tensors->at("b").bytes.data(), tensors->at("w").bytes.data() + 24);
  // A tensor not in the expected list keeps its own dtype.
  EXPECT_EQ(tensors->at("ids").dtype, "I64");
}

TEST(SafetensorsTest, RejectsBadHeaders) {
  const std::string good_b = R"("b":{"dtype":"F32","shape":[3],"data_offsets":[24,36]})";
  struct Case {
    const char* name;
    std::string buf;
  };
  // Setting the first length byte to 0x7f declares 127 header bytes where only two follow. The
  // "wrong dtype" entry is consistent (6 F16 values in 12 bytes) yet refused. A shape of 2^62 by 4
  // gives 2^64 elements, past any 64-bit size.
  const std::vector<Case> cases = {
      {"shorter than the length field", std::string("\x05\0\0", 3)},
      {"length beyond the buffer", buffer("{}", 0).replace(0, 1, "\x7f")},
      {"length of 2^64-1", std::string(8, '\xff') + "{}"},
      {"not JSON", buffer("{not json", 36)},
      {"not an object", buffer("[1,2]", 36)},
      {"missing tensor", buffer("{" + good_b + "}", 36)},
      {"wrong dtype", buffer(R"({"w":{"dtype":"F16","shape":[2,3],"data_offsets":[0,12]},)" + good_b + "}", 36)},
      {"unknown dtype", buffer(R"({"w":{"dtype":"Q4","shape":[2,3],"data_offsets":[0,24]},)" + good_b + "}", 36)},
      {"wrong shape", buffer(R"({"w":{"dtype":"F32","shape":[3,2],"data_offsets":[0,24]},)" + good_b + "}", 36)},
      {"negative size", buffer(R"({"w":{"dtype":"F32","shape":[-2,3],"data_offsets":[0,24]},)" + good_b + "}", 36)},
      {"range past the data", buffer(R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)" + good_b + "}", 30)},
      {"range not matching the shape",
       buffer(R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,20]},)" + good_b + "}", 36)},
      {"reversed range", buffer(R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[24,0]},)" + good_b + "}", 36)},
      {"huge shape overflowing the size",
       buffer(R"({"w":{"dtype":"F32","shape":[4611686018427387904,4],"data_offsets":[0,0]},)" + good_b + "}", 36)},
      {"offsets missing", buffer(R"({"w":{"dtype":"F32","shape":[2,3]},)" + good_b + "}", 36)},
  };
  for (const auto& c : cases) {
    auto result = read_safetensors(c.buf, EXPECTED);
    EXPECT_FALSE(result.ok()) << c.name;
    if (!result.ok()) {
      // rfind from position 0 tests that the message starts with the prefix.
      EXPECT_EQ(result.error().text().rfind("invalid safetensors weights: ", 0), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
