// The encoder's kernels for CPUs with AVX2 and FMA (compiled with -mavx2
// -mfma; run only where the CPU has them, see encoder_kernels.cpp).
#include <immintrin.h>

#include <cstddef>

#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

// Tiles of 6 rows x 16 columns: 12 of the 16 vector registers hold the
// running sums, two the packed panel's row, one a row's broadcast value.
struct Tile {
  static constexpr std::size_t MR = 6;
  static constexpr std::size_t NR = 16;
  static constexpr std::size_t BLOCK_BYTES = 192 << 10;  // about half the second-level cache of most AVX2 CPUs (256 KB to 1 MB)
  static constexpr std::size_t AHEAD = 16;

  // A tile's running sums: two vectors of eight for each of its rows.
  struct Sums {
    __m256 lo[MR], hi[MR];
  };

  [[gnu::always_inline]] static void clear(Sums& s) {
#pragma GCC unroll 6
    for (std::size_t i = 0; i < MR; ++i) s.lo[i] = s.hi[i] = _mm256_setzero_ps();
  }

  // One term: the rows' values broadcast against the panel's row.
  [[gnu::always_inline]] static void step(const float* a, const float* b, Sums& s) {
    _mm_prefetch(reinterpret_cast<const char*>(b + AHEAD * NR), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(a + AHEAD * MR), _MM_HINT_T0);
    const __m256 b0 = _mm256_load_ps(b);
    const __m256 b1 = _mm256_load_ps(b + 8);
#pragma GCC unroll 6
    for (std::size_t i = 0; i < MR; ++i) {
      const __m256 ai = _mm256_broadcast_ss(a + i);
      s.lo[i] = _mm256_fmadd_ps(ai, b0, s.lo[i]);
      s.hi[i] = _mm256_fmadd_ps(ai, b1, s.hi[i]);
    }
  }

  static float mul_add(float a, float b, float c) { return __builtin_fmaf(a, b, c); }

  static void fetch(const float* c, std::size_t ldc) {
    for (std::size_t i = 0; i < MR; ++i) _mm_prefetch(reinterpret_cast<const char*>(c + i * ldc), _MM_HINT_T0);
  }

  [[gnu::always_inline]] static void store(const Sums& s, float* c, std::size_t ldc) {
#pragma GCC unroll 6
    for (std::size_t i = 0; i < MR; ++i) {
      _mm256_storeu_ps(c + i * ldc, s.lo[i]);
      _mm256_storeu_ps(c + i * ldc + 8, s.hi[i]);
    }
  }

  // Eight rows of eight floats become eight columns.
  QUENLOW_KERNEL_LOOP static void transpose(__m256 (&r)[8]) {
    __m256 t[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    __m256 u[8];
    for (int i = 0; i < 2; ++i) {
      u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
      u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
      u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
      u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
    }
    for (int j = 0; j < 4; ++j) {
      r[j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x20);
      r[4 + j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x31);
    }
  }

  QUENLOW_KERNEL_LOOP static void pack_rows(const float* a, std::size_t rows, std::size_t k, std::size_t lda, float* out) {
    const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
    for (std::size_t q = 0; q < k; q += 8) {
      const std::size_t cols = k - q < 8 ? k - q : 8;
      __m256 r[8];
      for (std::size_t i = 0; i < 8; ++i) {
        if (i >= rows) {
          r[i] = _mm256_setzero_ps();
        } else if (cols == 8) {
          r[i] = _mm256_loadu_ps(a + i * lda + q);
        } else {
          float part[8] = {};
          for (std::size_t j = 0; j < cols; ++j) part[j] = a[i * lda + q + j];
          r[i] = _mm256_loadu_ps(part);
        }
      }
      transpose(r);
      for (std::size_t j = 0; j < cols; ++j) _mm256_maskstore_ps(out + (q + j) * MR, six, r[j]);
    }
  }
};

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels

#include "seo_analyzer/keyword_analyzer/encoder_kernels_body.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels::detail {
extern const Kernels AVX2_KERNELS = make_kernels(Family::Avx2);
}
