// The encoder's kernels for CPUs with AVX2 and FMA (compiled with -mavx2
// -mfma; run only where the CPU has them, see encoder_kernels.cpp).
#include <immintrin.h>

#include <cstddef>

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

// Tiles of 6 rows x 16 columns: 12 of the 16 vector registers hold the
// running sums, two the packed panel's row, one a row's broadcast value.
struct Tile {
  static constexpr std::size_t MR = 6;
  static constexpr std::size_t NR = 16;
  static constexpr std::size_t KC = 256;  // a panel's 256 rows (16 KB) stay in the first-level cache
  static constexpr std::size_t MC = 16;

  static void multiply(std::size_t k, const float* a, const float* b, float* c, std::size_t ldc, bool accumulate) {
    __m256 lo[MR], hi[MR];
    if (accumulate) {
#pragma GCC unroll 6
      for (std::size_t i = 0; i < MR; ++i) {
        lo[i] = _mm256_loadu_ps(c + i * ldc);
        hi[i] = _mm256_loadu_ps(c + i * ldc + 8);
      }
    } else {
#pragma GCC unroll 6
      for (std::size_t i = 0; i < MR; ++i) lo[i] = hi[i] = _mm256_setzero_ps();
    }
    for (std::size_t p = 0; p < k; ++p) {
      const __m256 b0 = _mm256_loadu_ps(b);
      const __m256 b1 = _mm256_loadu_ps(b + 8);
#pragma GCC unroll 6
      for (std::size_t i = 0; i < MR; ++i) {
        const __m256 ai = _mm256_broadcast_ss(a + i);
        lo[i] = _mm256_fmadd_ps(ai, b0, lo[i]);
        hi[i] = _mm256_fmadd_ps(ai, b1, hi[i]);
      }
      a += MR;
      b += NR;
    }
#pragma GCC unroll 6
    for (std::size_t i = 0; i < MR; ++i) {
      _mm256_storeu_ps(c + i * ldc, lo[i]);
      _mm256_storeu_ps(c + i * ldc + 8, hi[i]);
    }
  }
};

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels

#include "seo_analyzer/keyword_analyzer/encoder_kernels_body.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels::detail {
extern const Kernels AVX2_KERNELS = make_kernels(Family::Avx2);
}
