#include "seo_analyzer/keyword_analyzer/model.h"

#include <dlfcn.h>
#include <torch/torch.h>

#include <algorithm>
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

// Sequences per forward pass are limited so that the padded batch holds at
// most this many tokens.
constexpr std::size_t kTokensPerBatch = 8192;
constexpr std::size_t kSequencesPerBatch = 512;

}  // namespace

struct SentenceEmbeddingModel::Impl {
  EncoderConfig cfg;
  WordPieceTokenizer tokenizer;
  Device device;
  torch::Device torch_device{torch::kCPU};
  torch::Tensor word_emb, pos_emb, type_emb0, emb_ln_w, emb_ln_b;
  std::vector<Layer> layers;

  Impl(EncoderConfig c, WordPieceTokenizer t, Device d) : cfg(c), tokenizer(std::move(t)), device(d) {}

  // ids: [B, L] int64 on the device; lengths: the real length of each row.
  torch::Tensor forward(const torch::Tensor& ids, const std::vector<int64_t>& lengths) const {
    const int64_t B = ids.size(0);
    const int64_t L = ids.size(1);
    const int64_t H = cfg.hidden;
    const int64_t heads = cfg.heads;
    const int64_t head_dim = H / heads;
    const bool padded = std::any_of(lengths.begin(), lengths.end(), [&](int64_t n) { return n != L; });

    auto opts = torch::TensorOptions().dtype(torch::kFloat32).device(torch_device);
    torch::Tensor mask;  // [B, L] of 1 and 0
    torch::Tensor additive;  // [B, 1, 1, L] of 0 and -inf
    if (padded) {
      auto positions = torch::arange(L, torch::TensorOptions().dtype(torch::kInt64)).unsqueeze(0);
      auto lens = torch::tensor(lengths, torch::TensorOptions().dtype(torch::kInt64)).unsqueeze(1);
      auto valid = (positions < lens).to(torch_device);
      mask = valid.to(torch::kFloat32);
      additive = torch::zeros({B, L}, opts).masked_fill(valid.logical_not(), -std::numeric_limits<float>::infinity());
      additive = additive.view({B, 1, 1, L});
    }

    // Embeddings: word + position + token type 0, then LayerNorm.
    torch::Tensor x = word_emb.index_select(0, ids.reshape({-1})).view({B, L, H});
    x = x + pos_emb.narrow(0, 0, L).unsqueeze(0) + type_emb0;
    x = torch::layer_norm(x.reshape({B * L, H}), {H}, emb_ln_w, emb_ln_b, cfg.layer_norm_eps);

    const double scale = 1.0 / std::sqrt(static_cast<double>(head_dim));
    for (const Layer& layer : layers) {
      torch::Tensor qkv = torch::addmm(layer.qkv_b, x, layer.qkv_w.t());  // [B*L, 3H]
      auto split = [&](int64_t part) {
        return qkv.narrow(1, part * H, H).view({B, L, heads, head_dim}).transpose(1, 2);  // [B, h, L, d]
      };
      torch::Tensor q = split(0);
      torch::Tensor k = split(1);
      torch::Tensor v = split(2);
      torch::Tensor scores = torch::matmul(q, k.transpose(-1, -2)).mul_(scale);  // [B, h, L, L]
      if (padded) scores.add_(additive);
      torch::Tensor probs = torch::softmax(scores, -1);
      torch::Tensor ctx = torch::matmul(probs, v).transpose(1, 2).reshape({B * L, H});
      torch::Tensor attn = torch::addmm(layer.out_b, ctx, layer.out_w.t());
      x = torch::layer_norm(attn.add_(x), {H}, layer.ln1_w, layer.ln1_b, cfg.layer_norm_eps);
      torch::Tensor inter = torch::gelu(torch::addmm(layer.inter_b, x, layer.inter_w.t()));
      torch::Tensor out = torch::addmm(layer.ffn_b, inter, layer.ffn_w.t());
      x = torch::layer_norm(out.add_(x), {H}, layer.ln2_w, layer.ln2_b, cfg.layer_norm_eps);
    }

    // Mean pooling over the real tokens.
    torch::Tensor hidden = x.view({B, L, H});
    torch::Tensor pooled;
    if (padded) {
      auto m = mask.unsqueeze(-1);
      pooled = (hidden * m).sum(1) / mask.sum(1, /*keepdim=*/true).clamp_min(1e-9);
    } else {
      pooled = hidden.mean(1);
    }
    if (cfg.normalize) {
      pooled = pooled / pooled.norm(2, {1}, /*keepdim=*/true).clamp_min(1e-12);
    }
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

  // Shortest first, so that each batch pads little.
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ids[a].size() < ids[b].size(); });

  const auto dim = static_cast<std::size_t>(m.cfg.hidden);
  std::vector<std::vector<float>> out(texts.size());
  try {
    c10::InferenceMode inference;
    std::size_t begin = 0;
    while (begin < order.size()) {
      std::size_t end = begin + 1;
      while (end < order.size() && end - begin < kSequencesPerBatch &&
             (end - begin + 1) * ids[order[end]].size() <= kTokensPerBatch) {
        ++end;
      }
      const auto B = static_cast<int64_t>(end - begin);
      const auto L = static_cast<int64_t>(ids[order[end - 1]].size());
      torch::Tensor batch = torch::zeros({B, L}, torch::TensorOptions().dtype(torch::kInt64));
      auto* p = batch.data_ptr<int64_t>();
      std::vector<int64_t> lengths;
      lengths.reserve(static_cast<std::size_t>(B));
      for (int64_t r = 0; r < B; ++r) {
        const auto& row = ids[order[begin + static_cast<std::size_t>(r)]];
        std::copy(row.begin(), row.end(), p + r * L);
        lengths.push_back(static_cast<int64_t>(row.size()));
      }
      torch::Tensor pooled = m.forward(m.torch_device.is_cpu() ? batch : batch.to(m.torch_device), lengths);
      pooled = pooled.to(torch::kCPU).contiguous();
      const float* f = pooled.data_ptr<float>();
      for (int64_t r = 0; r < B; ++r) {
        out[order[begin + static_cast<std::size_t>(r)]].assign(f + r * static_cast<int64_t>(dim),
                                                                f + (r + 1) * static_cast<int64_t>(dim));
      }
      begin = end;
    }
  } catch (const std::exception& e) {
    return Error(std::string("the model could not encode the texts: ") + e.what());
  }
  return out;
}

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

int default_inference_threads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(cores, 8u));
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
