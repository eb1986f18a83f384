// The encoder's kernels for every x86-64 CPU (and any other): plain C++ for
// the baseline instruction set. Without fused multiply-adds each term of a
// product is rounded before it is added, so these kernels agree with
// themselves only, not with the AVX2 and AVX-512 ones.
#include <cstddef>

#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

struct Tile {
  static constexpr std::size_t MR = 4;
  static constexpr std::size_t NR = 8;
  static constexpr std::size_t BLOCK_BYTES = 128 << 10;  // a quarter of a small second-level cache

  static float mul_add(float a, float b, float c) { return a * b + c; }

  struct Sums {
    float s[MR][NR];
  };

  [[gnu::always_inline]] static void clear(Sums& s) {
    for (std::size_t i = 0; i < MR; ++i)
      for (std::size_t j = 0; j < NR; ++j) s.s[i][j] = 0.0f;
  }

  // One term: the rows' values against the panel's row. Inlined into the
  // tile loop even in sanitizer builds, where a checked function would not
  // be inlined into an unchecked one and its sums would go through memory.
  [[gnu::always_inline]] static void step(const float* a, const float* b, Sums& s) {
    for (std::size_t i = 0; i < MR; ++i)
      for (std::size_t j = 0; j < NR; ++j) s.s[i][j] = s.s[i][j] + a[i] * b[j];
  }

  static void fetch(const float*, std::size_t) {}

  [[gnu::always_inline]] static void store(const Sums& s, float* c, std::size_t ldc) {
    for (std::size_t i = 0; i < MR; ++i)
      for (std::size_t j = 0; j < NR; ++j) c[i * ldc + j] = s.s[i][j];
  }

  QUENLOW_KERNEL_LOOP static void pack_rows(const float* a, std::size_t rows, std::size_t k, std::size_t lda, float* out) {
    for (std::size_t q = 0; q < k; ++q)
      for (std::size_t i = 0; i < MR; ++i) out[q * MR + i] = i < rows ? a[i * lda + q] : 0.0f;
  }
};

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels

#include "seo_analyzer/keyword_analyzer/encoder_kernels_body.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels::detail {
extern const Kernels GENERIC_KERNELS = make_kernels(Family::Generic);
}
