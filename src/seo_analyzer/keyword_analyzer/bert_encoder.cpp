// The BERT encoder on libtorch: forward passes over token ids, mean pooling
// and normalisation. Built into the model library (see bert_encoder.h),
// never into the program itself.
#include "seo_analyzer/keyword_analyzer/bert_encoder.h"

#include <sys/mman.h>
#include <torch/torch.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>

#include "seo_analyzer/utils/platform/cpu_time.h"
#include "seo_analyzer/utils/platform/memory_pages.h"

namespace quenlow::seo_analyzer::keyword_analyzer::bert {

namespace {

// A layer's weights, all used in place from the model file (the query, key
// and value projections too: fusing them into one matrix would copy 10.6 MB
// of weights for no measurable speed).
struct Layer {
  torch::Tensor q_w, q_b, k_w, k_b, v_w, v_b, out_w, out_b, ln1_w, ln1_b, inter_w, inter_b, ffn_w, ffn_b, ln2_w, ln2_b;
};

// A forward pass takes at most this many tokens, so that its largest
// intermediate (tokens x 1536 floats) stays at 3 MB on each of the model
// threads (passes of 1 024 tokens hold twice as much, and run no faster),
// and this many sequences.
constexpr std::size_t TOKENS_PER_BATCH = 512;
constexpr std::size_t SEQUENCES_PER_BATCH = 1024;
// A packed forward pass has at least this many rows. BLAS libraries take
// other code paths for very small matrix products (OpenBLAS does below a
// few rows), which round differently: a text's embedding would then depend
// on how many other tokens shared its pass. From this size on, every row of
// a product is computed the same way whatever the number of rows, so a
// text's embedding is the same alone and in any batch. Shorter passes get a
// filler sequence whose result is dropped.
constexpr std::size_t MIN_ROWS_PER_PASS = 64;
// Sequences up to this length take the attention loops; longer ones matrix
// products.
constexpr int64_t SHORT_SEQUENCE = 24;

using platform::thread_cpu_seconds;

// The rows of the word-piece table (30 522 x 384 floats, 47 MB: half the
// model) that the run has used, copied out of the model file on first use
// into a store of their own, one after another. A site uses about a third
// of the table; reading those rows in place would map nearly all of it
// (the kernel maps a file's pages in blocks of 16 around each one read),
// so once rows are copied the table's pages are dropped from the process
// again, when they are the file's own read-only pages. A row's floats are
// copied unchanged: the embeddings are the same.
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

class TorchEncoder final : public Encoder {
 public:
  EncoderConfig cfg;
  torch::Device torch_device{torch::kCPU};
  torch::Tensor word_emb, pos_emb, type_emb0, emb_ln_w, emb_ln_b;
  std::unique_ptr<UsedRows> word_rows;  // word_emb's rows, on the CPU
  std::vector<Layer> layers;

  // Work counters (EncoderStats), summed over all encoding threads.
  mutable std::atomic<std::uint64_t> texts_done{0}, tokens_done{0}, rows_done{0}, passes_done{0};
  mutable std::atomic<std::uint64_t> cpu_nanoseconds{0};

  explicit TorchEncoder(const EncoderConfig& c) : cfg(c) {}

  void record(std::size_t texts, std::uint64_t tokens, std::uint64_t rows, std::uint64_t passes, double cpu) const {
    texts_done += texts;
    tokens_done += tokens;
    rows_done += rows;
    passes_done += passes;
    cpu_nanoseconds += static_cast<std::uint64_t>(std::max(0.0, cpu) * 1e9);
  }

  EncoderStats stats() const override {
    return {texts_done.load(), tokens_done.load(), rows_done.load(), passes_done.load(),
            static_cast<double>(cpu_nanoseconds.load()) * 1e-9};
  }

  // The encoder over sequences packed one after another without padding:
  // ids [T] and the start of each sequence in offsets (B + 1 entries, the
  // last one T). Every per-token step runs on all T tokens at once; only
  // attention looks at sequence boundaries. Returns the last hidden states
  // [T, H].
  torch::Tensor forward_packed(const std::vector<int64_t>& ids, const std::vector<int64_t>& offsets) const {
    const auto T = static_cast<int64_t>(ids.size());
    const auto B = static_cast<int64_t>(offsets.size()) - 1;
    const int64_t H = cfg.hidden;
    auto i64 = torch::TensorOptions().dtype(torch::kInt64);
    std::vector<int64_t> positions(ids.size());
    for (int64_t b = 0; b < B; ++b) {
      for (int64_t r = offsets[b]; r < offsets[b + 1]; ++r) positions[r] = r - offsets[b];
    }
    const auto pos_t = torch::from_blob(positions.data(), {T}, i64);

    torch::Tensor x = torch::empty({T, H}, torch::TensorOptions().dtype(torch::kFloat32));
    word_rows->gather(ids, x.data_ptr<float>());
    x.add_(pos_emb.index_select(0, pos_t)).add_(type_emb0);
    x = torch::layer_norm(x, {H}, emb_ln_w, emb_ln_b, cfg.layer_norm_eps);
    // Every intermediate is let go as soon as the next step has used it, and
    // the largest (tokens x 1536) is activated in place: a pass of 512
    // tokens holds about 4.5 MB at a time.
    for (const Layer& layer : layers) {
      torch::Tensor attn;
      {
        torch::Tensor ctx = packed_attention(torch::addmm(layer.q_b, x, layer.q_w.t()),  // [T, H] each
                                             torch::addmm(layer.k_b, x, layer.k_w.t()),
                                             torch::addmm(layer.v_b, x, layer.v_w.t()), offsets);
        attn = torch::addmm(layer.out_b, ctx, layer.out_w.t());
      }
      x = torch::layer_norm(attn.add_(x), {H}, layer.ln1_w, layer.ln1_b, cfg.layer_norm_eps);
      attn.reset();
      torch::Tensor out;
      {
        torch::Tensor inter = torch::addmm(layer.inter_b, x, layer.inter_w.t());
        at::gelu_(inter);
        out = torch::addmm(layer.ffn_b, inter, layer.ffn_w.t());
      }
      x = torch::layer_norm(out.add_(x), {H}, layer.ln2_w, layer.ln2_b, cfg.layer_norm_eps);
    }
    return x.contiguous();
  }

  // Mean pooling of one sequence's rows of the hidden states [T, H] (rows
  // begin to end), scaled to unit length when the model normalises. Plain
  // loops in a fixed order, so that the result depends on these rows alone.
  void pool(const float* hidden, int64_t begin, int64_t end, std::vector<float>& out) const {
    const auto H = static_cast<std::size_t>(cfg.hidden);
    std::vector<double> sum(H, 0.0);
    for (int64_t r = begin; r < end; ++r) {
      const float* row = hidden + r * static_cast<int64_t>(H);
      for (std::size_t k = 0; k < H; ++k) sum[k] += row[k];
    }
    const double count = std::max<double>(1.0, static_cast<double>(end - begin));
    out.resize(H);
    double squares = 0.0;
    for (std::size_t k = 0; k < H; ++k) {
      out[k] = static_cast<float>(sum[k] / count);
      squares += static_cast<double>(out[k]) * out[k];
    }
    if (!cfg.normalize) return;
    const double norm = std::max(std::sqrt(squares), 1e-12);
    for (std::size_t k = 0; k < H; ++k) out[k] = static_cast<float>(out[k] / norm);
  }

  // Scaled dot-product attention of every head within each packed sequence,
  // straight over the [T, H] projections. Sequences are short and many
  // (candidate phrases), where thousands of tiny matrix products would cost
  // far more than the arithmetic itself.
  torch::Tensor packed_attention(const torch::Tensor& query, const torch::Tensor& key, const torch::Tensor& value,
                                 const std::vector<int64_t>& offsets) const {
    const int64_t T = query.size(0);
    const int64_t H = cfg.hidden;
    const int64_t heads = cfg.heads;
    const int64_t d = H / heads;
    const int64_t B = static_cast<int64_t>(offsets.size()) - 1;
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));
    torch::Tensor ctx = torch::empty({T, H}, query.options());
    const float* q_in = query.data_ptr<float>();
    const float* k_in = key.data_ptr<float>();
    const float* v_in = value.data_ptr<float>();
    float* out = ctx.data_ptr<float>();
    // Long sequences (whole page texts): matrix products per sequence, each
    // over all heads at once.
    std::vector<int64_t> short_ones;
    int64_t max_len = 0;
    for (int64_t b = 0; b < B; ++b) {
      const int64_t r0 = offsets[b];
      const int64_t L = offsets[b + 1] - r0;
      if (L <= SHORT_SEQUENCE) {
        short_ones.push_back(b);
        max_len = std::max(max_len, L);
        continue;
      }
      auto part = [&](const torch::Tensor& projection) {
        return projection.narrow(0, r0, L).view({L, heads, d}).transpose(0, 1);  // [h, L, d]
      };
      torch::Tensor probs = torch::softmax(torch::bmm(part(query), part(key).transpose(1, 2)).mul_(scale), -1);
      ctx.narrow(0, r0, L).view({L, heads, d}).copy_(torch::bmm(probs, part(value)).transpose(0, 1));
    }
    if (short_ones.empty()) return ctx;

    // Short sequences (candidate phrases), where thousands of tiny matrix
    // products would cost far more than the arithmetic itself: plain loops,
    // one task per (sequence, head).
    const bool lanes8 = d % 8 == 0;
    const auto tasks = static_cast<int64_t>(short_ones.size()) * heads;
    const int64_t grain = std::max<int64_t>(1, 65536 / std::max<int64_t>(1, max_len * max_len * d));
    at::parallel_for(0, tasks, grain, [&](int64_t begin, int64_t end) {
      float scores[SHORT_SEQUENCE];
      std::vector<float> acc(static_cast<std::size_t>(d));
      for (int64_t task = begin; task < end; ++task) {
        const int64_t b = short_ones[static_cast<std::size_t>(task / heads)];
        const int64_t h = task % heads;
        const int64_t r0 = offsets[b];
        const int64_t L = offsets[b + 1] - r0;
        const float* q_base = q_in + r0 * H + h * d;
        const float* k_base = k_in + r0 * H + h * d;
        const float* v_base = v_in + r0 * H + h * d;
        for (int64_t i = 0; i < L; ++i) {
          const float* q = q_base + i * H;
          float max_score = -std::numeric_limits<float>::infinity();
          for (int64_t j = 0; j < L; ++j) {
            const float* k = k_base + j * H;
            float s = 0.0f;
            if (lanes8) {
              // Eight independent partial sums, so that the loop vectorises.
              float part[8] = {0, 0, 0, 0, 0, 0, 0, 0};
              for (int64_t e = 0; e < d; e += 8) {
                for (int l = 0; l < 8; ++l) part[l] += q[e + l] * k[e + l];
              }
              s = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
            } else {
              for (int64_t e = 0; e < d; ++e) s += q[e] * k[e];
            }
            s *= scale;
            scores[j] = s;
            max_score = std::max(max_score, s);
          }
          float total = 0.0f;
          for (int64_t j = 0; j < L; ++j) {
            scores[j] = std::exp(scores[j] - max_score);
            total += scores[j];
          }
          std::fill(acc.begin(), acc.end(), 0.0f);
          for (int64_t j = 0; j < L; ++j) {
            const float* v = v_base + j * H;
            const float p = scores[j];
            for (int64_t e = 0; e < d; ++e) acc[e] += p * v[e];
          }
          float* o = out + (r0 + i) * H + h * d;
          const float inv = 1.0f / total;
          for (int64_t e = 0; e < d; ++e) o[e] = acc[e] * inv;
        }
      }
    });
    return ctx;
  }

  // The padded form for devices other than the CPU: ids [B, L], real
  // lengths per row. Returns the pooled [B, H].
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
    const TorchEncoder& m = *this;
    // Shortest first: on the CPU this only groups similar work; on other
    // devices each batch pads little.
    std::vector<std::size_t> order(ids.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ids[a].size() < ids[b].size(); });

    const bool packed = m.torch_device.is_cpu();
    std::vector<std::vector<float>> out(ids.size());
    const double cpu_start = thread_cpu_seconds();
    std::uint64_t tokens_in = 0;
    std::uint64_t rows_in = 0;
    std::uint64_t passes = 0;
    c10::InferenceMode inference;
    std::size_t begin = 0;
    while (begin < order.size()) {
      // A batch: as many sequences as fit the token budget (packed on the
      // CPU, padded to the longest elsewhere).
      std::size_t end = begin;
      std::size_t tokens = 0;
      while (end < order.size() && end - begin < SEQUENCES_PER_BATCH) {
        const std::size_t len = ids[order[end]].size();
        const std::size_t next = packed ? tokens + len : (end - begin + 1) * len;
        if (end > begin && next > TOKENS_PER_BATCH) break;
        tokens = next;
        ++end;
      }
      const auto B = static_cast<int64_t>(end - begin);
      ++passes;
      if (packed) {
        std::vector<int64_t> flat;
        std::vector<int64_t> offsets{0};
        flat.reserve(std::max(tokens, MIN_ROWS_PER_PASS));
        for (std::size_t r = begin; r < end; ++r) {
          flat.insert(flat.end(), ids[order[r]].begin(), ids[order[r]].end());
          offsets.push_back(static_cast<int64_t>(flat.size()));
        }
        tokens_in += flat.size();
        if (flat.size() < MIN_ROWS_PER_PASS) {
          // The filler: one more sequence (of padding tokens), never read.
          flat.resize(MIN_ROWS_PER_PASS, 0);  // any valid token id
          offsets.push_back(static_cast<int64_t>(flat.size()));
        }
        rows_in += flat.size();
        const torch::Tensor hidden = m.forward_packed(flat, offsets);
        const float* h = hidden.data_ptr<float>();
        for (int64_t r = 0; r < B; ++r) m.pool(h, offsets[r], offsets[r + 1], out[order[begin + static_cast<std::size_t>(r)]]);
      } else {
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
        const torch::Tensor pooled = m.forward_padded(batch.to(m.torch_device), lengths).to(torch::kCPU).contiguous();
        const float* f = pooled.data_ptr<float>();
        const auto dim = static_cast<int64_t>(m.cfg.hidden);
        for (int64_t r = 0; r < B; ++r) {
          out[order[begin + static_cast<std::size_t>(r)]].assign(f + r * dim, f + (r + 1) * dim);
        }
      }
      begin = end;
    }
    m.record(ids.size(), tokens_in, rows_in, passes, thread_cpu_seconds() - cpu_start);
    return out;
  }
};

std::unique_ptr<Encoder> build(const BuildRequest& request, std::string& error) {
  torch::Device torch_device(torch::kCPU);
  if (request.cuda) {
    if (!torch::cuda::is_available()) {
      error = "CUDA device " + std::to_string(request.device_index) +
              " is not available (no CUDA device, or the tensor library was built without CUDA)";
      return nullptr;
    }
    if (request.device_index >= static_cast<int>(torch::cuda::device_count())) {
      error = "CUDA device " + std::to_string(request.device_index) + " does not exist";
      return nullptr;
    }
    torch_device = torch::Device(torch::kCUDA, static_cast<c10::DeviceIndex>(request.device_index));
  }

  const EncoderConfig& c = request.config;
  c10::InferenceMode inference;
  auto encoder = std::make_unique<TorchEncoder>(c);
  encoder->torch_device = torch_device;
  // Tensors over the model file's bytes: no copy on the CPU (they are only
  // ever read), one copy to the device otherwise.
  auto tensor = [&](const std::string& name) {
    const TensorView& v = request.weights->at(name);
    auto* data = const_cast<char*>(v.bytes.data());
    torch::Tensor t;
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
      t = torch::from_blob(data, v.shape, torch::TensorOptions().dtype(torch::kFloat32));
    } else {
      t = torch::empty(v.shape, torch::TensorOptions().dtype(torch::kFloat32));
      std::memcpy(t.data_ptr(), v.bytes.data(), v.bytes.size());
    }
    return torch_device.is_cpu() ? t : t.to(torch_device);
  };
  encoder->word_emb = tensor("embeddings.word_embeddings.weight");
  if (torch_device.is_cpu()) {
    encoder->word_rows =
        std::make_unique<UsedRows>(encoder->word_emb.data_ptr<float>(), encoder->word_emb.size(0), encoder->word_emb.size(1));
  }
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

void set_threads(int threads) { torch::set_num_threads(std::max(1, threads)); }

bool cuda_available() { return torch::cuda::is_available(); }

constexpr Library LIBRARY{&build, &set_threads, &cuda_available};

}  // namespace

}  // namespace quenlow::seo_analyzer::keyword_analyzer::bert

extern "C" __attribute__((visibility("default"))) const quenlow::seo_analyzer::keyword_analyzer::bert::Library*
quenlow_model_library() {
  return &quenlow::seo_analyzer::keyword_analyzer::bert::LIBRARY;
}
