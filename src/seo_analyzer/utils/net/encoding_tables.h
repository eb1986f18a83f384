// The index tables of the legacy encodings: for each pointer a decoder
// computes, the code point the standard's index gives it, 0 where the index
// has none. The build generates them from the standard's own index files
// (third_party/encoding-index, by cmake/encoding_tables.py). Each size is
// the number of pointers the decoder can compute.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlow::seo_analyzer::net::encoding_tables {

// Shift_JIS pointers reach (0xFC - 0xC1) * 188 + 0xFC - 0x41; EUC-JP and
// ISO-2022-JP stay below 94 * 94.
inline constexpr std::size_t JIS0208_SIZE = 11280;
inline constexpr std::size_t JIS0212_SIZE = 94 * 94;
inline constexpr std::size_t EUC_KR_SIZE = 126 * 190;
inline constexpr std::size_t BIG5_SIZE = 126 * 157;
inline constexpr std::size_t GB18030_SIZE = 126 * 190;

extern const std::uint16_t JIS0208[JIS0208_SIZE];
extern const std::uint16_t JIS0212[JIS0212_SIZE];
extern const std::uint16_t EUC_KR[EUC_KR_SIZE];
// Big5 maps some pointers to code points beyond the Basic Multilingual Plane.
extern const std::uint32_t BIG5[BIG5_SIZE];
extern const std::uint16_t GB18030[GB18030_SIZE];

// The gb18030 ranges: the first pointer of each range of four-byte
// sequences and the code point it stands for, by ascending pointer.
struct GbRange {
  std::uint32_t pointer;
  std::uint32_t code_point;
};
inline constexpr std::size_t GB18030_RANGES_SIZE = 207;
extern const GbRange GB18030_RANGES[GB18030_RANGES_SIZE];

// A single-byte encoding (named in lower case, as the standard names it)
// and the code points of the bytes 0x80 to 0xFF.
struct SingleByteIndex {
  const char* name;
  std::uint16_t code_points[128];
};
inline constexpr std::size_t SINGLE_BYTE_SIZE = 28;
extern const SingleByteIndex SINGLE_BYTE[SINGLE_BYTE_SIZE];

}  // namespace quenlow::seo_analyzer::net::encoding_tables
