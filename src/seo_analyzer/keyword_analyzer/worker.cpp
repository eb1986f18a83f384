#include "seo_analyzer/keyword_analyzer/worker.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "seo_analyzer/log.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/normalizers.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// The fixed settings of the standing extractor.
constexpr KeywordExtractionOptions STANDING_OPTIONS{50, {1, 2}};
// Consecutive requests of one kind are served together when they are
// already waiting, up to this many texts in all.
constexpr std::size_t MAX_BATCHED_TEXTS = 64;
// Embeddings of short texts (candidate phrases) kept per process.
constexpr std::size_t EMBEDDING_CACHE_ENTRIES = 20000;

std::string debug_texts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(texts[i]);
  }
  return out + "]";
}

void log_line(std::string_view key) { log::info_with_params(key, {}); }

std::shared_ptr<EmbeddingCache> process_cache() {
  static const auto cache = std::make_shared<EmbeddingCache>(EMBEDDING_CACHE_ENTRIES);
  return cache;
}

}  // namespace

std::string debug_options(const KeywordExtractionOptions& o) {
  return "KeywordExtractionOptions { num_keywords: " + std::to_string(o.num_keywords) + ", ngram_range: (" +
         std::to_string(o.ngram_range.first) + ", " + std::to_string(o.ngram_range.second) + ") }";
}

std::string debug_message(const ActorMessage& message) {
  static constexpr const char* SENDER = "Sender { .. }";
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, AnalyzeKeywords>) {
          return "AnalyzeKeywords { texts: " + debug_texts(m.texts) + ", respond_to: " + SENDER + " }";
        } else if constexpr (std::is_same_v<T, AnalyzeKeywordsWithOptions>) {
          return "AnalyzeKeywordsWithOptions { texts: " + debug_texts(m.texts) + ", options: " +
                 debug_options(m.options) + ", respond_to: " + SENDER + " }";
        } else if constexpr (std::is_same_v<T, GenerateEmbedding>) {
          return "GenerateEmbedding { texts: " + debug_texts(m.texts) + ", respond_to: " + SENDER + " }";
        } else {
          return "Shutdown";
        }
      },
      message);
}

std::string shorten_for_log(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(text.substr(0, text::floor_char_boundary(text, max_bytes))) + "...";
}

// ---- queue ----

Status MessageQueue::send(ActorMessage message) {
  std::unique_lock lock(mutex_);
  not_full_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
  if (closed_) return Error("channel closed");
  queue_.push_back(std::move(message));
  not_empty_.notify_one();
  return {};
}

ActorMessage MessageQueue::receive() {
  std::unique_lock lock(mutex_);
  not_empty_.wait(lock, [&] { return !queue_.empty(); });
  ActorMessage m = std::move(queue_.front());
  queue_.pop_front();
  not_full_.notify_one();
  return m;
}

void MessageQueue::close() {
  std::deque<ActorMessage> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  not_full_.notify_all();
  // The dropped messages' promises break here, outside the lock.
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

Status ModelSender::send(ActorMessage message) const {
  if (!queue_) return Error("channel closed");
  return queue_->send(std::move(message));
}

// ---- device and post-processing ----

Device choose_device(const char* model_device) {
  if (model_device && std::strcmp(model_device, "gpu") == 0) {
    log_line("log.model_device_forced_gpu");
    return {Device::Kind::Cuda, 0};
  }
  if (model_device && std::strcmp(model_device, "cpu") == 0) {
    log_line("log.model_device_forced_cpu");
    return {Device::Kind::Cpu, 0};
  }
  if (cuda_available()) {
    log_line("log.model_device_auto_gpu");
    return {Device::Kind::Cuda, 0};
  }
  log_line("log.model_device_auto_cpu");
  return {Device::Kind::Cpu, 0};
}

KeywordLists post_process(const Result<std::vector<std::vector<ScoredKeyword>>>& prediction) {
  KeywordLists out;
  if (!prediction) return out;
  out.reserve(prediction->size());
  for (const auto& keywords : prediction.value()) {
    std::vector<KeywordAnalysis> list;
    for (const auto& k : keywords) {
      if (k.text.size() >= 2 && k.text.compare(0, 2, "__") == 0) continue;
      std::string normalized = normalize_keyword(k.text);
      if (normalized.empty() || normalized == "n") continue;
      list.push_back({std::move(normalized), static_cast<double>(k.score)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const KeywordAnalysis& a, const KeywordAnalysis& b) { return a.score > b.score; });
    out.push_back(std::move(list));
  }
  return out;
}

// ---- the worker ----

namespace {

struct WorkerModels {
  // The standing extractor (50 keywords, phrases of one or two words).
  std::shared_ptr<KeywordExtractor> standing;
  std::optional<std::shared_ptr<const SentenceEmbeddingModel>> sentence_model;
  std::shared_ptr<EmbeddingCache> cache;
};

void log_received(const ActorMessage& m) {
  log::info_with_params("log.actor_received_message", {{"message", shorten_for_log(debug_message(m))}});
}

// Takes the requests of the same kind (and, for keyword requests with
// options, the same options) that are already waiting behind `first`.
template <class T>
std::vector<T> gather(T first, MessageQueue& queue) {
  std::vector<T> batch;
  std::size_t texts = first.texts.size();
  batch.push_back(std::move(first));
  while (texts < MAX_BATCHED_TEXTS) {
    auto next = queue.try_receive_if([&](const ActorMessage& m) {
      const T* t = std::get_if<T>(&m);
      if (!t || texts + t->texts.size() > MAX_BATCHED_TEXTS) return false;
      if constexpr (std::is_same_v<T, AnalyzeKeywordsWithOptions>) {
        const auto& a = t->options;
        const auto& b = batch.front().options;
        if (a.num_keywords != b.num_keywords || a.ngram_range != b.ngram_range) return false;
      }
      return true;
    });
    if (!next) break;
    log_received(*next);
    texts += std::get<T>(*next).texts.size();
    batch.push_back(std::get<T>(std::move(*next)));
  }
  return batch;
}

template <class T>
std::vector<std::string> all_texts(const std::vector<T>& batch) {
  std::vector<std::string> texts;
  for (const auto& m : batch) texts.insert(texts.end(), m.texts.begin(), m.texts.end());
  return texts;
}

template <class T>
void serve_keywords(std::vector<T> batch, const KeywordExtractor& extractor, const char* processing,
                    const char* finished) {
  for (std::size_t i = 0; i < batch.size(); ++i) log_line(processing);
  const auto prepared = lowercase_texts(normalize_texts(all_texts(batch)));
  const auto prediction = extractor.predict(prepared);
  std::size_t offset = 0;
  for (auto& m : batch) {
    Result<std::vector<std::vector<ScoredKeyword>>> part = prediction.ok()
        ? Result<std::vector<std::vector<ScoredKeyword>>>(std::vector<std::vector<ScoredKeyword>>(
              prediction->begin() + static_cast<std::ptrdiff_t>(offset),
              prediction->begin() + static_cast<std::ptrdiff_t>(offset + m.texts.size())))
        : Result<std::vector<std::vector<ScoredKeyword>>>(prediction.error());
    offset += m.texts.size();
    m.respond_to.set_value(post_process(part));
    log_line(finished);
  }
}

void serve_embeddings(std::vector<GenerateEmbedding> batch, const SentenceEmbeddingModel& model) {
  for (std::size_t i = 0; i < batch.size(); ++i) log_line("log.actor_processing_generate_embedding");
  auto vectors = model.encode(all_texts(batch));
  if (!vectors) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      log::info_with_params("log.error_generating_embedding", {{"error", vectors.error().text()}});
    }
  }
  std::size_t offset = 0;
  for (auto& m : batch) {
    if (vectors) {
      std::vector<std::vector<float>> part(vectors->begin() + static_cast<std::ptrdiff_t>(offset),
                                           vectors->begin() + static_cast<std::ptrdiff_t>(offset + m.texts.size()));
      m.respond_to.set_value(std::move(part));
    } else {
      m.respond_to.set_value(vectors.error());
    }
    offset += m.texts.size();
    log_line("log.actor_finished_generate_embedding");
  }
}

void record_failure(std::optional<Error>* failure, std::mutex* failure_mutex, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (failure && failure_mutex) {
    std::lock_guard lock(*failure_mutex);
    *failure = Error(text);
  }
}

void serve(MessageQueue& queue, WorkerModels& models) {
  while (true) {
    ActorMessage message = queue.receive();
    log_received(message);
    if (auto* m = std::get_if<AnalyzeKeywords>(&message)) {
      serve_keywords(gather(std::move(*m), queue), *models.standing, "log.actor_processing_analyze_keywords",
                     "log.actor_finished_analyze_keywords");
    } else if (auto* m = std::get_if<AnalyzeKeywordsWithOptions>(&message)) {
      // A light extractor of the request's own settings over the shared model.
      auto batch = gather(std::move(*m), queue);
      const KeywordExtractor extractor(*models.sentence_model, batch.front().options, models.cache);
      serve_keywords(std::move(batch), extractor, "log.actor_processing_analyze_keywords_with_options",
                     "log.actor_finished_analyze_keywords_with_options");
    } else if (auto* m = std::get_if<GenerateEmbedding>(&message)) {
      serve_embeddings(gather(std::move(*m), queue), **models.sentence_model);
    } else {
      log_line("log.actor_shutdown_signal");
      // The model itself is shared by the process; the worker lets go of
      // its handles.
      models.standing.reset();
      models.sentence_model.reset();
      log_line("log.models_dropped");
      return;
    }
  }
}

}  // namespace

void run_model_actor(std::shared_ptr<MessageQueue> queue, std::optional<Error>* failure, std::mutex* failure_mutex) {
  try {
    set_inference_threads(default_inference_threads());
    const Device device = choose_device(std::getenv("MODEL_DEVICE"));
    auto model = shared_sentence_model(device);
    if (!model) {
      record_failure(failure, failure_mutex, "Failed to create KeywordExtractionModel: " + model.error().text());
      queue->close();
      return;
    }
    WorkerModels models;
    models.cache = process_cache();
    models.standing = std::make_shared<KeywordExtractor>(model.value(), STANDING_OPTIONS, models.cache);
    models.sentence_model = model.value();
    serve(*queue, models);
  } catch (const std::exception& e) {
    record_failure(failure, failure_mutex, std::string("The keyword worker stopped: ") + e.what());
  }
  queue->close();
}

// ---- MODEL_TX ----

namespace {

struct ProcessWorker {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>(MODEL_QUEUE_CAPACITY);
  ModelSender sender{queue};
  std::mutex failure_mutex;
  std::optional<Error> failure;
  // Never joined or detached: the process ends with std::_Exit after the
  // shutdown hand-off, and this object is never destroyed.
  std::thread thread;
};

// Empty until the first get_model_tx, then set once and kept for the life of
// the process (so the queue never closes for lack of senders).
std::atomic<ProcessWorker*> MODEL_TX{nullptr};
std::once_flag MODEL_TX_ONCE;

}  // namespace

const ModelSender& get_model_tx() {
  std::call_once(MODEL_TX_ONCE, [] {
    auto* w = new ProcessWorker();
    w->thread = std::thread(run_model_actor, w->queue, &w->failure, &w->failure_mutex);
    MODEL_TX.store(w, std::memory_order_release);
  });
  return MODEL_TX.load(std::memory_order_acquire)->sender;
}

bool model_tx_initialized() { return MODEL_TX.load(std::memory_order_acquire) != nullptr; }

std::optional<Error> model_worker_failure() {
  ProcessWorker* w = MODEL_TX.load(std::memory_order_acquire);
  if (!w) return std::nullopt;
  std::lock_guard lock(w->failure_mutex);
  return w->failure;
}

struct ModelWorker::State {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>(MODEL_QUEUE_CAPACITY);
  std::mutex failure_mutex;
  std::optional<Error> failure;
};

ModelWorker::ModelWorker() : state_(std::make_shared<State>()), sender_(state_->queue) {
  auto state = state_;
  thread_ = std::thread([state] { run_model_actor(state->queue, &state->failure, &state->failure_mutex); });
}

ModelWorker::~ModelWorker() {
  (void)sender_.send(Shutdown{});
  join();
}

void ModelWorker::join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<Error> ModelWorker::failure() const {
  std::lock_guard lock(state_->failure_mutex);
  return state_->failure;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
