// The sentence encoder's CPU kernels: matrix products, layer normalisation,
// GELU and attention, written for three instruction-set families and chosen
// by what the CPU can do (not by its model number).
//
// A text's vector must depend on the text alone, so every kernel computes
// each output element in one fixed order that nothing else decides: a
// product sums its k terms one after another, from the first to the last,
// in one running fused multiply-add per element, whatever the number of
// rows, the row's position or the instruction set's width; the other steps
// are element by element or work within one row (or one sequence). The
// AVX2 and AVX-512 kernels therefore agree bit for bit; the generic kernels
// (for CPUs without FMA) round the products' terms separately and agree
// with themselves only.
#pragma once

#include <cstddef>
#include <cstdint>

// The innermost loops of the kernels (a tile's sums, the packing
// transposes) go without sanitizer checks: instrumented, their running sums
// and rows would live in memory instead of registers, 27 times slower. The
// code around them, which decides every address they touch, stays checked.
#define QUENLOW_KERNEL_LOOP __attribute__((no_sanitize("address", "undefined")))

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {

enum class Family { Generic, Avx2, Avx512 };

// "generic", "avx2" or "avx512": the values of the QUENLOW_KERNELS setting.
const char* family_name(Family family);

// Whether this CPU (and the operating system) can run the family's kernels.
bool cpu_supports(Family family);

// The family the kernels run in: the one QUENLOW_KERNELS names, else the
// widest family this CPU supports. A setting that names no family, or one
// this CPU cannot run, cannot be honoured: `problem` says why, and `family`
// is then the CPU's own choice.
struct Choice {
  Family family = Family::Generic;
  bool forced = false;              // named by QUENLOW_KERNELS
  const char* problem = nullptr;    // why the setting cannot be honoured
};
Choice choose_family(const char* setting);
// The same, from the process environment.
Choice choose_family();

// One encoder layer's weights as the kernels read them. The matrices are
// packed (pack_weights) for the family that runs them; the vectors are
// plain float arrays.
struct LayerWeights {
  const float* qkv_w = nullptr;  // [3H, H]: query, key and value projections, packed as one
  const float* qkv_b = nullptr;  // [3H]
  const float* out_w = nullptr;  // [H, H] packed
  const float* out_b = nullptr;
  const float* ln1_w = nullptr;
  const float* ln1_b = nullptr;
  const float* inter_w = nullptr;  // [I, H] packed
  const float* inter_b = nullptr;
  const float* ffn_w = nullptr;  // [H, I] packed
  const float* ffn_b = nullptr;
  const float* ln2_w = nullptr;
  const float* ln2_b = nullptr;
};

struct EncoderWeights {
  std::size_t hidden = 0;        // H
  std::size_t heads = 0;
  std::size_t intermediate = 0;  // I
  float layer_norm_eps = 1e-12f;
  const float* emb_ln_w = nullptr;
  const float* emb_ln_b = nullptr;
  const LayerWeights* layers = nullptr;
  std::size_t layer_count = 0;
};

// Sequences packed one after another: sequence b has rows
// offsets[b] .. offsets[b + 1] - 1 of the [rows, H] activations.
struct Sequences {
  const std::int64_t* offsets = nullptr;
  std::size_t count = 0;
};

struct Kernels {
  Family family;
  // Floats that pack_weights writes for a matrix of n rows and k columns.
  std::size_t (*packed_floats)(std::size_t n, std::size_t k);
  // Packs w [n, k] (rows of k floats, `ldw` floats apart) for products
  // x · wᵀ into `out` (packed_floats(n, k) floats).
  void (*pack_weights)(const float* w, std::size_t n, std::size_t k, std::size_t ldw, float* out);
  // Floats of scratch memory that encode needs for `rows` rows in
  // sequences of at most `longest` rows.
  std::size_t (*scratch_floats)(const EncoderWeights& model, std::size_t rows, std::size_t longest);
  // The encoder's layers over x [rows, H] (the embeddings, before their
  // layer normalisation): leaves the last hidden states in x. `scratch`
  // holds scratch_floats(...) floats, 64-byte aligned. The model's hidden
  // and intermediate sizes are multiples of 32.
  void (*encode)(const EncoderWeights& model, float* x, std::size_t rows, const Sequences& sequences, float* scratch);
  // out [m, n] = x [m, k] · wᵀ, w packed by pack_weights. `scratch` holds
  // linear_scratch_floats(m, n, k) floats, 64-byte aligned.
  std::size_t (*linear_scratch_floats)(std::size_t m, std::size_t n, std::size_t k);
  void (*linear)(const float* x, std::size_t m, std::size_t k, const float* packed_w, std::size_t n, float* out,
                 float* scratch);
  // Every dot product of the rows of a [m, d] with the rows of b [n, d]:
  // out[i * n + j] = a_i · b_j, each summed over d in order. `scratch` holds
  // dot_scratch_floats(m, n, d) floats, 64-byte aligned.
  std::size_t (*dot_scratch_floats)(std::size_t m, std::size_t n, std::size_t d);
  void (*dot_products)(const float* a, std::size_t m, const float* b, std::size_t n, std::size_t d, float* out,
                       float* scratch);
};

// The kernels of a family; the CPU must support it.
const Kernels& kernels_for(Family family);

}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels
