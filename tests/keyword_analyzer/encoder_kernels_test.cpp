/*
 * Tests the encoder kernels of each family (generic, AVX2, AVX-512) against a small two-layer
 * encoder built from fixed-seed random weights. Packed lays the weights out for one family. encode
 * concatenates sequences into one row buffer with row offsets, runs the family's encode, and
 * splits the result back by input index. Checks cover bit-identical results for a sequence alone
 * or batched in any order, closeness to a double-precision reference pass, dot products, AVX2 and
 * AVX-512 agreeing bit for bit, and the family chosen from a setting string. A family the CPU
 * cannot run is skipped.
 */
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "seo_analyzer/keyword_analyzer/aligned_floats.h"

namespace quenlow::seo_analyzer::keyword_analyzer::kernels {
namespace {

constexpr Family FAMILIES[] = {Family::Generic, Family::Avx2, Family::Avx512};

// Draws uniformly from [-scale, scale) using the caller's generator, so results follow the seed
// and the call order.
std::vector<float> random_floats(std::size_t n, std::mt19937& gen, float scale = 1.0f) {
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> v(n);
  for (float& f : v) f = dist(gen);
  return v;
}

// A small encoder of the model's kind (two layers, two heads of 32) with
// random weights, in plain row-major form.
struct PlainLayer {
  // Matrices are row-major with one row per output. qkv_w stacks the query, key and value rows (3H
  // rows of H), in the order the reference reads them.
  std::vector<float> qkv_w, qkv_b, out_w, out_b, ln1_w, ln1_b, inter_w, inter_b, ffn_w, ffn_b, ln2_w, ln2_b;
};
struct PlainModel {
  // With 64 hidden units and 2 heads, each head is 32 wide.
  std::size_t hidden = 64, heads = 2, intermediate = 128;
  float eps = 1e-12f;
  std::vector<float> emb_ln_w, emb_ln_b;
  std::vector<PlainLayer> layers;
};

// The fixed seed gives every test the same model. Weights are scaled by 1/sqrt(fan-in): 0.125 for
// H=64 and about 0.088 for the 128-wide FFN output. This keeps activations near unit size.
PlainModel random_model() {
  std::mt19937 gen(7);
  PlainModel m;
  const std::size_t H = m.hidden, I = m.intermediate;
  const float w = 1.0f / std::sqrt(static_cast<float>(H));
  m.emb_ln_w = random_floats(H, gen, 1.0f);
  m.emb_ln_b = random_floats(H, gen, 0.1f);
  for (int l = 0; l < 2; ++l) {
    PlainLayer L;
    L.qkv_w = random_floats(3 * H * H, gen, w);
    L.qkv_b = random_floats(3 * H, gen, 0.1f);
    L.out_w = random_floats(H * H, gen, w);
    L.out_b = random_floats(H, gen, 0.1f);
    L.ln1_w = random_floats(H, gen, 1.0f);
    L.ln1_b = random_floats(H, gen, 0.1f);
    L.inter_w = random_floats(I * H, gen, w);
    L.inter_b = random_floats(I, gen, 0.1f);
    L.ffn_w = random_floats(H * I, gen, 1.0f / std::sqrt(static_cast<float>(I)));
    L.ffn_b = random_floats(H, gen, 0.1f);
    L.ln2_w = random_floats(H, gen, 1.0f);
    L.ln2_b = random_floats(H, gen, 0.1f);
    m.layers.push_back(std::move(L));
  }
  return m;
}

// The model packed for one family's kernels.
class Packed {
 public:
  // Matrices are copied into family-specific packed storage owned by this object. Biases and norm
  // weights point straight into m's vectors, so m must outlive every use of weights.
  Packed(const PlainModel& m, const Kernels& k) {
    const std::size_t H = m.hidden, I = m.intermediate;
    for (const PlainLayer& L : m.layers) {
      LayerWeights w;
      w.qkv_w = pack(k, L.qkv_w, 3 * H, H);
      w.out_w = pack(k, L.out_w, H, H);
      w.inter_w = pack(k, L.inter_w, I, H);
      w.ffn_w = pack(k, L.ffn_w, H, I);
      w.qkv_b = L.qkv_b.data();
      w.out_b = L.out_b.data();
      w.ln1_w = L.ln1_w.data();
      w.ln1_b = L.ln1_b.data();
      w.inter_b = L.inter_b.data();
      w.ffn_b = L.ffn_b.data();
      w.ln2_w = L.ln2_w.data();
      w.ln2_b = L.ln2_b.data();
      // layers_ is filled completely before weights.layers takes its data pointer below, so no
      // later push_back can move the array.
      layers_.push_back(w);
    }
    weights.hidden = H;
    weights.heads = m.heads;
    weights.intermediate = I;
    weights.layer_norm_eps = m.eps;
    weights.emb_ln_w = m.emb_ln_w.data();
    weights.emb_ln_b = m.emb_ln_b.data();
    weights.layers = layers_.data();
    weights.layer_count = layers_.size();
  }
  EncoderWeights weights;

 private:
  // Asks the family how many floats its packed layout of an n-by-cols matrix needs, then packs
  // into that buffer. The returned pointer refers to the buffer now held in stores_.
  const float* pack(const Kernels& k, const std::vector<float>& w, std::size_t n, std::size_t cols) {
    stores_.emplace_back(k.packed_floats(n, cols));
    k.pack_weights(w.data(), n, cols, cols, stores_.back().data());
    return stores_.back().data();
  }
  std::vector<AlignedFloats> stores_;
  std::vector<LayerWeights> layers_;
};

// Encodes sequences (each a [len, H] block of embeddings) packed in the
// given order; returns each sequence's hidden states, in input order.
std::vector<std::vector<float>> encode(const Kernels& k, const EncoderWeights& w,
                                       const std::vector<std::vector<float>>& seqs,
                                       const std::vector<std::size_t>& order) {
  // Sequences are appended in the given order and offsets count rows. Lengths 3 and 5 give offsets
  // {0, 3, 8}. The kernel works in place on x, so the hidden states are read back from x after the
  // call. Each batch slot is copied to out[order[b]]; sequences left out of order stay empty.
  const std::size_t H = w.hidden;
  std::vector<float> x;
  std::vector<std::int64_t> offsets{0};
  std::size_t longest = 0;
  for (std::size_t i : order) {
    x.insert(x.end(), seqs[i].begin(), seqs[i].end());
    offsets.push_back(static_cast<std::int64_t>(x.size() / H));
    longest = std::max(longest, seqs[i].size() / H);
  }
  const std::size_t rows = x.size() / H;
  // Scratch size depends on the total rows and on the longest sequence, which bounds the attention
  // work per sequence.
  AlignedFloats scratch(k.scratch_floats(w, rows, longest));
  k.encode(w, x.data(), rows, Sequences{offsets.data(), order.size()}, scratch.data());
  std::vector<std::vector<float>> out(seqs.size());
  for (std::size_t b = 0; b < order.size(); ++b) {
    out[order[b]].assign(x.begin() + offsets[b] * static_cast<std::int64_t>(H),
                         x.begin() + offsets[b + 1] * static_cast<std::int64_t>(H));
  }
  return out;
}

// The same encoder, straight from its definition, in double precision.
std::vector<double> reference(const PlainModel& m, const std::vector<float>& seq) {
  // Forward pass in doubles: embedding layer norm, then per layer a fused QKV projection, per-head
  // softmax attention over all L rows, output projection with residual and norm, erf-based GELU
  // FFN with residual and norm. d is the head width, 32 here.
  const std::size_t H = m.hidden, I = m.intermediate, L = seq.size() / H, d = H / m.heads;
  std::vector<double> x(seq.begin(), seq.end());
  auto layer_norm = [&](std::vector<double>& v, const std::vector<float>& g, const std::vector<float>& b) {
    for (std::size_t r = 0; r < L; ++r) {
      double mean = 0, var = 0;
      for (std::size_t k = 0; k < H; ++k) mean += v[r * H + k];
      mean /= static_cast<double>(H);
      for (std::size_t k = 0; k < H; ++k) var += (v[r * H + k] - mean) * (v[r * H + k] - mean);
      var /= static_cast<double>(H);
      // Uses population variance (divided by H) with eps inside the square root.
      for (std::size_t k = 0; k < H; ++k) v[r * H + k] = (v[r * H + k] - mean) / std::sqrt(var + m.eps) * g[k] + b[k];
    }
  };
  auto linear = [&](const std::vector<double>& in, std::size_t k_in, const std::vector<float>& w,
                    const std::vector<float>& b, std::size_t n) {
    std::vector<double> out(L * n);
    for (std::size_t r = 0; r < L; ++r)
      for (std::size_t j = 0; j < n; ++j) {
        double s = b[j];
        // Row j of w holds output j's weights, so this computes in times w-transposed, plus the
        // bias.
        for (std::size_t k = 0; k < k_in; ++k) s += in[r * k_in + k] * w[j * k_in + k];
        out[r * n + j] = s;
      }
    return out;
  };
  layer_norm(x, m.emb_ln_w, m.emb_ln_b);
  for (const PlainLayer& P : m.layers) {
    const std::vector<double> qkv = linear(x, H, P.qkv_w, P.qkv_b, 3 * H);
    std::vector<double> ctx(L * H, 0.0);
    for (std::size_t h = 0; h < m.heads; ++h)
      for (std::size_t i = 0; i < L; ++i) {
        std::vector<double> s(L);
        // Subtracting the row maximum before exp keeps every term at most 1, which avoids overflow
        // without changing the softmax.
        double mx = -1e300, total = 0;
        for (std::size_t j = 0; j < L; ++j) {
          double dot = 0;
          // Query columns start at h*d in a row's QKV slice, and key columns are offset by H.
          // Values, used below, are offset by 2H.
          for (std::size_t e = 0; e < d; ++e) dot += qkv[i * 3 * H + h * d + e] * qkv[j * 3 * H + H + h * d + e];
          s[j] = dot / std::sqrt(static_cast<double>(d));
          mx = std::max(mx, s[j]);
        }
        for (double& v : s) total += (v = std::exp(v - mx));
        for (std::size_t j = 0; j < L; ++j)
          for (std::size_t e = 0; e < d; ++e) ctx[i * H + h * d + e] += s[j] / total * qkv[j * 3 * H + 2 * H + h * d + e];
      }
    std::vector<double> y = linear(ctx, H, P.out_w, P.out_b, H);
    for (std::size_t i = 0; i < L * H; ++i) y[i] += x[i];
    layer_norm(y, P.ln1_w, P.ln1_b);
    x = y;
    std::vector<double> inter = linear(x, H, P.inter_w, P.inter_b, I);
    for (double& v : inter) v = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
    y = linear(inter, I, P.ffn_w, P.ffn_b, H);
    for (std::size_t i = 0; i < L * H; ++i) y[i] += x[i];
    layer_norm(y, P.ln2_w, P.ln2_b);
    x = y;
  }
  return x;
}

// Sequence lengths around the tile edges of every family and on both sides
// of the short-sequence attention.
const std::vector<std::size_t> LENGTHS = {1, 2, 3, 4, 5, 6, 7, 13, 14, 15, 23, 24, 25, 29, 40, 57};

// Sequence i has LENGTHS[i] rows, which the failure messages rely on.
std::vector<std::vector<float>> random_sequences(std::mt19937& gen, std::size_t H) {
  std::vector<std::vector<float>> seqs;
  for (std::size_t len : LENGTHS) seqs.push_back(random_floats(len * H, gen));
  return seqs;
}

// Compares bytes rather than values, so -0 and +0 differ and identical NaNs match.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class EncoderKernelsTest : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    if (!cpu_supports(GetParam())) GTEST_SKIP() << "this CPU cannot run the " << family_name(GetParam()) << " kernels";
  }
};

// Every sequence comes out the same, bit for bit, encoded alone or packed
// with others in any order: at any row of a pass, in passes of any size.
TEST_P(EncoderKernelsTest, ASequenceDependsOnItselfAlone) {
  // Passing order {i} encodes sequence i alone; only out[i] is filled, and that is the entry
  // taken.
  const Kernels& k = kernels_for(GetParam());
  const PlainModel m = random_model();
  const Packed packed(m, k);
  std::mt19937 gen(11);
  const auto seqs = random_sequences(gen, m.hidden);

  std::vector<std::vector<float>> alone(seqs.size());
  for (std::size_t i = 0; i < seqs.size(); ++i) alone[i] = encode(k, packed.weights, seqs, {i})[i];

  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::size_t> all(seqs.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  orders.push_back(all);
  orders.emplace_back(all.rbegin(), all.rend());
  for (int shuffle = 0; shuffle < 3; ++shuffle) {
    std::shuffle(all.begin(), all.end(), gen);
    orders.push_back(all);
    orders.emplace_back(all.begin(), all.begin() + 5);  // fewer rows than a tile holds, and more
  }
  for (const auto& order : orders) {
    const auto together = encode(k, packed.weights, seqs, order);
    for (std::size_t i : order) {
      EXPECT_TRUE(same_bits(together[i], alone[i])) << "a sequence of " << LENGTHS[i] << " rows";
    }
  }
}

// The kernels compute the encoder: within float rounding of a plain
// double-precision forward pass.
TEST_P(EncoderKernelsTest, MatchesTheEncoderComputedInDoubles) {
  // The largest absolute difference per sequence must stay under 5e-6.
  const Kernels& k = kernels_for(GetParam());
  const PlainModel m = random_model();
  const Packed packed(m, k);
  std::mt19937 gen(13);
  const auto seqs = random_sequences(gen, m.hidden);
  std::vector<std::size_t> all(seqs.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const auto out = encode(k, packed.weights, seqs, all);
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    const std::vector<double> want = reference(m, seqs[i]);
    double worst = 0;
    for (std::size_t e = 0; e < want.size(); ++e) worst = std::max(worst, std::abs(want[e] - out[i][e]));
    EXPECT_LT(worst, 5e-6) << "a sequence of " << LENGTHS[i] << " rows";
  }
}

// Dot products of rows: each score is the same whatever rows share the
// call, and within rounding of the exact one; any sizes.
TEST_P(EncoderKernelsTest, DotProductsOfRows) {
  const Kernels& k = kernels_for(GetParam());
  std::mt19937 gen(17);
  // Sizes from 1 to 384 cross the vector widths. The tolerance grows with d, reaching 3.84e-3 at
  // d=384, because errors add up over more terms.
  for (const std::size_t d : {1u, 7u, 33u, 384u}) {
    const std::size_t n = 45, m = 37;
    const auto a = random_floats(m * d, gen), b = random_floats(n * d, gen);
    AlignedFloats scratch(k.dot_scratch_floats(m, n, d));
    std::vector<float> all(m * n);
    // The result is m-by-n row-major: all[i*n+j] is row i of a dotted with row j of b.
    k.dot_products(a.data(), m, b.data(), n, d, all.data(), scratch.data());
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        double exact = 0;
        for (std::size_t e = 0; e < d; ++e) exact += static_cast<double>(a[i * d + e]) * b[j * d + e];
        EXPECT_NEAR(all[i * n + j], exact, 1e-5 * static_cast<double>(d)) << i << ", " << j << " of d " << d;
      }
    }
    // Row 20 of a against rows 3..9 of b, alone.
    std::vector<float> one(7);
    // One row of a against seven rows of b, reusing the larger scratch. The scores must equal
    // all[20*n+3] through all[20*n+9] bit for bit.
    k.dot_products(a.data() + 20 * d, 1, b.data() + 3 * d, 7, d, one.data(), scratch.data());
    EXPECT_TRUE(same_bits(one, std::vector<float>(all.begin() + 20 * n + 3, all.begin() + 20 * n + 10))) << "d " << d;
  }
}

// Names each instantiation after family_name, so test names show the family.
INSTANTIATE_TEST_SUITE_P(Families, EncoderKernelsTest, ::testing::ValuesIn(FAMILIES),
                         [](const auto& info) { return std::string(family_name(info.param)); });

// The AVX2 and AVX-512 kernels add the same terms in the same order with
// the same fused multiply-adds: a machine of either kind computes the same
// vectors.
TEST(EncoderKernelsFamiliesTest, Avx2AndAvx512AgreeBitForBit) {
  if (!cpu_supports(Family::Avx512)) GTEST_SKIP() << "this CPU cannot run the avx512 kernels";
  const PlainModel m = random_model();
  std::mt19937 gen(19);
  const auto seqs = random_sequences(gen, m.hidden);
  std::vector<std::size_t> all(seqs.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Each family packs its own copy, because Packed lays out weights for the kernels it is given.
  const Packed wide(m, kernels_for(Family::Avx512)), narrow(m, kernels_for(Family::Avx2));
  const auto a = encode(kernels_for(Family::Avx512), wide.weights, seqs, all);
  const auto b = encode(kernels_for(Family::Avx2), narrow.weights, seqs, all);
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_TRUE(same_bits(a[i], b[i])) << "a sequence of " << LENGTHS[i] << " rows";
}

// An unset or empty setting picks the widest family the CPU supports and is not forced. The exact
// lower-case names force a family, honoured only when the CPU supports it. Any other text,
// including "AVX2" in upper case, is forced yet not honoured.
TEST(EncoderKernelsFamiliesTest, ChosenByWhatTheCpuCanDoOrByTheSetting) {
  const Family widest = cpu_supports(Family::Avx512) ? Family::Avx512
                        : cpu_supports(Family::Avx2) ? Family::Avx2
                                                     : Family::Generic;
  struct Case {
    const char* setting;
    Family family;
    bool forced;
    bool honoured;
  };
  const Case cases[] = {
      {nullptr, widest, false, true},
      {"", widest, false, true},
      {"generic", Family::Generic, true, true},
      {"avx2", Family::Avx2, true, cpu_supports(Family::Avx2)},
      {"avx512", Family::Avx512, true, cpu_supports(Family::Avx512)},
      {"AVX2", widest, true, false},
      {"haswell", widest, true, false},
  };
  for (const Case& c : cases) {
    const Choice choice = choose_family(c.setting);
    const std::string label = c.setting ? c.setting : "(unset)";
    EXPECT_EQ(choice.forced, c.forced) << label;
    // Honoured means choose_family reported no problem. The family is checked only in that case.
    EXPECT_EQ(choice.problem == nullptr, c.honoured) << label;
    if (c.honoured) {
      EXPECT_EQ(choice.family, c.family) << label;
    }
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer::kernels
