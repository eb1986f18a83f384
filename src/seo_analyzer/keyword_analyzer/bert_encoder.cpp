// The BERT encoder: forward passes over token ids, mean pooling and
// normalisation, on the CPU with the encoder's own kernels
// (encoder_kernels.h) and on CUDA devices with libtorch. Built into the
// model library (see bert_encoder.h), never into the program itself.
#include "seo_analyzer/keyword_analyzer/bert_encoder.h"

#include <sys/mman.h>
#include <torch/torch.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>

#include "seo_analyzer/keyword_analyzer/aligned_floats.h"
#include "seo_analyzer/utils/platform/cpu_time.h"
#include "seo_analyzer/utils/platform/memory_pages.h"

namespace quenlow::seo_analyzer::keyword_analyzer::bert {

namespace {

// A forward pass takes at most this many tokens, so that its largest
// intermediate (tokens x 1536 floats) stays at 3 MB on each of the model
// threads (passes of 1 024 tokens hold twice as much, and run no faster),
// and this many sequences. On the CPU the passes' sizes change nothing in
// the results: the kernels compute every row from that row (and, in
// attention, its own sequence) alone.
constexpr std::size_t TOKENS_PER_BATCH = 512;
constexpr std::size_t SEQUENCES_PER_BATCH = 1024;

using platform::thread_cpu_seconds;

class UsedRows {
 public:
  UsedRows(const float* table, int64_t rows, int64_t width)
      : table_(table),
        rows_(rows),
        width_(static_cast<std::size_t>(width)),
        bytes_(static_cast<std::size_t>(rows) * width_ * sizeof(float)),
        slot_(new std::atomic<int32_t>[rows]) {
    for (int64_t i = 0; i < rows_; ++i) slot_[i].store(-1, std::memory_order_relaxed);
    // Reserved, not resident: only the pages rows are copied to count.
    void* store = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (store == MAP_FAILED) throw std::bad_alloc();
    store_ = static_cast<float*>(store);
    drop_table_pages_ = platform::is_clean_read_only_file_memory(table_, bytes_);
  }
  ~UsedRows() { munmap(store_, bytes_); }
  UsedRows(const UsedRows&) = delete;
  UsedRows& operator=(const UsedRows&) = delete;

  // Writes the rows of `ids` one after another to `out` (ids.size() x width).
  void gather(const std::vector<int64_t>& ids, float* out) {
    bool missing = false;
    for (const int64_t id : ids) {
      if (id < 0 || id >= rows_) throw std::out_of_range("token id " + std::to_string(id) + " is outside the vocabulary");
      missing = missing || slot_[id].load(std::memory_order_acquire) < 0;
    }
    if (missing) copy_missing(ids);
    const std::size_t row_bytes = width_ * sizeof(float);
    for (const int64_t id : ids) {
      std::memcpy(out, store_ + static_cast<std::size_t>(slot_[id].load(std::memory_order_acquire)) * width_, row_bytes);
      out += width_;
    }
  }

 private:
  void copy_missing(const std::vector<int64_t>& ids) {
    std::lock_guard lock(mutex_);
    bool copied = false;
    for (const int64_t id : ids) {
      if (slot_[id].load(std::memory_order_relaxed) >= 0) continue;
      std::memcpy(store_ + static_cast<std::size_t>(used_) * width_, table_ + static_cast<std::size_t>(id) * width_,
                  width_ * sizeof(float));
      slot_[id].store(used_++, std::memory_order_release);
      copied = true;
    }
    if (copied && drop_table_pages_) platform::drop_file_pages(table_, bytes_);
  }

  const float* table_;
  int64_t rows_;
  std::size_t width_;
  std::size_t bytes_;  // the table's size, and the store's
  std::unique_ptr<std::atomic<int32_t>[]> slot_;  // a row's place in the store, -1 before it is copied
  float* store_ = nullptr;
  bool drop_table_pages_ = false;
  std::mutex mutex_;  // copies rows
  int32_t used_ = 0;  // rows copied
};

// The work counters (EncoderStats), summed over all encoding threads, and
// the split of a call's texts into forward passes.
class CountingEncoder : public Encoder {
 public:
  EncoderStats stats() const override {
    return {texts_done.load(), tokens_done.load(), rows_done.load(), passes_done.load(),
            static_cast<double>(cpu_nanoseconds.load()) * 1e-9};
  }

 protected:
  void record(std::size_t texts, std::uint64_t tokens, std::uint64_t rows, std::uint64_t passes, double cpu) const {
    texts_done += texts;
    tokens_done += tokens;
    rows_done += rows;
    passes_done += passes;
    cpu_nanoseconds += static_cast<std::uint64_t>(std::max(0.0, cpu) * 1e9);
  }

  // Calls pass(order, begin, end) for each forward pass: the sequences
  // order[begin .. end), shortest first (on the CPU this only groups similar
  // work; on other devices each batch pads little), as many as fit the token
  // budget (packed one after another, or padded to the longest).
  template <class Pass>
  static std::uint64_t for_each_pass(const std::vector<std::vector<int64_t>>& ids, bool packed, const Pass& pass) {
    std::vector<std::size_t> order(ids.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ids[a].size() < ids[b].size(); });
    std::uint64_t passes = 0;
    std::size_t begin = 0;
    while (begin < order.size()) {
      std::size_t end = begin;
      std::size_t tokens = 0;
      while (end < order.size() && end - begin < SEQUENCES_PER_BATCH) {
        const std::size_t len = ids[order[end]].size();
        const std::size_t next = packed ? tokens + len : (end - begin + 1) * len;
        if (end > begin && next > TOKENS_PER_BATCH) break;
        tokens = next;
        ++end;
      }
      pass(order, begin, end);
      ++passes;
      begin = end;
    }
    return passes;
  }

 private:
  mutable std::atomic<std::uint64_t> texts_done{0}, tokens_done{0}, rows_done{0}, passes_done{0};
  mutable std::atomic<std::uint64_t> cpu_nanoseconds{0};
};

// Mean pooling of one sequence's rows of the hidden states (rows begin to
// end, `width` floats each), scaled to unit length when the model
// normalises. Plain loops in a fixed order, so that the result depends on
// these rows alone.
void pool(const float* hidden, std::size_t width, int64_t begin, int64_t end, bool normalize, std::vector<float>& out) {
  std::vector<double> sum(width, 0.0);
  for (int64_t r = begin; r < end; ++r) {
    const float* row = hidden + static_cast<std::size_t>(r) * width;
    for (std::size_t k = 0; k < width; ++k) sum[k] += row[k];
  }
  const double count = std::max<double>(1.0, static_cast<double>(end - begin));
  out.resize(width);
  double squares = 0.0;
  for (std::size_t k = 0; k < width; ++k) {
    out[k] = static_cast<float>(sum[k] / count);
    squares += static_cast<double>(out[k]) * out[k];
  }
  if (!normalize) return;
  const double norm = std::max(std::sqrt(squares), 1e-12);
  for (std::size_t k = 0; k < width; ++k) out[k] = static_cast<float>(out[k] / norm);
}

// A tensor's floats, copied out of the model file (whose bytes need not be
// aligned for floats).
std::vector<float> floats_of(const TensorView& view) {
  std::vector<float> v(view.bytes.size() / sizeof(float));
  std::memcpy(v.data(), view.bytes.data(), v.size() * sizeof(float));
  return v;
}

// The encoder on the CPU, with the encoder's own kernels. Its weights are
// copied out of the model file once, the matrices packed for the kernels
// (42 MB), and the file's pages given back: only the word-piece rows are
// read from the file later, on first use (UsedRows).
class CpuEncoder final : public CountingEncoder {
 public:
  CpuEncoder(const BuildRequest& request, std::string& error)
      : cfg_(request.config), kernels_(kernels::kernels_for(request.kernels)) {
    const EncoderConfig& c = cfg_;
    const auto H = static_cast<std::size_t>(c.hidden);
    const auto I = static_cast<std::size_t>(c.intermediate);
    const auto heads = static_cast<std::size_t>(c.heads);
    if (H % 32 != 0 || I % 32 != 0 || H / heads > 256) {
      error = "the model's shape (hidden size " + std::to_string(H) + ", intermediate size " + std::to_string(I) +
              ", " + std::to_string(heads) + " heads) is not one the CPU kernels compute";
      return;
    }
    const auto& views = *request.weights;
    const TensorView& words = views.at("embeddings.word_embeddings.weight");
    word_rows_ = std::make_unique<UsedRows>(reinterpret_cast<const float*>(words.bytes.data()), c.vocab_size, c.hidden);

    // Every other weight is copied into aligned memory of its own: vectors
    // as they are (several in a row where the kernels read them as one),
    // matrices packed for the kernels.
    auto own = [&](std::size_t floats) {
      stores_.emplace_back(floats);
      return stores_.back().data();
    };
    auto floats = [&](std::initializer_list<std::string> names) {
      std::vector<float> all;
      for (const auto& name : names) {
        const std::vector<float> one = floats_of(views.at(name));
        all.insert(all.end(), one.begin(), one.end());
      }
      return all;
    };
    auto copy = [&](std::initializer_list<std::string> names) -> const float* {
      const std::vector<float> all = floats(names);
      float* to = own(all.size());
      std::copy(all.begin(), all.end(), to);
      return to;
    };
    // Rows of k floats, packed for products x · wᵀ.
    auto pack = [&](std::initializer_list<std::string> names, std::size_t k) -> const float* {
      const std::vector<float> rows = floats(names);
      float* to = own(kernels_.packed_floats(rows.size() / k, k));
      kernels_.pack_weights(rows.data(), rows.size() / k, k, k, to);
      return to;
    };
    positions_ = copy({"embeddings.position_embeddings.weight"});
    type0_ = copy({"embeddings.token_type_embeddings.weight"});  // row 0 is the only type
    weights_.hidden = H;
    weights_.heads = heads;
    weights_.intermediate = I;
    weights_.layer_norm_eps = static_cast<float>(c.layer_norm_eps);
    weights_.emb_ln_w = copy({"embeddings.LayerNorm.weight"});
    weights_.emb_ln_b = copy({"embeddings.LayerNorm.bias"});
    for (int64_t l = 0; l < c.layers; ++l) {
      auto name = [&](const char* rest) { return layer_weight_name(l, rest); };
      kernels::LayerWeights w;
      w.qkv_w = pack({name("attention.self.query.weight"), name("attention.self.key.weight"),
                      name("attention.self.value.weight")},
                     H);
      w.qkv_b = copy({name("attention.self.query.bias"), name("attention.self.key.bias"),
                      name("attention.self.value.bias")});
      w.out_w = pack({name("attention.output.dense.weight")}, H);
      w.out_b = copy({name("attention.output.dense.bias")});
      w.ln1_w = copy({name("attention.output.LayerNorm.weight")});
      w.ln1_b = copy({name("attention.output.LayerNorm.bias")});
      w.inter_w = pack({name("intermediate.dense.weight")}, H);
      w.inter_b = copy({name("intermediate.dense.bias")});
      w.ffn_w = pack({name("output.dense.weight")}, I);
      w.ffn_b = copy({name("output.dense.bias")});
      w.ln2_w = copy({name("output.LayerNorm.weight")});
      w.ln2_b = copy({name("output.LayerNorm.bias")});
      layers_.push_back(w);
    }
    weights_.layers = layers_.data();
    weights_.layer_count = layers_.size();

    // The file's pages of everything copied are not read again.
    for (const auto& [name, view] : views) {
      if (&view == &words) continue;
      if (platform::is_clean_read_only_file_memory(view.bytes.data(), view.bytes.size())) {
        platform::drop_file_pages(view.bytes.data(), view.bytes.size());
      }
    }
  }

  std::vector<std::vector<float>> encode(const std::vector<std::vector<int64_t>>& ids) const override {
    const auto H = static_cast<std::size_t>(cfg_.hidden);
    // Each thread keeps its buffers for its life: no allocation per pass.
    thread_local AlignedFloats x_buffer, scratch_buffer;
    std::vector<std::vector<float>> out(ids.size());
    const double cpu_start = thread_cpu_seconds();
    std::uint64_t tokens_in = 0;
    std::vector<int64_t> flat;
    std::vector<int64_t> offsets;
    const std::uint64_t passes = for_each_pass(ids, true, [&](const std::vector<std::size_t>& order, std::size_t begin,
                                                              std::size_t end) {
      flat.clear();
      offsets.assign(1, 0);
      std::size_t longest = 0;
      for (std::size_t r = begin; r < end; ++r) {
        const auto& seq = ids[order[r]];
        flat.insert(flat.end(), seq.begin(), seq.end());
        offsets.push_back(static_cast<int64_t>(flat.size()));
        longest = std::max(longest, seq.size());
      }
      if (longest > static_cast<std::size_t>(cfg_.max_positions)) {
        throw std::out_of_range("a sequence of " + std::to_string(longest) + " tokens is longer than the model's " +
                                std::to_string(cfg_.max_positions) + " positions");
      }
      const std::size_t rows = flat.size();
      tokens_in += rows;
      x_buffer.reserve(std::max<std::size_t>(1, rows * H));
      float* x = x_buffer.data();
      word_rows_->gather(flat, x);
      for (std::size_t b = 0; b + 1 < offsets.size(); ++b) {
        for (int64_t r = offsets[b]; r < offsets[b + 1]; ++r) {
          const float* position = positions_ + static_cast<std::size_t>(r - offsets[b]) * H;
          float* row = x + static_cast<std::size_t>(r) * H;
          for (std::size_t k = 0; k < H; ++k) row[k] = (row[k] + position[k]) + type0_[k];
        }
      }
      scratch_buffer.reserve(kernels_.scratch_floats(weights_, rows, longest));
      kernels_.encode(weights_, x, rows, kernels::Sequences{offsets.data(), end - begin}, scratch_buffer.data());
      for (std::size_t r = begin; r < end; ++r) {
        const std::size_t b = r - begin;
        pool(x, H, offsets[b], offsets[b + 1], cfg_.normalize, out[order[r]]);
      }
    });
    record(ids.size(), tokens_in, tokens_in, passes, thread_cpu_seconds() - cpu_start);
    return out;
  }

 private:
  EncoderConfig cfg_;
  const kernels::Kernels& kernels_;
  std::unique_ptr<UsedRows> word_rows_;
  std::vector<AlignedFloats> stores_;  // the other weights
  const float* positions_ = nullptr;
  const float* type0_ = nullptr;
  std::vector<kernels::LayerWeights> layers_;
  kernels::EncoderWeights weights_;
};

// A layer's weights on a CUDA device.
struct Layer {
  torch::Tensor q_w, q_b, k_w, k_b, v_w, v_b, out_w, out_b, ln1_w, ln1_b, inter_w, inter_b, ffn_w, ffn_b, ln2_w, ln2_b;
};

// The encoder on a CUDA device, with libtorch: sequences padded to the
// longest of their batch.
class TorchEncoder final : public CountingEncoder {
 public:
  EncoderConfig cfg;
  torch::Device torch_device;
  torch::Tensor word_emb, pos_emb, type_emb0, emb_ln_w, emb_ln_b;
  std::vector<Layer> layers;

  TorchEncoder(const EncoderConfig& c, torch::Device device) : cfg(c), torch_device(device) {}

  // ids [B, L], real lengths per row. Returns the pooled [B, H].
  torch::Tensor forward_padded(const torch::Tensor& ids, const std::vector<int64_t>& lengths) const {
    const int64_t B = ids.size(0);
    const int64_t L = ids.size(1);
    const int64_t H = cfg.hidden;
    const int64_t heads = cfg.heads;
    const int64_t head_dim = H / heads;
    auto opts = torch::TensorOptions().dtype(torch::kFloat32).device(torch_device);
    auto positions = torch::arange(L, torch::TensorOptions().dtype(torch::kInt64)).unsqueeze(0);
    auto lens = torch::tensor(lengths, torch::TensorOptions().dtype(torch::kInt64)).unsqueeze(1);
    auto valid = (positions < lens).to(torch_device);
    torch::Tensor mask = valid.to(torch::kFloat32);
    torch::Tensor additive = torch::zeros({B, L}, opts)
                                 .masked_fill(valid.logical_not(), -std::numeric_limits<float>::infinity())
                                 .view({B, 1, 1, L});
    torch::Tensor x = word_emb.index_select(0, ids.reshape({-1})).view({B, L, H});
    x = x + pos_emb.narrow(0, 0, L).unsqueeze(0) + type_emb0;
    x = torch::layer_norm(x.reshape({B * L, H}), {H}, emb_ln_w, emb_ln_b, cfg.layer_norm_eps);
    const double scale = 1.0 / std::sqrt(static_cast<double>(head_dim));
    for (const Layer& layer : layers) {
      auto project = [&](const torch::Tensor& bias, const torch::Tensor& weight) {
        return torch::addmm(bias, x, weight.t()).view({B, L, heads, head_dim}).transpose(1, 2);
      };
      torch::Tensor scores =
          torch::matmul(project(layer.q_b, layer.q_w), project(layer.k_b, layer.k_w).transpose(-1, -2))
              .mul_(scale)
              .add_(additive);
      torch::Tensor ctx = torch::matmul(torch::softmax(scores, -1), project(layer.v_b, layer.v_w))
                              .transpose(1, 2)
                              .reshape({B * L, H});
      torch::Tensor attn = torch::addmm(layer.out_b, ctx, layer.out_w.t());
      x = torch::layer_norm(attn.add_(x), {H}, layer.ln1_w, layer.ln1_b, cfg.layer_norm_eps);
      torch::Tensor inter = torch::gelu(torch::addmm(layer.inter_b, x, layer.inter_w.t()));
      torch::Tensor out = torch::addmm(layer.ffn_b, inter, layer.ffn_w.t());
      x = torch::layer_norm(out.add_(x), {H}, layer.ln2_w, layer.ln2_b, cfg.layer_norm_eps);
    }
    torch::Tensor hidden = x.view({B, L, H});
    torch::Tensor pooled = (hidden * mask.unsqueeze(-1)).sum(1) / mask.sum(1, /*keepdim=*/true).clamp_min(1e-9);
    if (cfg.normalize) pooled = pooled / pooled.norm(2, {1}, /*keepdim=*/true).clamp_min(1e-12);
    return pooled;
  }

  std::vector<std::vector<float>> encode(const std::vector<std::vector<int64_t>>& ids) const override {
    std::vector<std::vector<float>> out(ids.size());
    const double cpu_start = thread_cpu_seconds();
    std::uint64_t tokens_in = 0;
    std::uint64_t rows_in = 0;
    c10::InferenceMode inference;
    const std::uint64_t passes = for_each_pass(ids, false, [&](const std::vector<std::size_t>& order, std::size_t begin,
                                                               std::size_t end) {
      const auto B = static_cast<int64_t>(end - begin);
      const auto L = static_cast<int64_t>(ids[order[end - 1]].size());
      torch::Tensor batch = torch::zeros({B, L}, torch::TensorOptions().dtype(torch::kInt64));
      auto* p = batch.data_ptr<int64_t>();
      std::vector<int64_t> lengths;
      for (int64_t r = 0; r < B; ++r) {
        const auto& row = ids[order[begin + static_cast<std::size_t>(r)]];
        std::copy(row.begin(), row.end(), p + r * L);
        lengths.push_back(static_cast<int64_t>(row.size()));
        tokens_in += row.size();
      }
      rows_in += static_cast<std::uint64_t>(B * L);
      const torch::Tensor pooled = forward_padded(batch.to(torch_device), lengths).to(torch::kCPU).contiguous();
      const float* f = pooled.data_ptr<float>();
      const auto dim = static_cast<int64_t>(cfg.hidden);
      for (int64_t r = 0; r < B; ++r) {
        out[order[begin + static_cast<std::size_t>(r)]].assign(f + r * dim, f + (r + 1) * dim);
      }
    });
    record(ids.size(), tokens_in, rows_in, passes, thread_cpu_seconds() - cpu_start);
    return out;
  }
};

std::unique_ptr<Encoder> build_cuda(const BuildRequest& request, std::string& error) {
  if (!torch::cuda::is_available()) {
    error = "CUDA device " + std::to_string(request.device_index) +
            " is not available (no CUDA device, or the tensor library was built without CUDA)";
    return nullptr;
  }
  if (request.device_index >= static_cast<int>(torch::cuda::device_count())) {
    error = "CUDA device " + std::to_string(request.device_index) + " does not exist";
    return nullptr;
  }
  const torch::Device device(torch::kCUDA, static_cast<c10::DeviceIndex>(request.device_index));
  const EncoderConfig& c = request.config;
  c10::InferenceMode inference;
  auto encoder = std::make_unique<TorchEncoder>(c, device);
  // One copy of each weight on the device.
  auto tensor = [&](const std::string& name) {
    const TensorView& v = request.weights->at(name);
    torch::Tensor t = torch::empty(v.shape, torch::TensorOptions().dtype(torch::kFloat32));
    std::memcpy(t.data_ptr(), v.bytes.data(), v.bytes.size());
    return t.to(device);
  };
  encoder->word_emb = tensor("embeddings.word_embeddings.weight");
  encoder->pos_emb = tensor("embeddings.position_embeddings.weight");
  encoder->type_emb0 = tensor("embeddings.token_type_embeddings.weight")[0];
  encoder->emb_ln_w = tensor("embeddings.LayerNorm.weight");
  encoder->emb_ln_b = tensor("embeddings.LayerNorm.bias");
  for (int64_t i = 0; i < c.layers; ++i) {
    auto w = [&](const char* rest) { return tensor(layer_weight_name(i, rest)); };
    Layer l;
    l.q_w = w("attention.self.query.weight");
    l.q_b = w("attention.self.query.bias");
    l.k_w = w("attention.self.key.weight");
    l.k_b = w("attention.self.key.bias");
    l.v_w = w("attention.self.value.weight");
    l.v_b = w("attention.self.value.bias");
    l.out_w = w("attention.output.dense.weight");
    l.out_b = w("attention.output.dense.bias");
    l.ln1_w = w("attention.output.LayerNorm.weight");
    l.ln1_b = w("attention.output.LayerNorm.bias");
    l.inter_w = w("intermediate.dense.weight");
    l.inter_b = w("intermediate.dense.bias");
    l.ffn_w = w("output.dense.weight");
    l.ffn_b = w("output.dense.bias");
    l.ln2_w = w("output.LayerNorm.weight");
    l.ln2_b = w("output.LayerNorm.bias");
    encoder->layers.push_back(std::move(l));
  }
  return encoder;
}

std::unique_ptr<Encoder> build(const BuildRequest& request, std::string& error) {
  if (request.cuda) return build_cuda(request, error);
  if (!kernels::cpu_supports(request.kernels)) {
    error = std::string("this CPU cannot run the ") + kernels::family_name(request.kernels) + " kernels";
    return nullptr;
  }
  auto encoder = std::make_unique<CpuEncoder>(request, error);
  if (!error.empty()) return nullptr;
  return encoder;
}

void set_threads(int threads) { torch::set_num_threads(std::max(1, threads)); }

bool cuda_available() { return torch::cuda::is_available(); }

constexpr Library LIBRARY{&build, &set_threads, &cuda_available};

}  // namespace

}  // namespace quenlow::seo_analyzer::keyword_analyzer::bert

extern "C" __attribute__((visibility("default"))) const quenlow::seo_analyzer::keyword_analyzer::bert::Library*
quenlow_model_library() {
  return &quenlow::seo_analyzer::keyword_analyzer::bert::LIBRARY;
}
