// The encoder's kernels for CPUs with AVX-512 (compiled with -mavx512f
// -mfma; run only where the CPU has them, see encoder_kernels.cpp).
#include <immintrin.h>

#include <cstddef>

#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

// Tiles of 14 rows x 32 columns: 28 of the 32 vector registers hold the
// running sums, two the packed panel's row, and the rows' values come
// straight from memory as broadcasts.
struct Tile {
  static constexpr std::size_t MR = 14;
  static constexpr std::size_t NR = 32;
  static constexpr std::size_t BLOCK_BYTES = 1 << 20;  // about half the second-level cache of the CPUs that have AVX-512 (1 to 2 MB)
  // Terms fetched ahead of the sums (about 200 cycles).
  static constexpr std::size_t AHEAD = 16;

  // A tile's running sums: two vectors of sixteen for each of its rows.
  struct Sums {
    __m512 lo[MR], hi[MR];
  };

  [[gnu::always_inline]] static void clear(Sums& s) {
#pragma GCC unroll 14
    for (std::size_t i = 0; i < MR; ++i) s.lo[i] = s.hi[i] = _mm512_setzero_ps();
  }

  // One term: the rows' values broadcast against the panel's row.
  [[gnu::always_inline]] static void step(const float* a, const float* b, Sums& s) {
    _mm_prefetch(reinterpret_cast<const char*>(b + AHEAD * NR), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(b + AHEAD * NR + 16), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(a + AHEAD * MR), _MM_HINT_T0);
    const __m512 b0 = _mm512_load_ps(b);
    const __m512 b1 = _mm512_load_ps(b + 16);
#pragma GCC unroll 14
    for (std::size_t i = 0; i < MR; ++i) {
      const __m512 ai = _mm512_set1_ps(a[i]);
      s.lo[i] = _mm512_fmadd_ps(ai, b0, s.lo[i]);
      s.hi[i] = _mm512_fmadd_ps(ai, b1, s.hi[i]);
    }
  }

  static float mul_add(float a, float b, float c) { return __builtin_fmaf(a, b, c); }

  static void fetch(const float* c, std::size_t ldc) {
    for (std::size_t i = 0; i < MR; ++i) {
      _mm_prefetch(reinterpret_cast<const char*>(c + i * ldc), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(c + i * ldc + 16), _MM_HINT_T0);
    }
  }

  [[gnu::always_inline]] static void store(const Sums& s, float* c, std::size_t ldc) {
#pragma GCC unroll 14
    for (std::size_t i = 0; i < MR; ++i) {
      _mm512_storeu_ps(c + i * ldc, s.lo[i]);
      _mm512_storeu_ps(c + i * ldc + 16, s.hi[i]);
    }
  }

  // Sixteen rows of sixteen floats become sixteen columns.
  QUENLOW_KERNEL_LOOP static void transpose(__m512 (&r)[16]) {
    __m512 t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    // r[4i + j], 128-bit lane l: column 4l + j of rows 4i .. 4i + 3.
    for (int i = 0; i < 4; ++i) {
      const __m512d t0 = _mm512_castps_pd(t[4 * i]), t1 = _mm512_castps_pd(t[4 * i + 1]);
      const __m512d t2 = _mm512_castps_pd(t[4 * i + 2]), t3 = _mm512_castps_pd(t[4 * i + 3]);
      r[4 * i] = _mm512_castpd_ps(_mm512_unpacklo_pd(t0, t2));
      r[4 * i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(t0, t2));
      r[4 * i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(t1, t3));
      r[4 * i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(t1, t3));
    }
    for (int j = 0; j < 4; ++j) {
      t[j] = _mm512_shuffle_f32x4(r[j], r[4 + j], 0x88);
      t[4 + j] = _mm512_shuffle_f32x4(r[j], r[4 + j], 0xDD);
      t[8 + j] = _mm512_shuffle_f32x4(r[8 + j], r[12 + j], 0x88);
      t[12 + j] = _mm512_shuffle_f32x4(r[8 + j], r[12 + j], 0xDD);
    }
    for (int j = 0; j < 4; ++j) {
      r[j] = _mm512_shuffle_f32x4(t[j], t[8 + j], 0x88);
      r[8 + j] = _mm512_shuffle_f32x4(t[j], t[8 + j], 0xDD);
      r[4 + j] = _mm512_shuffle_f32x4(t[4 + j], t[12 + j], 0x88);
      r[12 + j] = _mm512_shuffle_f32x4(t[4 + j], t[12 + j], 0xDD);
    }
  }

  QUENLOW_KERNEL_LOOP static void pack_rows(const float* a, std::size_t rows, std::size_t k, std::size_t lda, float* out) {
    for (std::size_t q = 0; q < k; q += 16) {
      const std::size_t cols = k - q < 16 ? k - q : 16;
      const __mmask16 load = static_cast<__mmask16>((1u << cols) - 1);
      __m512 r[16];
      for (std::size_t i = 0; i < 16; ++i) {
        r[i] = i < rows ? _mm512_maskz_loadu_ps(load, a + i * lda + q) : _mm512_setzero_ps();
      }
      transpose(r);
      for (std::size_t j = 0; j < cols; ++j) _mm512_mask_storeu_ps(out + (q + j) * MR, 0x3FFF, r[j]);
    }
  }
};

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels

#include "seo_analyzer/keyword_analyzer/encoder_kernels_body.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels::detail {
extern const Kernels AVX512_KERNELS = make_kernels(Family::Avx512);
}
