// The encoder's kernels for CPUs with AVX-512 (compiled with -mavx512f
// -mfma; run only where the CPU has them, see encoder_kernels.cpp).
#include <immintrin.h>

#include <cstddef>

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

// Tiles of 14 rows x 32 columns: 28 of the 32 vector registers hold the
// running sums, two the packed panel's row, and the rows' values come
// straight from memory as broadcasts.
struct Tile {
  static constexpr std::size_t MR = 14;
  static constexpr std::size_t NR = 32;
  static constexpr std::size_t KC = 128;  // a panel's 128 rows (16 KB) stay in the first-level cache
  static constexpr std::size_t MC = 8;

  static void multiply(std::size_t k, const float* a, const float* b, float* c, std::size_t ldc, bool accumulate) {
    __m512 lo[MR], hi[MR];
    if (accumulate) {
#pragma GCC unroll 14
      for (std::size_t i = 0; i < MR; ++i) {
        lo[i] = _mm512_loadu_ps(c + i * ldc);
        hi[i] = _mm512_loadu_ps(c + i * ldc + 16);
      }
    } else {
#pragma GCC unroll 14
      for (std::size_t i = 0; i < MR; ++i) lo[i] = hi[i] = _mm512_setzero_ps();
    }
    for (std::size_t p = 0; p < k; ++p) {
      const __m512 b0 = _mm512_loadu_ps(b);
      const __m512 b1 = _mm512_loadu_ps(b + 16);
#pragma GCC unroll 14
      for (std::size_t i = 0; i < MR; ++i) {
        const __m512 ai = _mm512_set1_ps(a[i]);
        lo[i] = _mm512_fmadd_ps(ai, b0, lo[i]);
        hi[i] = _mm512_fmadd_ps(ai, b1, hi[i]);
      }
      a += MR;
      b += NR;
    }
#pragma GCC unroll 14
    for (std::size_t i = 0; i < MR; ++i) {
      _mm512_storeu_ps(c + i * ldc, lo[i]);
      _mm512_storeu_ps(c + i * ldc + 16, hi[i]);
    }
  }
};

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels

#include "seo_analyzer/keyword_analyzer/encoder_kernels_body.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels::detail {
extern const Kernels AVX512_KERNELS = make_kernels(Family::Avx512);
}
