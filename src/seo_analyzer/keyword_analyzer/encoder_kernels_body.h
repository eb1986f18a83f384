// The encoder's CPU kernels, written once and compiled once per instruction
// set (encoder_kernels_<family>.cpp), each copy with that set's compiler
// flags. The including file defines `Tile` before including this file:
//
//   struct Tile {
//     static constexpr std::size_t MR;  // rows of a tile
//     static constexpr std::size_t NR;  // columns of a tile (a packed panel's width)
//     // Bytes of packed rows that one block of rows may hold: they stay in
//     // the second-level cache while every panel of the other side streams by.
//     static constexpr std::size_t BLOCK_BYTES;
//     struct Sums;  // a tile's MR x NR running sums
//     static void clear(Sums&);
//     // Adds one term to every sum: sums[i][j] += a[i] * b[j], in one fused
//     // multiply-add where the family has them.
//     static void step(const float* a, const float* b, Sums&);
//     // Writes the sums to the MR x NR tile at c (rows ldc floats apart).
//     static void store(const Sums&, float* c, std::size_t ldc);
//     // Starts fetching the MR x NR tile at c into the cache.
//     static void fetch(const float* c, std::size_t ldc);
//     // Up to MR rows of a (lda floats apart) as one block: for each term
//     // index q < k, the MR values a[i][q] one after another (zero past the
//     // last row).
//     static void pack_rows(const float* a, std::size_t rows, std::size_t k, std::size_t lda, float* out);
//     // a * b + c: one fused multiply-add where the family has them (AVX2
//     // and AVX-512 alike), else a rounded product and a sum.
//     static float mul_add(float a, float b, float c);
//   };
//
// Everything here has internal linkage, and nothing from the C++ library is
// instantiated: an inline function emitted by this file, compiled for a
// wide instruction set, could otherwise be picked by the linker for the
// whole program and run on a CPU that lacks that set.
//
// Outside the tiles the code is plain C++ that the compiler vectorises
// element by element (floating-point contraction is off for these files,
// and the fused multiply-adds are written out as Tile::mul_add): each
// element goes through the same operations in the same order in every
// copy, so those steps give the same bits in the AVX2 and AVX-512 families.
#pragma once

#if defined(_GLIBCXX_STRING) || defined(_GLIBCXX_VECTOR) || defined(_GLIBCXX_ALGORITHM) || defined(_GLIBCXX_MEMORY)
#error "the kernels must not instantiate C++ library code (see the comment above)"
#endif

#include <cstddef>
#include <cstdint>

#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

using std::size_t;

constexpr size_t MR = Tile::MR;
constexpr size_t NR = Tile::NR;

inline size_t smaller(size_t a, size_t b) { return a < b ? a : b; }
inline size_t round_up(size_t v, size_t m) { return (v + m - 1) / m * m; }
// 64-byte steps, so that every region of the scratch memory stays aligned.
inline size_t aligned_floats(size_t n) { return round_up(n, 16); }

// ---- packing ----------------------------------------------------------------

size_t packed_floats(size_t n, size_t k) { return round_up(n, NR) * k; }

// Panels of NR columns: panel p holds, for each term index q, the NR values
// w[p * NR + j][q] one after another (zero past the last row of w).
void pack_weights(const float* w, size_t n, size_t k, size_t ldw, float* out) {
  for (size_t p = 0; p < n; p += NR) {
    const size_t cols = smaller(NR, n - p);
    for (size_t j = 0; j < cols; ++j) {
      const float* row = w + (p + j) * ldw;
      for (size_t q = 0; q < k; ++q) out[q * NR + j] = row[q];
    }
    for (size_t j = cols; j < NR; ++j)
      for (size_t q = 0; q < k; ++q) out[q * NR + j] = 0.0f;
    out += k * NR;
  }
}

// The same panels from b [k, n] (rows of n floats, ldb apart), for products
// x · b.
void pack_columns(const float* b, size_t k, size_t n, size_t ldb, float* out) {
  for (size_t p = 0; p < n; p += NR) {
    const size_t cols = smaller(NR, n - p);
    for (size_t q = 0; q < k; ++q) {
      const float* row = b + q * ldb + p;
      float* to = out + q * NR;
      for (size_t j = 0; j < cols; ++j) to[j] = row[j];
      for (size_t j = cols; j < NR; ++j) to[j] = 0.0f;
    }
    out += k * NR;
  }
}

// ---- products -----------------------------------------------------------------

// c[i][j] = sum over p < k of a[p * MR + i] * b[p * NR + j], for the MR x NR
// tile at c (rows ldc floats apart): one running sum per element from zero,
// its terms added in the order of p. `next` is the tile to be computed after
// this one (or null), fetched while this one is written.
QUENLOW_KERNEL_LOOP void multiply(size_t k, const float* a, const float* b, float* c, size_t ldc, const float* next) {
  Tile::Sums sums;
  Tile::clear(sums);
  size_t p = 0;
  for (; p + 4 <= k; p += 4, a += 4 * MR, b += 4 * NR) {
    Tile::step(a, b, sums);
    Tile::step(a + MR, b + NR, sums);
    Tile::step(a + 2 * MR, b + 2 * NR, sums);
    Tile::step(a + 3 * MR, b + 3 * NR, sums);
  }
  for (; p < k; ++p, a += MR, b += NR) Tile::step(a, b, sums);
  if (next != nullptr) Tile::fetch(next, ldc);
  Tile::store(sums, c, ldc);
}

// Tiles of rows per packed block: as many as BLOCK_BYTES hold, at least one.
size_t tiles_per_block(size_t k) {
  const size_t tiles = Tile::BLOCK_BYTES / (MR * k * sizeof(float));
  return tiles > 0 ? tiles : 1;
}

size_t product_scratch_floats(size_t k) { return aligned_floats(tiles_per_block(k) * MR * k); }

// c = a [m, k] · (the packed b [k, n]), then `finish(tile, ldc, row, col)`
// on every MR x NR tile of c once its sums are complete. c has room for m
// rounded up to MR rows and n rounded up to NR columns (ldc >= that): the
// tiles are written whole. `scratch` holds product_scratch_floats(k).
//
// A tile's sums run over the whole of k at once: a block of packed rows
// (tiles_per_block) and a panel of b stay in the second-level cache while
// the tiles stream them, and c is written once, never read back.
template <class Finish>
void product(size_t m, size_t n, size_t k, const float* a, size_t lda, const float* b, float* c, size_t ldc,
             float* scratch, const Finish& finish) {
  const size_t panels = round_up(n, NR) / NR;
  const size_t blocks = round_up(m, MR) / MR;
  const size_t per_block = tiles_per_block(k);
  for (size_t first = 0; first < blocks; first += per_block) {
    const size_t last = smaller(blocks, first + per_block);
    for (size_t blk = first; blk < last; ++blk) {
      Tile::pack_rows(a + blk * MR * lda, smaller(MR, m - blk * MR), k, lda, scratch + (blk - first) * MR * k);
    }
    for (size_t p = 0; p < panels; ++p) {
      const float* panel = b + p * NR * k;
      for (size_t blk = first; blk < last; ++blk) {
        float* tile = c + blk * MR * ldc + p * NR;
        const float* next = blk + 1 < last ? tile + MR * ldc : p + 1 < panels ? c + first * MR * ldc + (p + 1) * NR : nullptr;
        multiply(k, scratch + (blk - first) * MR * k, panel, tile, ldc, next);
        finish(tile, ldc, blk * MR, p * NR);
      }
    }
  }
}

struct NoFinish {
  void operator()(float*, size_t, size_t, size_t) const {}
};

// ---- element functions ----------------------------------------------------------

// e^v for v <= 0 (clamped at -87, where the result is below 2^-125):
// v = n ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor polynomial, and 2^n
// written into the exponent bits.
inline float exp_nonpositive(float v) {
  constexpr float MAGIC = 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer
  v = v < -87.0f ? -87.0f : v;
  const float t = v * 1.44269504088896341f + MAGIC;
  const float n = t - MAGIC;
  const float r = (v - n * 0.693359375f) - n * -2.12194440e-4f;
  float p = 1.0f / 5040.0f;
  p = Tile::mul_add(p, r, 1.0f / 720.0f);
  p = Tile::mul_add(p, r, 1.0f / 120.0f);
  p = Tile::mul_add(p, r, 1.0f / 24.0f);
  p = Tile::mul_add(p, r, 1.0f / 6.0f);
  p = Tile::mul_add(p, r, 0.5f);
  p = Tile::mul_add(p, r, 1.0f);
  p = Tile::mul_add(p, r, 1.0f);
  const std::int32_t bits = (__builtin_bit_cast(std::int32_t, t) - 0x4B400000 + 127) << 23;
  return p * __builtin_bit_cast(float, bits);
}

// The error function, within 1.5e-7 (Abramowitz and Stegun 7.1.26).
inline float erf_approx(float x) {
  const float a = __builtin_fabsf(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  float y = 1.061405429f;
  y = Tile::mul_add(y, t, -1.453152027f);
  y = Tile::mul_add(y, t, 1.421413741f);
  y = Tile::mul_add(y, t, -0.284496736f);
  y = Tile::mul_add(y, t, 0.254829592f);
  y = 1.0f - y * t * exp_nonpositive(-(a * a));
  return __builtin_copysignf(y, x);
}

inline float gelu(float x) { return x * 0.5f * (1.0f + erf_approx(x * 0.707106781186547524f)); }

// ---- tile finishes ------------------------------------------------------------

struct AddBias {
  const float* bias;
  void operator()(float* tile, size_t ldc, size_t, size_t col) const {
    const float* b = bias + col;
    for (size_t i = 0; i < MR; ++i)
      for (size_t j = 0; j < NR; ++j) tile[i * ldc + j] = tile[i * ldc + j] + b[j];
  }
};

struct AddBiasThenGelu {
  const float* bias;
  void operator()(float* tile, size_t ldc, size_t, size_t col) const {
    const float* b = bias + col;
    for (size_t i = 0; i < MR; ++i)
      for (size_t j = 0; j < NR; ++j) tile[i * ldc + j] = gelu(tile[i * ldc + j] + b[j]);
  }
};

struct AddBiasAndResidual {
  const float* bias;
  const float* residual;  // rows ldc apart, like the product's
  void operator()(float* tile, size_t ldc, size_t row, size_t col) const {
    const float* b = bias + col;
    const float* r = residual + row * ldc + col;
    for (size_t i = 0; i < MR; ++i)
      for (size_t j = 0; j < NR; ++j) tile[i * ldc + j] = (tile[i * ldc + j] + b[j]) + r[i * ldc + j];
  }
};

// ---- layer normalisation --------------------------------------------------------

// Sixteen running sums (in double) over a row, added together in one fixed
// tree: the same in every instruction set.
template <class Term>
double row_sum(size_t width, const Term& term) {
  double part[16] = {};
  size_t q = 0;
  for (; q + 16 <= width; q += 16)
    for (size_t l = 0; l < 16; ++l) part[l] += term(q + l);
  for (size_t l = 0; q < width; ++q, ++l) part[l] += term(q);
  for (size_t step = 8; step > 0; step /= 2)
    for (size_t l = 0; l < step; ++l) part[l] += part[l + step];
  return part[0];
}

// to[r] = the layer normalisation of from[r], for `rows` rows of `width`.
void layer_norm(const float* from, float* to, size_t rows, size_t width, const float* gamma, const float* beta,
                float eps) {
  for (size_t r = 0; r < rows; ++r) {
    const float* x = from + r * width;
    float* y = to + r * width;
    const double mean = row_sum(width, [x](size_t q) { return static_cast<double>(x[q]); }) / static_cast<double>(width);
    const double var = row_sum(width, [x, mean](size_t q) {
                         const double d = static_cast<double>(x[q]) - mean;
                         return d * d;
                       }) /
                       static_cast<double>(width);
    const auto m = static_cast<float>(mean);
    const auto s = static_cast<float>(1.0 / __builtin_sqrt(var + static_cast<double>(eps)));
    for (size_t q = 0; q < width; ++q) y[q] = ((x[q] - m) * s) * gamma[q] + beta[q];
  }
}

// ---- attention --------------------------------------------------------------------

// Sequences up to this length take plain loops; longer ones products.
constexpr size_t SHORT_SEQUENCE = 24;

struct AttentionShape {
  size_t hidden;  // H: a row of the context
  size_t heads;
  size_t dim;     // H / heads
  size_t qkv;     // 3H: a row of the projections (query, key, value)
  float scale;    // 1 / sqrt(dim)
};

// One head of a short sequence of L rows: q, k, v point at the head's
// columns of the sequence's first projection row; out at its context.
void short_attention(const AttentionShape& s, const float* q, const float* k, const float* v, size_t L, float* out) {
  float scores[SHORT_SEQUENCE];
  float acc[256];
  const size_t d = s.dim;
  for (size_t i = 0; i < L; ++i) {
    const float* qi = q + i * s.qkv;
    float max_score = -3.40282347e+38f;
    for (size_t j = 0; j < L; ++j) {
      const float* kj = k + j * s.qkv;
      float part[8] = {};
      size_t e = 0;
      for (; e + 8 <= d; e += 8)
        for (size_t l = 0; l < 8; ++l) part[l] = Tile::mul_add(qi[e + l], kj[e + l], part[l]);
      for (size_t l = 0; e < d; ++e, ++l) part[l] = Tile::mul_add(qi[e], kj[e], part[l]);
      const float dot = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
      scores[j] = dot * s.scale;
      max_score = scores[j] > max_score ? scores[j] : max_score;
    }
    float total = 0.0f;
    for (size_t j = 0; j < L; ++j) {
      scores[j] = exp_nonpositive(scores[j] - max_score);
      total += scores[j];
    }
    for (size_t e = 0; e < d; ++e) acc[e] = 0.0f;
    for (size_t j = 0; j < L; ++j) {
      const float* vj = v + j * s.qkv;
      const float p = scores[j];
      for (size_t e = 0; e < d; ++e) acc[e] = Tile::mul_add(p, vj[e], acc[e]);
    }
    float* o = out + i * s.hidden;
    const float inv = 1.0f / total;
    for (size_t e = 0; e < d; ++e) o[e] = acc[e] * inv;
  }
}

struct LongAttentionScratch {
  float* scores;  // [L rounded up to MR, L rounded up to NR]
  float* keys;    // packed keys
  float* values;  // packed values
  float* context; // [L rounded up to MR, dim rounded up to NR]
  float* product; // product_scratch_floats(max(L, dim))
};

size_t long_attention_floats(size_t longest, size_t dim) {
  const size_t L = longest < SHORT_SEQUENCE ? SHORT_SEQUENCE : longest;
  return aligned_floats(round_up(L, MR) * round_up(L, NR)) + aligned_floats(packed_floats(L, dim)) +
         aligned_floats(round_up(dim, NR) * L) + aligned_floats(round_up(L, MR) * round_up(dim, NR)) +
         product_scratch_floats(L > dim ? L : dim);
}

LongAttentionScratch long_attention_scratch(float* at, size_t longest, size_t dim) {
  const size_t L = longest < SHORT_SEQUENCE ? SHORT_SEQUENCE : longest;
  LongAttentionScratch s{};
  s.scores = at;
  at += aligned_floats(round_up(L, MR) * round_up(L, NR));
  s.keys = at;
  at += aligned_floats(packed_floats(L, dim));
  s.values = at;
  at += aligned_floats(round_up(dim, NR) * L);
  s.context = at;
  at += aligned_floats(round_up(L, MR) * round_up(dim, NR));
  s.product = at;
  return s;
}

// row = softmax(row * scale) over L values. The maximum and the sum run in
// sixteen lanes (values j, j + 16, ...) joined in one fixed tree, so that
// neither waits on one long chain of additions.
void softmax_row(float* row, size_t L, float scale) {
  for (size_t j = 0; j < L; ++j) row[j] = row[j] * scale;
  float lane[16];
  for (size_t l = 0; l < 16; ++l) lane[l] = -3.40282347e+38f;
  size_t j = 0;
  for (; j + 16 <= L; j += 16)
    for (size_t l = 0; l < 16; ++l) lane[l] = row[j + l] > lane[l] ? row[j + l] : lane[l];
  for (size_t l = 0; j < L; ++j, ++l) lane[l] = row[j] > lane[l] ? row[j] : lane[l];
  for (size_t step = 8; step > 0; step /= 2)
    for (size_t l = 0; l < step; ++l) lane[l] = lane[l + step] > lane[l] ? lane[l + step] : lane[l];
  const float max_score = lane[0];
  for (j = 0; j < L; ++j) row[j] = exp_nonpositive(row[j] - max_score);
  for (size_t l = 0; l < 16; ++l) lane[l] = 0.0f;
  for (j = 0; j + 16 <= L; j += 16)
    for (size_t l = 0; l < 16; ++l) lane[l] += row[j + l];
  for (size_t l = 0; j < L; ++j, ++l) lane[l] += row[j];
  for (size_t step = 8; step > 0; step /= 2)
    for (size_t l = 0; l < step; ++l) lane[l] += lane[l + step];
  const float inv = 1.0f / lane[0];
  for (j = 0; j < L; ++j) row[j] = row[j] * inv;
}

// One head of a long sequence: the scores as one product, the softmax row by
// row, the context as a second product.
void long_attention(const AttentionShape& s, const float* q, const float* k, const float* v, size_t L, float* out,
                    const LongAttentionScratch& w) {
  const size_t d = s.dim;
  const size_t lds = round_up(L, NR);
  pack_weights(k, L, d, s.qkv, w.keys);
  product(L, L, d, q, s.qkv, w.keys, w.scores, lds, w.product, NoFinish{});
  for (size_t i = 0; i < L; ++i) softmax_row(w.scores + i * lds, L, s.scale);
  pack_columns(v, L, d, s.qkv, w.values);
  const size_t ldc = round_up(d, NR);
  product(L, d, L, w.scores, lds, w.values, w.context, ldc, w.product, NoFinish{});
  for (size_t i = 0; i < L; ++i)
    for (size_t e = 0; e < d; ++e) out[i * s.hidden + e] = w.context[i * ldc + e];
}

// ---- the encoder ------------------------------------------------------------------

struct Workspace {
  float* x;        // [R, H]
  float* wide;     // [R, max(4H, I)]: the projections and the context, later the intermediate
  float* sum;      // [R, H]: a sub-layer's output plus its input
  float* product;  // the products' packed rows
  LongAttentionScratch attention;
};

size_t wide_width(const EncoderWeights& m) {
  return 4 * m.hidden > m.intermediate ? 4 * m.hidden : m.intermediate;
}

size_t scratch_floats(const EncoderWeights& m, size_t rows, size_t longest) {
  const size_t R = round_up(rows, MR);
  const size_t k = m.hidden > m.intermediate ? m.hidden : m.intermediate;
  return 2 * aligned_floats(R * m.hidden) + aligned_floats(R * wide_width(m)) + product_scratch_floats(k) +
         long_attention_floats(longest, m.hidden / m.heads);
}

Workspace workspace(const EncoderWeights& m, size_t rows, size_t longest, float* at) {
  const size_t R = round_up(rows, MR);
  const size_t k = m.hidden > m.intermediate ? m.hidden : m.intermediate;
  Workspace w{};
  w.x = at;
  at += aligned_floats(R * m.hidden);
  w.wide = at;
  at += aligned_floats(R * wide_width(m));
  w.sum = at;
  at += aligned_floats(R * m.hidden);
  w.product = at;
  at += product_scratch_floats(k);
  w.attention = long_attention_scratch(at, longest, m.hidden / m.heads);
  return w;
}

size_t longest_sequence(const Sequences& sequences) {
  size_t longest = 0;
  for (size_t b = 0; b < sequences.count; ++b) {
    const auto L = static_cast<size_t>(sequences.offsets[b + 1] - sequences.offsets[b]);
    longest = L > longest ? L : longest;
  }
  return longest;
}

void encode(const EncoderWeights& m, float* x, size_t rows, const Sequences& sequences, float* scratch) {
  const size_t H = m.hidden;
  const size_t I = m.intermediate;
  const Workspace w = workspace(m, rows, longest_sequence(sequences), scratch);
  const AttentionShape shape{H, m.heads, H / m.heads, 3 * H,
                             1.0f / __builtin_sqrtf(static_cast<float>(H / m.heads))};
  // The rows past the last one (up to a whole tile) are computed and never read.
  const size_t R = round_up(rows, MR);
  for (size_t i = rows * H; i < R * H; ++i) w.x[i] = 0.0f;
  layer_norm(x, w.x, rows, H, m.emb_ln_w, m.emb_ln_b, m.layer_norm_eps);

  float* qkv = w.wide;                 // [R, 3H]
  float* context = w.wide + R * 3 * H;  // [R, H]
  float* inter = w.wide;               // [R, I]
  for (size_t l = 0; l < m.layer_count; ++l) {
    const LayerWeights& L = m.layers[l];
    product(rows, 3 * H, H, w.x, H, L.qkv_w, qkv, 3 * H, w.product, AddBias{L.qkv_b});
    for (size_t b = 0; b < sequences.count; ++b) {
      const auto r0 = static_cast<size_t>(sequences.offsets[b]);
      const auto len = static_cast<size_t>(sequences.offsets[b + 1]) - r0;
      for (size_t h = 0; h < shape.heads; ++h) {
        const float* q = qkv + r0 * 3 * H + h * shape.dim;
        float* out = context + r0 * H + h * shape.dim;
        if (len <= SHORT_SEQUENCE) {
          short_attention(shape, q, q + H, q + 2 * H, len, out);
        } else {
          long_attention(shape, q, q + H, q + 2 * H, len, out, w.attention);
        }
      }
    }
    product(rows, H, H, context, H, L.out_w, w.sum, H, w.product, AddBiasAndResidual{L.out_b, w.x});
    layer_norm(w.sum, w.x, rows, H, L.ln1_w, L.ln1_b, m.layer_norm_eps);
    product(rows, I, H, w.x, H, L.inter_w, inter, I, w.product, AddBiasThenGelu{L.inter_b});
    product(rows, H, I, inter, I, L.ffn_w, w.sum, H, w.product, AddBiasAndResidual{L.ffn_b, w.x});
    layer_norm(w.sum, w.x, rows, H, L.ln2_w, L.ln2_b, m.layer_norm_eps);
  }
  for (size_t i = 0; i < rows * H; ++i) x[i] = w.x[i];
}

// ---- dot products of rows ------------------------------------------------------------

// Rows taken per product where they go through scratch memory: one packed
// block's.
size_t rows_per_product(size_t k) { return tiles_per_block(k) * MR; }

size_t linear_scratch_floats(size_t, size_t n, size_t k) {
  return aligned_floats(rows_per_product(k) * round_up(n, NR)) + product_scratch_floats(k);
}

// out [m, n] = x [m, k] · wᵀ, w packed by pack_weights. Whole tiles go
// straight to out when n is a multiple of NR; the rest through scratch.
void linear(const float* x, size_t m, size_t k, const float* packed, size_t n, float* out, float* scratch) {
  const size_t ldc = round_up(n, NR);
  float* c = scratch;
  const size_t step = rows_per_product(k);
  float* rows = c + aligned_floats(step * ldc);
  size_t i0 = 0;
  if (n % NR == 0 && m >= MR) {
    i0 = m / MR * MR;
    product(i0, n, k, x, k, packed, out, n, rows, NoFinish{});
  }
  for (; i0 < m; i0 += step) {
    const size_t mi = smaller(step, m - i0);
    product(mi, n, k, x + i0 * k, k, packed, c, ldc, rows, NoFinish{});
    for (size_t i = 0; i < mi; ++i)
      for (size_t j = 0; j < n; ++j) out[(i0 + i) * n + j] = c[i * ldc + j];
  }
}

size_t dot_scratch_floats(size_t m, size_t n, size_t d) {
  return aligned_floats(packed_floats(n, d)) + linear_scratch_floats(m, n, d);
}

void dot_products(const float* a, size_t m, const float* b, size_t n, size_t d, float* out, float* scratch) {
  if (m == 0 || n == 0) return;
  if (d == 0) {
    for (size_t i = 0; i < m * n; ++i) out[i] = 0.0f;
    return;
  }
  pack_weights(b, n, d, d, scratch);
  linear(a, m, d, scratch, n, out, scratch + aligned_floats(packed_floats(n, d)));
}

constexpr Kernels make_kernels(Family family) {
  return Kernels{family,  &packed_floats,         &pack_weights, &scratch_floats,     &encode,
                 &linear_scratch_floats, &linear, &dot_scratch_floats, &dot_products};
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels
