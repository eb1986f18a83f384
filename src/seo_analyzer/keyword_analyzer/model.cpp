/*
 * Builds a sentence-embedding model from its files. It checks the transformer, sentence, pooling
 * and module JSON and reads them into an EncoderConfig, loads the WordPiece tokenizer, and checks
 * the safetensors weights against the shapes that configuration implies. It then picks a CPU
 * kernel family, loads the model library once per process, and has the library build the encoder.
 * encode first applies any pending per-thread thread count, then tokenizes and calls the encoder.
 * shared_sentence_model keeps one build result, including a failure, per device kind and index.
 */
#include "seo_analyzer/keyword_analyzer/model.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "seo_analyzer/keyword_analyzer/bert_encoder.h"
#include "seo_analyzer/keyword_analyzer/encoder_kernels.h"
#include "seo_analyzer/keyword_analyzer/safetensors.h"
#include "seo_analyzer/logging.h"
#include "seo_analyzer/utils/platform/program_library.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

using nlohmann::json;
using bert::EncoderConfig;

Result<json> parse_json(std::string_view text, const char* what) {
  // Exceptions are turned off, so invalid JSON comes back as a discarded value instead of
  // throwing; scalars are rejected too.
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
  // A missing model_type or hidden_act falls back to the empty string and so fails the check.
  if (!j.is_object() || j.value("model_type", "") != "bert") return Error("the model is not a BERT encoder");
  if (j.value("hidden_act", "") != "gelu") return Error("the model's activation is not GELU");
  // A missing position_embedding_type counts as absolute.
  if (j.value("position_embedding_type", "absolute") != "absolute") {
    return Error("the model's position embeddings are not absolute");
  }
  auto get_int = [&](const char* key, int64_t& out) -> bool {
    const auto it = j.find(key);
    // Only unsigned JSON integers from 1 to 2^20 are accepted. Negative, zero, fractional and
    // larger values all fail.
    if (it == j.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > (1u << 20)) {
      return false;
    }
    out = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  };
  // The || chain runs left to right, so heads is already read and nonzero before hidden % heads is
  // taken; the modulo cannot divide by zero.
  if (!get_int("vocab_size", c.vocab_size) || !get_int("hidden_size", c.hidden) ||
      !get_int("num_hidden_layers", c.layers) || !get_int("num_attention_heads", c.heads) ||
      !get_int("intermediate_size", c.intermediate) || !get_int("max_position_embeddings", c.max_positions) ||
      !get_int("type_vocab_size", c.type_vocab) || c.hidden % c.heads != 0 || c.layers > 64) {
    return Error("the model's transformer configuration is incomplete");
  }
  // A missing layer_norm_eps falls back to 1e-12.
  c.layer_norm_eps = j.value("layer_norm_eps", 1e-12);

  auto st = parse_json(files.sentence_config.data, "sentence-transformer configuration");
  if (!st) return st.take_error();
  const auto max_len = st.value().value("max_seq_length", std::size_t{0});
  if (max_len < 2) return Error("the model's maximum sequence length is missing");
  // The sequence length is clamped to the position table. For example, max_seq_length 512 with 256
  // positions gives 256.
  c.max_seq_length = std::min<std::size_t>(max_len, static_cast<std::size_t>(c.max_positions));

  auto pooling = parse_json(files.pooling_config.data, "pooling configuration");
  if (!pooling) return pooling.take_error();
  const json& p = pooling.value();
  // Only mean pooling alone is accepted. Mean must be present and true; the other modes may be
  // missing but must not be true.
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
  // List entries that are not objects are ignored. A module without a type gets the empty string
  // and is rejected as unsupported.
  for (const auto& m : modules.value()) {
    if (!m.is_object()) continue;
    const std::string type = m.value("type", "");
    if (type == "sentence_transformers.models.Normalize") {
      // A Normalize module only sets a flag on the encoder configuration.
      c.normalize = true;
    } else if (type != "sentence_transformers.models.Transformer" && type != "sentence_transformers.models.Pooling") {
      return Error("the model has an unsupported module " + type);
    }
  }
  return c;
}

// The model library's entry points once loaded.
std::atomic<const bert::Library*> loaded_library{nullptr};

// The model library's entry points, loaded on first use (bert_encoder.h).
Result<const bert::Library*> model_library() {
  // The function-local static runs the loader once, even across threads, and keeps its result; a
  // failure is kept too and returned on every later call without retrying.
  static const Result<const bert::Library*> library = []() -> Result<const bert::Library*> {
    auto entry = platform::program_library_symbol(QUENLOW_MODEL_LIBRARY_FILE, QUENLOW_MODEL_LIBRARY_ENTRY);
    if (!entry) return entry.take_error();
    using Entry = const bert::Library* (*)();
    const bert::Library* table = reinterpret_cast<Entry>(entry.value())();
    if (table == nullptr) return Error("the model library " QUENLOW_MODEL_LIBRARY_FILE " gave no entry points");
    // Publishing the table lets set_inference_threads reach the library without triggering a load.
    loaded_library = table;
    return table;
  }();
  return library;
}

// The thread count asked for on this thread before the model library was
// loaded; applied on the thread's first encoding.
thread_local int pending_threads = 0;

// Why the QUENLOW_KERNELS setting cannot be honoured (choice.problem set).
std::string setting_problem(const kernels::Choice& choice) {
  // Used only when choice.problem is set, and it prefixes the setting's value to that problem.
  return std::string("QUENLOW_KERNELS=") + std::getenv("QUENLOW_KERNELS") + " cannot be used: " + choice.problem;
}

}  // namespace

// Holds all the model's state on the heap, so the weights map keeps a fixed address for as long as
// the encoder points into it. Members are destroyed in reverse order, so the encoder goes before
// the weights it reads.
struct SentenceEmbeddingModel::Impl {
  EncoderConfig cfg;
  WordPieceTokenizer tokenizer;
  Device device;
  // Views of the weights, which the encoder computes on.
  std::map<std::string, TensorView> weights;
  std::unique_ptr<bert::Encoder> encoder;
  const bert::Library* library = nullptr;

  Impl(EncoderConfig c, WordPieceTokenizer t, Device d) : cfg(c), tokenizer(std::move(t)), device(d) {}
};

SentenceEmbeddingModel::SentenceEmbeddingModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, so the unique_ptr can delete it.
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
  // The tokenizer's ids must index the word-embedding table exactly.
  if (static_cast<int64_t>(tokenizer->vocab_size()) != c.vocab_size) {
    return Error("the tokenizer vocabulary does not match the model");
  }

  const int64_t H = c.hidden;
  // Matrix shapes are rows by columns. For example, intermediate.dense.weight is intermediate by
  // H, and output.dense.weight is H by intermediate.
  std::vector<ExpectedTensor> expected = {
      {"embeddings.word_embeddings.weight", {c.vocab_size, H}},
      {"embeddings.position_embeddings.weight", {c.max_positions, H}},
      {"embeddings.token_type_embeddings.weight", {c.type_vocab, H}},
      {"embeddings.LayerNorm.weight", {H}},
      {"embeddings.LayerNorm.bias", {H}},
  };
  for (int64_t i = 0; i < c.layers; ++i) {
    // The query, key, value and attention output projections are each H by H, with a bias of
    // length H.
    for (const char* p : {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
      expected.push_back({bert::layer_weight_name(i, p) + std::string(".weight"), {H, H}});
      expected.push_back({bert::layer_weight_name(i, p) + std::string(".bias"), {H}});
    }
    expected.push_back({bert::layer_weight_name(i, "attention.output.LayerNorm.weight"), {H}});
    expected.push_back({bert::layer_weight_name(i, "attention.output.LayerNorm.bias"), {H}});
    expected.push_back({bert::layer_weight_name(i, "intermediate.dense.weight"), {c.intermediate, H}});
    expected.push_back({bert::layer_weight_name(i, "intermediate.dense.bias"), {c.intermediate}});
    expected.push_back({bert::layer_weight_name(i, "output.dense.weight"), {H, c.intermediate}});
    expected.push_back({bert::layer_weight_name(i, "output.dense.bias"), {H}});
    expected.push_back({bert::layer_weight_name(i, "output.LayerNorm.weight"), {H}});
    expected.push_back({bert::layer_weight_name(i, "output.LayerNorm.bias"), {H}});
  }
  auto views = read_safetensors(config.files.weights.data, expected);
  if (!views) return views.take_error();

  const bool cuda = config.device.kind == Device::Kind::Cuda;
  const kernels::Choice kernels = kernels::choose_family();
  // A kernel-setting problem is fatal only on CPU; a CUDA model ignores the CPU kernel choice.
  if (!cuda && kernels.problem != nullptr) return Error(setting_problem(kernels));
  // The library is loaded only after the configuration, tokenizer and weights have all passed
  // their checks.
  auto library = model_library();
  if (!library) return library.take_error();
  auto impl = std::make_unique<Impl>(c, std::move(tokenizer.value()), config.device);
  impl->weights = std::move(views.value());
  impl->library = library.value();
  bert::BuildRequest request;
  request.config = c;
  // The request points at impl's map, which was filled just above and stays at the same address
  // inside the heap-allocated Impl.
  request.weights = &impl->weights;
  request.cuda = cuda;
  request.device_index = config.device.index;
  request.kernels = kernels.family;
  std::string error;
  impl->encoder = impl->library->build(request, error);
  // The library reports failure as a null encoder, with the reason written into error.
  if (!impl->encoder) return Error(error);
  if (!cuda) logging::write(logging::Level::Debug, "Model kernels: " + kernels_description());
  return std::shared_ptr<const SentenceEmbeddingModel>(new SentenceEmbeddingModel(std::move(impl)));
}

Result<std::vector<std::vector<float>>> SentenceEmbeddingModel::encode(const std::vector<std::string>& texts) const {
  const Impl& m = *impl_;
  // pending_threads is per thread, so only a thread that asked for a count before the library was
  // loaded applies one, here on its first encoding.
  if (pending_threads != 0) {
    m.library->set_threads(pending_threads);
    pending_threads = 0;
  }
  std::vector<std::vector<int64_t>> ids;
  ids.reserve(texts.size());
  // Each text is tokenized independently and cut to the model's maximum sequence length.
  for (const auto& t : texts) ids.push_back(m.tokenizer.encode(t, m.cfg.max_seq_length));
  try {
    return m.encoder->encode(ids);
  } catch (const std::exception& e) {
    return Error(std::string("the model could not encode the texts: ") + e.what());
  }
}

EncoderStats SentenceEmbeddingModel::stats() const { return impl_->encoder->stats(); }

Result<std::shared_ptr<const SentenceEmbeddingModel>> shared_sentence_model(Device device) {
  static std::mutex mutex;
  // The map is allocated and never freed, so the models outlive static destruction.
  static std::map<std::pair<int, int>, Result<std::shared_ptr<const SentenceEmbeddingModel>>>* models =
      new std::map<std::pair<int, int>, Result<std::shared_ptr<const SentenceEmbeddingModel>>>();
  // The lock is held across the whole build, so concurrent first callers for a device wait and all
  // receive the same result.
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
    // A failed build is stored like a successful one, so later calls for that device get the same
    // error without rebuilding.
    it = models->emplace(key, std::move(built)).first;
  }
  return it->second;
}

// Once the library is loaded the count goes straight to it, unclamped. Before that it is kept per
// thread with a floor of 1; for example, 0 is kept as 1 and applied at that thread's first encode.
void set_inference_threads(int threads) {
  // Before any model is built the tensor library is not loaded: nothing to
  // set yet, and nothing that would load it just for this.
  if (const bert::Library* library = loaded_library.load()) {
    library->set_threads(threads);
    pending_threads = 0;
  } else {
    pending_threads = std::max(1, threads);
  }
}

std::string kernels_description() {
  // Describes the same choice that build makes, along with why it was made or why the setting
  // cannot be used.
  const kernels::Choice choice = kernels::choose_family();
  const std::string family = kernels::family_name(choice.family);
  if (choice.problem != nullptr) return family + " (" + setting_problem(choice) + ")";
  return family + (choice.forced ? " (set by QUENLOW_KERNELS)" : " (chosen for this CPU)");
}

bool cuda_available() {
  // This loads the library if needed; a failure to load reports false.
  auto library = model_library();
  return library && library.value()->cuda_available();
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
