#include "seo_analyzer/keyword_analyzer/model.h"

#include <dlfcn.h>
#include <torch/torch.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "seo_analyzer/keyword_analyzer/safetensors.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

using nlohmann::json;

struct EncoderConfig {
  int64_t vocab_size = 0;
  int64_t hidden = 0;
  int64_t layers = 0;
  int64_t heads = 0;
  int64_t intermediate = 0;
  int64_t max_positions = 0;
  int64_t type_vocab = 0;
  double layer_norm_eps = 1e-12;
  std::size_t max_seq_length = 0;
  bool normalize = false;
};

Result<json> parse_json(std::string_view text, const char* what) {
  auto j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || (!j.is_object() && !j.is_array())) {
    return Error(std::string("the model's ") + what + " is not valid JSON");
  }
  return j;
}

Result<EncoderConfig> read_config(const ModelFiles& files) {
  EncoderConfig c;
  auto cfg = parse_json(files.transformer_config.data, "transformer configuration");
  if (!cfg) return cfg.take_error();
  const json& j = cfg.value();
  if (!j.is_object() || j.value("model_type", "") != "bert") return Error("the model is not a BERT encoder");
  if (j.value("hidden_act", "") != "gelu") return Error("the model's activation is not GELU");
  if (j.value("position_embedding_type", "absolute") != "absolute") {
    return Error("the model's position embeddings are not absolute");
  }
  auto get_int = [&](const char* key, int64_t& out) -> bool {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > (1u << 20)) {
      return false;
    }
    out = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  };
  if (!get_int("vocab_size", c.vocab_size) || !get_int("hidden_size", c.hidden) ||
      !get_int("num_hidden_layers", c.layers) || !get_int("num_attention_heads", c.heads) ||
      !get_int("intermediate_size", c.intermediate) || !get_int("max_position_embeddings", c.max_positions) ||
      !get_int("type_vocab_size", c.type_vocab) || c.hidden % c.heads != 0 || c.layers > 64) {
    return Error("the model's transformer configuration is incomplete");
  }
  c.layer_norm_eps = j.value("layer_norm_eps", 1e-12);

  auto st = parse_json(files.sentence_config.data, "sentence-transformer configuration");
  if (!st) return st.take_error();
  const auto max_len = st.value().value("max_seq_length", std::size_t{0});
  if (max_len < 2) return Error("the model's maximum sequence length is missing");
  c.max_seq_length = std::min<std::size_t>(max_len, static_cast<std::size_t>(c.max_positions));

  auto pooling = parse_json(files.pooling_config.data, "pooling configuration");
  if (!pooling) return pooling.take_error();
  const json& p = pooling.value();
  if (!p.value("pooling_mode_mean_tokens", false) || p.value("pooling_mode_cls_token", false) ||
      p.value("pooling_mode_max_tokens", false) || p.value("pooling_mode_mean_sqrt_len_tokens", false)) {
    return Error("the model's pooling is not mean pooling");
  }
  if (p.value("word_embedding_dimension", int64_t{0}) != c.hidden) {
    return Error("the model's pooling dimension does not match its encoder");
  }

  auto modules = parse_json(files.modules.data, "module list");
  if (!modules) return modules.take_error();
  if (!modules.value().is_array()) return Error("the model's module list is not a list");
  for (const auto& m : modules.value()) {
    if (!m.is_object()) continue;
    const std::string type = m.value("type", "");
    if (type == "sentence_transformers.models.Normalize") {
      c.normalize = true;
    } else if (type != "sentence_transformers.models.Transformer" && type != "sentence_transformers.models.Pooling") {
      return Error("the model has an unsupported module " + type);
    }
  }
  return c;
}

struct Layer {
  torch::Tensor qkv_w, qkv_b, out_w, out_b, ln1_w, ln1_b, inter_w, inter_b, ffn_w, ffn_b, ln2_w, ln2_b;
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

// CPU time of the calling thread.
double thread_cpu_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

struct SentenceEmbeddingModel::Impl {
  EncoderConfig cfg;
  WordPieceTokenizer tokenizer;
  Device device;
  torch::Device torch_device{torch::kCPU};
  torch::Tensor word_emb, pos_emb, type_emb0, emb_ln_w, emb_ln_b;
  std::vector<Layer> layers;

  // Work counters (EncoderStats), summed over all encoding threads.
  mutable std::atomic<std::uint64_t> texts_done{0}, tokens_done{0}, rows_done{0}, passes_done{0};
  mutable std::atomic<std::uint64_t> cpu_nanoseconds{0};

  Impl(EncoderConfig c, WordPieceTokenizer t, Device d) : cfg(c), tokenizer(std::move(t)), device(d) {}

  void record(std::size_t texts, std::uint64_t tokens, std::uint64_t rows, std::uint64_t passes, double cpu) const {
    texts_done += texts;
    tokens_done += tokens;
    rows_done += rows;
    passes_done += passes;
    cpu_nanoseconds += static_cast<std::uint64_t>(std::max(0.0, cpu) * 1e9);
  }

  EncoderStats stats() const {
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
    const auto ids_t = torch::from_blob(const_cast<int64_t*>(ids.data()), {T}, i64);
    const auto pos_t = torch::from_blob(positions.data(), {T}, i64);

    torch::Tensor x = word_emb.index_select(0, ids_t).add_(pos_emb.index_select(0, pos_t)).add_(type_emb0);
    x = torch::layer_norm(x, {H}, emb_ln_w, emb_ln_b, cfg.layer_norm_eps);
    // Every intermediate is let go as soon as the next step has used it, and
    // the largest (tokens x 1536) is activated in place: a pass of 512
    // tokens holds about 4.5 MB at a time.
    for (const Layer& layer : layers) {
      torch::Tensor attn;
      {
        torch::Tensor ctx = packed_attention(torch::addmm(layer.qkv_b, x, layer.qkv_w.t()), offsets);  // qkv [T, 3H]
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
  // straight over the [T, 3H] projections. Sequences are short and many
  // (candidate phrases), where thousands of tiny matrix products would cost
  // far more than the arithmetic itself.
  torch::Tensor packed_attention(const torch::Tensor& qkv, const std::vector<int64_t>& offsets) const {
    const int64_t T = qkv.size(0);
    const int64_t H = cfg.hidden;
    const int64_t heads = cfg.heads;
    const int64_t d = H / heads;
    const int64_t B = static_cast<int64_t>(offsets.size()) - 1;
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));
    torch::Tensor ctx = torch::empty({T, H}, qkv.options());
    const float* in = qkv.data_ptr<float>();
    float* out = ctx.data_ptr<float>();
    const int64_t stride = 3 * H;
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
      auto part = [&](int64_t which) {
        return qkv.narrow(0, r0, L).narrow(1, which * H, H).view({L, heads, d}).transpose(0, 1);  // [h, L, d]
      };
      torch::Tensor probs = torch::softmax(torch::bmm(part(0), part(1).transpose(1, 2)).mul_(scale), -1);
      ctx.narrow(0, r0, L).view({L, heads, d}).copy_(torch::bmm(probs, part(2)).transpose(0, 1));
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
        const float* q_base = in + r0 * stride + h * d;
        const float* k_base = q_base + H;
        const float* v_base = q_base + 2 * H;
        for (int64_t i = 0; i < L; ++i) {
          const float* q = q_base + i * stride;
          float max_score = -std::numeric_limits<float>::infinity();
          for (int64_t j = 0; j < L; ++j) {
            const float* k = k_base + j * stride;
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
            const float* v = v_base + j * stride;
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
      torch::Tensor qkv = torch::addmm(layer.qkv_b, x, layer.qkv_w.t());
      auto split = [&](int64_t part) {
        return qkv.narrow(1, part * H, H).view({B, L, heads, head_dim}).transpose(1, 2);
      };
      torch::Tensor scores = torch::matmul(split(0), split(1).transpose(-1, -2)).mul_(scale).add_(additive);
      torch::Tensor ctx = torch::matmul(torch::softmax(scores, -1), split(2)).transpose(1, 2).reshape({B * L, H});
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
};

SentenceEmbeddingModel::SentenceEmbeddingModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SentenceEmbeddingModel::~SentenceEmbeddingModel() = default;

std::size_t SentenceEmbeddingModel::dimension() const { return static_cast<std::size_t>(impl_->cfg.hidden); }
std::size_t SentenceEmbeddingModel::max_sequence_length() const { return impl_->cfg.max_seq_length; }
const WordPieceTokenizer& SentenceEmbeddingModel::tokenizer() const { return impl_->tokenizer; }
const Device& SentenceEmbeddingModel::device() const { return impl_->device; }

Result<std::shared_ptr<const SentenceEmbeddingModel>> SentenceEmbeddingModel::build(
    const SentenceEmbeddingsConfig& config) {
  auto cfg = read_config(config.files);
  if (!cfg) return cfg.take_error();
  const EncoderConfig c = cfg.value();

  auto tokenizer = WordPieceTokenizer::from_files(config.files.tokenizer_config.data, config.files.vocab.data);
  if (!tokenizer) return tokenizer.take_error();
  if (static_cast<int64_t>(tokenizer->vocab_size()) != c.vocab_size) {
    return Error("the tokenizer vocabulary does not match the model");
  }

  torch::Device torch_device(torch::kCPU);
  if (config.device.kind == Device::Kind::Cuda) {
    if (!torch::cuda::is_available()) {
      return Error("CUDA device " + std::to_string(config.device.index) +
                   " is not available (no CUDA device, or the tensor library was built without CUDA)");
    }
    if (config.device.index >= static_cast<int>(torch::cuda::device_count())) {
      return Error("CUDA device " + std::to_string(config.device.index) + " does not exist");
    }
    torch_device = torch::Device(torch::kCUDA, static_cast<c10::DeviceIndex>(config.device.index));
  }

  const int64_t H = c.hidden;
  std::vector<ExpectedTensor> expected = {
      {"embeddings.word_embeddings.weight", {c.vocab_size, H}},
      {"embeddings.position_embeddings.weight", {c.max_positions, H}},
      {"embeddings.token_type_embeddings.weight", {c.type_vocab, H}},
      {"embeddings.LayerNorm.weight", {H}},
      {"embeddings.LayerNorm.bias", {H}},
  };
  auto layer_name = [](int64_t i, const char* rest) { return "encoder.layer." + std::to_string(i) + "." + rest; };
  for (int64_t i = 0; i < c.layers; ++i) {
    for (const char* p : {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
      expected.push_back({layer_name(i, p) + std::string(".weight"), {H, H}});
      expected.push_back({layer_name(i, p) + std::string(".bias"), {H}});
    }
    expected.push_back({layer_name(i, "attention.output.LayerNorm.weight"), {H}});
    expected.push_back({layer_name(i, "attention.output.LayerNorm.bias"), {H}});
    expected.push_back({layer_name(i, "intermediate.dense.weight"), {c.intermediate, H}});
    expected.push_back({layer_name(i, "intermediate.dense.bias"), {c.intermediate}});
    expected.push_back({layer_name(i, "output.dense.weight"), {H, c.intermediate}});
    expected.push_back({layer_name(i, "output.dense.bias"), {H}});
    expected.push_back({layer_name(i, "output.LayerNorm.weight"), {H}});
    expected.push_back({layer_name(i, "output.LayerNorm.bias"), {H}});
  }
  auto views = read_safetensors(config.files.weights.data, expected);
  if (!views) return views.take_error();

  c10::InferenceMode inference;
  auto impl = std::make_unique<Impl>(c, std::move(tokenizer.value()), config.device);
  impl->torch_device = torch_device;
  // Tensors over the embedded bytes: no copy on the CPU (they are only ever
  // read), one copy to the device otherwise.
  auto tensor = [&](const std::string& name) {
    const TensorView& v = views->at(name);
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
  impl->word_emb = tensor("embeddings.word_embeddings.weight");
  impl->pos_emb = tensor("embeddings.position_embeddings.weight");
  impl->type_emb0 = tensor("embeddings.token_type_embeddings.weight")[0];
  impl->emb_ln_w = tensor("embeddings.LayerNorm.weight");
  impl->emb_ln_b = tensor("embeddings.LayerNorm.bias");
  for (int64_t i = 0; i < c.layers; ++i) {
    auto w = [&](const char* rest) { return tensor(layer_name(i, rest)); };
    Layer l;
    l.qkv_w = torch::cat({w("attention.self.query.weight"), w("attention.self.key.weight"),
                          w("attention.self.value.weight")}, 0).contiguous();
    l.qkv_b = torch::cat({w("attention.self.query.bias"), w("attention.self.key.bias"),
                          w("attention.self.value.bias")}, 0).contiguous();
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
    impl->layers.push_back(std::move(l));
  }
  return std::shared_ptr<const SentenceEmbeddingModel>(new SentenceEmbeddingModel(std::move(impl)));
}

Result<std::vector<std::vector<float>>> SentenceEmbeddingModel::encode(const std::vector<std::string>& texts) const {
  const Impl& m = *impl_;
  std::vector<std::vector<int64_t>> ids;
  ids.reserve(texts.size());
  for (const auto& t : texts) ids.push_back(m.tokenizer.encode(t, m.cfg.max_seq_length));

  // Shortest first: on the CPU this only groups similar work; on other
  // devices each batch pads little.
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ids[a].size() < ids[b].size(); });

  const bool packed = m.torch_device.is_cpu();
  std::vector<std::vector<float>> out(texts.size());
  const double cpu_start = thread_cpu_seconds();
  std::uint64_t tokens_in = 0;
  std::uint64_t rows_in = 0;
  std::uint64_t passes = 0;
  try {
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
  } catch (const std::exception& e) {
    return Error(std::string("the model could not encode the texts: ") + e.what());
  }
  m.record(texts.size(), tokens_in, rows_in, passes, thread_cpu_seconds() - cpu_start);
  return out;
}

EncoderStats SentenceEmbeddingModel::stats() const { return impl_->stats(); }

Result<std::shared_ptr<const SentenceEmbeddingModel>> shared_sentence_model(Device device) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, Result<std::shared_ptr<const SentenceEmbeddingModel>>>* models =
      new std::map<std::pair<int, int>, Result<std::shared_ptr<const SentenceEmbeddingModel>>>();
  std::lock_guard lock(mutex);
  const std::pair<int, int> key{static_cast<int>(device.kind), device.index};
  auto it = models->find(key);
  if (it == models->end()) {
    auto built = [&]() -> Result<std::shared_ptr<const SentenceEmbeddingModel>> {
      auto config = build_sentence_embeddings_config(device);
      if (!config) return config.take_error();
      try {
        return SentenceEmbeddingModel::build(config.value());
      } catch (const std::exception& e) {
        return Error(std::string("the model could not be built: ") + e.what());
      }
    }();
    it = models->emplace(key, std::move(built)).first;
  }
  return it->second;
}

void set_inference_threads(int threads) { torch::set_num_threads(std::max(1, threads)); }

std::string blas_description() {
  using ConfigFn = char* (*)();
  if (auto fn = reinterpret_cast<ConfigFn>(dlsym(RTLD_DEFAULT, "openblas_get_config"))) {
    const char* text = fn();
    return text ? std::string("OpenBLAS ") + text : std::string("OpenBLAS");
  }
  return "unknown (not OpenBLAS)";
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer

namespace quenlow::seo_analyzer::keyword_analyzer {
bool cuda_available() { return torch::cuda::is_available(); }
}  // namespace quenlow::seo_analyzer::keyword_analyzer
