#include "seo_analyzer/keyword_analyzer/worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "seo_analyzer/log.h"
#include "seo_analyzer/keyword_analyzer/model.h"
#include "seo_analyzer/keyword_analyzer/normalizers.h"
#include "seo_analyzer/utils/platform/digest.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// The fixed settings of the standing extractor (AnalyzeKeywords).
constexpr KeywordExtractionOptions STANDING_OPTIONS{50, {1, 2}};

std::string debug_texts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(texts[i]);
  }
  return out + "]";
}

void log_line(std::string_view key) { log::info_with_params(key, {}); }

// The options as a key prefix: different options never share an answer.
std::string options_key(const KeywordExtractionOptions& o) {
  return std::to_string(o.num_keywords) + ' ' + std::to_string(o.ngram_range.first) + ' ' +
         std::to_string(o.ngram_range.second) + '\n';
}

}  // namespace

std::vector<std::string> prepare_keyword_texts(const std::vector<std::string>& texts) {
  return lowercase_texts(normalize_texts(texts));
}

std::vector<std::string> keyword_answer_keys(const KeywordExtractionOptions& options,
                                             const std::vector<std::string>& prepared) {
  const std::string prefix = options_key(options);
  std::vector<std::string> keys;
  keys.reserve(prepared.size());
  for (const auto& text : prepared) {
    std::string key = prefix + text;
    // Without a digest the text itself is the key, as long as it is.
    if (auto digest = platform::sha256(key)) key = std::move(*digest);
    keys.push_back(std::move(key));
  }
  return keys;
}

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

bool long_message(const ActorMessage& message) {
  auto bytes = [](const std::vector<std::string>& texts) {
    std::size_t n = 0;
    for (const auto& t : texts) n += t.size();
    return n;
  };
  if (const auto* m = std::get_if<AnalyzeKeywordsWithOptions>(&message)) return bytes(m->texts) > LONG_REQUEST_BYTES;
  if (const auto* m = std::get_if<AnalyzeKeywords>(&message)) return bytes(m->texts) > LONG_REQUEST_BYTES;
  // An embedding request's texts are cut to the model's sequence length.
  return false;
}

Status MessageQueue::send(ActorMessage message) {
  std::function<void()> unserved;
  {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return Error("channel closed");
    queue_.push_back(std::move(message));
    if (waiting_ == 0) unserved = on_unserved_;
    not_empty_.notify_one();
  }
  if (unserved) unserved();
  return {};
}

std::optional<ActorMessage> MessageQueue::receive(const std::function<bool()>& help) {
  std::deque<ActorMessage> dropped;
  std::optional<ActorMessage> m;
  bool shut = false;
  {
    std::unique_lock lock(mutex_);
    // A helping thread looks for offered work once when it arrives (some
    // may have been offered while it was busy), then whenever more is.
    std::uint64_t looked = help ? offers_ - 1 : offers_;
    std::optional<std::size_t> next;
    while (!closed_ && !(next = next_to_take())) {
      if (offers_ == looked) {
        ++waiting_;
        not_empty_.wait(lock);
        --waiting_;
        continue;
      }
      looked = offers_;
      if (!help) continue;
      lock.unlock();
      const bool helped = help();
      lock.lock();
      if (helped) looked = offers_ - 1;
    }
    if (closed_) return std::nullopt;
    const auto at = queue_.begin() + static_cast<std::ptrdiff_t>(*next);
    m.emplace(std::move(*at));
    queue_.erase(at);
    if (long_message(*m)) ++long_served_;
    // Shutdown closes the queue the moment it is taken, so that no other
    // serving thread takes a request sent after it.
    if (std::holds_alternative<Shutdown>(*m)) {
      closed_ = shut = true;
      dropped.swap(queue_);
    }
  }
  not_full_.notify_all();
  if (shut) not_empty_.notify_all();
  return m;
  // The dropped messages' promises break here, outside the lock.
}

std::optional<std::size_t> MessageQueue::next_to_take() const {
  const bool long_ones = long_served_ < long_limit_;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (std::holds_alternative<Shutdown>(queue_[i])) {
      if (i == 0) return i;
      return std::nullopt;
    }
    if (long_ones || !long_message(queue_[i])) return i;
  }
  return std::nullopt;
}

void MessageQueue::limit_long(std::size_t limit) {
  std::lock_guard lock(mutex_);
  long_limit_ = limit;
}

void MessageQueue::began_long() {
  std::lock_guard lock(mutex_);
  ++long_served_;
}

void MessageQueue::ended_long() {
  {
    std::lock_guard lock(mutex_);
    if (long_served_ > 0) --long_served_;
  }
  // A long message passed over may be taken now.
  not_empty_.notify_one();
}

void MessageQueue::close() {
  std::deque<ActorMessage> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  not_full_.notify_all();
  not_empty_.notify_all();
  // The dropped messages' promises break here, outside the lock.
}

void MessageQueue::offer_help() {
  {
    std::lock_guard lock(mutex_);
    ++offers_;
  }
  not_empty_.notify_all();
}

void MessageQueue::on_unserved(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_unserved_ = std::move(hook);
}

bool MessageQueue::needs_receiver(std::size_t serving) const {
  std::lock_guard lock(mutex_);
  return waiting_ == 0 && long_served_ >= serving && next_to_take().has_value();
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// ---- turns on the model ----

ModelTurns::ModelTurns(std::size_t count) : free_(std::max<std::size_t>(count, 1)) {}

void ModelTurns::account(Clock::time_point now) {
  unused_ns_ += static_cast<std::uint64_t>(free_) *
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_).count());
  since_ = now;
}

void ModelTurns::acquire(std::uint64_t rank) {
  std::unique_lock lock(mutex_);
  const std::pair<std::uint64_t, std::uint64_t> me{rank, tickets_++};
  waiting_.insert(me);
  released_.wait(lock, [&] { return free_ > 0 && *waiting_.begin() == me; });
  waiting_.erase(waiting_.begin());
  account(Clock::now());
  --free_;
  // Another turn may be free for the next in line.
  if (free_ > 0 && !waiting_.empty()) released_.notify_all();
}

bool ModelTurns::try_acquire() {
  std::lock_guard lock(mutex_);
  if (free_ == 0 || !waiting_.empty()) return false;
  account(Clock::now());
  --free_;
  return true;
}

void ModelTurns::release() {
  {
    std::lock_guard lock(mutex_);
    account(Clock::now());
    ++free_;
  }
  released_.notify_all();
}

double ModelTurns::unused_seconds() const {
  std::lock_guard lock(mutex_);
  const auto pending = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since_).count();
  return (static_cast<double>(unused_ns_) + static_cast<double>(free_) * static_cast<double>(pending)) * 1e-9;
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

std::size_t default_worker_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// A request that has had this many turns on the model (groups of about 192
// candidates: a typical page needs a few) is a long one.
constexpr std::uint64_t LONG_REQUEST_TURNS = 16;
// Serving threads at most: as many requests as the queue holds can be
// served at once.
constexpr std::size_t MAX_SERVING_THREADS = MODEL_QUEUE_CAPACITY;

// The turns on the model that the request the calling thread serves has had
// so far (the rank of its next turn), and whether it is a long one.
thread_local std::uint64_t turns_taken = 0;
thread_local bool serving_long = false;

// A turn on the model, given back when it ends.
class Turn {
 public:
  Turn(ModelTurns& turns, std::uint64_t rank) : turns_(turns) { turns_.acquire(rank); }
  ~Turn() { turns_.release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  ModelTurns& turns_;
};

// The model as the requests use it: every call is a turn, ranked by the
// turns the calling thread's request has had; `became_long` is called when
// a request has had LONG_REQUEST_TURNS.
class TakingTurns final : public TextEncoder {
 public:
  TakingTurns(std::shared_ptr<const TextEncoder> model, std::shared_ptr<ModelTurns> turns,
              std::function<void()> became_long)
      : model_(std::move(model)), turns_(std::move(turns)), became_long_(std::move(became_long)) {}
  Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const override {
    if (++turns_taken == LONG_REQUEST_TURNS) became_long_();
    Turn turn(*turns_, turns_taken);
    return model_->encode(texts);
  }
  EncoderStats stats() const override { return model_->stats(); }

 private:
  std::shared_ptr<const TextEncoder> model_;
  std::shared_ptr<ModelTurns> turns_;
  std::function<void()> became_long_;
};

// What the serving threads of one worker share.
struct Served {
  std::size_t threads = 0;  // model threads
  std::shared_ptr<ModelTurns> turns;
  std::shared_ptr<const TextEncoder> model;
  std::shared_ptr<const TextEncoder> encoder;  // the model, a turn per call
  std::shared_ptr<EmbeddingCache> embeddings;
  std::shared_ptr<KeywordAnswers> answers;

  WorkerStats stats(std::size_t serving) const {
    return {threads, serving, turns->unused_seconds(), encoder->stats(), embeddings->stats(), answers->stats()};
  }
};

// One worker: its queue, how it is to serve, and what it became.
struct WorkerState {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>(MODEL_QUEUE_CAPACITY);
  std::shared_ptr<KeywordAnswers> answers = std::make_shared<KeywordAnswers>(KEYWORD_ANSWER_ENTRIES);
  std::size_t threads = 1;
  std::shared_ptr<const TextEncoder> given_encoder;
  std::size_t embedding_cache_entries = EMBEDDING_CACHE_ENTRIES;
  mutable std::mutex mutex;
  std::optional<Error> failure;
  std::shared_ptr<Served> served;
  // The serving threads started, and those started beyond the first ones
  // (see grow_if_all_long).
  std::size_t serving = 0;
  std::vector<std::thread> more_threads;
  bool ending = false;

  std::optional<WorkerStats> stats() const {
    std::shared_ptr<Served> s;
    std::size_t threads_serving = 0;
    {
      std::lock_guard lock(mutex);
      s = served;
      threads_serving = serving;
    }
    if (!s) return std::nullopt;
    return s->stats(threads_serving);
  }
  std::optional<Error> build_failure() const {
    std::lock_guard lock(mutex);
    return failure;
  }
};

void log_received(const ActorMessage& m) {
  log::info_with_params("log.actor_received_message", {{"message", shorten_for_log(debug_message(m))}});
}

void record_failure(WorkerState& state, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::lock_guard lock(state.mutex);
  if (!state.failure) state.failure = Error(text);
}

// The answer to a keyword request: each text's list from the answer cache
// or from the model. A failed prediction answers an empty list.
KeywordLists keyword_answer(Served& served, const KeywordExtractionOptions& options,
                            const std::vector<std::string>& texts) {
  std::vector<std::string> prepared = prepare_keyword_texts(texts);
  const std::vector<std::string> keys = keyword_answer_keys(options, prepared);
  std::unordered_map<std::string_view, std::size_t> text_of;
  for (std::size_t i = 0; i < keys.size(); ++i) text_of.emplace(keys[i], i);
  auto lists = served.answers->get(
      keys, [&](const std::vector<std::string>& missing) -> Result<KeywordLists> {
        std::vector<std::string> wanted;
        wanted.reserve(missing.size());
        for (const auto& key : missing) wanted.push_back(prepared[text_of.at(key)]);
        const KeywordExtractor extractor(served.encoder, options, served.embeddings);
        auto prediction = extractor.predict(wanted);
        if (!prediction) return prediction.take_error();
        return post_process(prediction);
      });
  if (!lists) return post_process(lists.error());
  return std::move(lists.value());
}

template <class Request>
void serve_keywords(Served& served, Request& m, const KeywordExtractionOptions& options,
                    const char* processing, const char* finished) {
  log_line(processing);
  KeywordLists answer = keyword_answer(served, options, m.texts);
  // The request's lines are all written before its requester goes on.
  log_line(finished);
  m.respond_to.set_value(std::move(answer));
}

void serve_embeddings(Served& served, GenerateEmbedding& m) {
  log_line("log.actor_processing_generate_embedding");
  EmbeddingsReply vectors = served.embeddings->embed(*served.encoder, m.texts);
  if (!vectors) log::info_with_params("log.error_generating_embedding", {{"error", vectors.error().text()}});
  log_line("log.actor_finished_generate_embedding");
  m.respond_to.set_value(std::move(vectors));
}

void grow_if_all_long(const std::shared_ptr<WorkerState>& state);

// One serving thread: takes messages until the queue closes. Shutdown
// closes it for every thread of the worker.
void serve(const std::shared_ptr<WorkerState>& state_handle, Served& served) {
  WorkerState& state = *state_handle;
  try {
    set_inference_threads(1);
    // Help takes only a turn that is free and that no request waits for.
    const std::function<bool()> help = [&served] {
      if (!served.turns->try_acquire()) return false;
      struct Release {
        ModelTurns& turns;
        ~Release() { turns.release(); }
      } release{*served.turns};
      return served.embeddings->help(*served.model);
    };
    while (auto message = state.queue->receive(help)) {
      turns_taken = 0;
      serving_long = long_message(*message);
      // Taking a long one may leave a request waiting for a thread.
      if (serving_long) grow_if_all_long(state_handle);
      log_received(*message);
      if (auto* m = std::get_if<AnalyzeKeywords>(&*message)) {
        serve_keywords(served, *m, STANDING_OPTIONS, "log.actor_processing_analyze_keywords",
                       "log.actor_finished_analyze_keywords");
      } else if (auto* m = std::get_if<AnalyzeKeywordsWithOptions>(&*message)) {
        serve_keywords(served, *m, m->options, "log.actor_processing_analyze_keywords_with_options",
                       "log.actor_finished_analyze_keywords_with_options");
      } else if (auto* m = std::get_if<GenerateEmbedding>(&*message)) {
        serve_embeddings(served, *m);
      } else {
        // The queue closed when the message was taken.
        log_line("log.actor_shutdown_signal");
      }
      if (serving_long) {
        serving_long = false;
        state.queue->ended_long();
      }
    }
  } catch (const std::exception& e) {
    record_failure(state, std::string("The keyword worker stopped: ") + e.what());
    state.queue->close();
  }
}

// Starts one more serving thread when a request that may be taken waits,
// no serving thread waits to take it, and every serving thread serves a
// long request: the request would otherwise wait until one of those ends.
void grow_if_all_long(const std::shared_ptr<WorkerState>& state) {
  std::lock_guard lock(state->mutex);
  if (state->ending || !state->served || state->serving >= MAX_SERVING_THREADS) return;
  if (!state->queue->needs_receiver(state->serving)) return;
  try {
    state->more_threads.emplace_back([state, served = state->served] { serve(state, *served); });
    ++state->serving;
  } catch (const std::system_error&) {
    // The request waits for a serving thread to be free.
  }
}

// Called on a serving thread whose request has had LONG_REQUEST_TURNS.
void request_became_long(const std::shared_ptr<WorkerState>& state) {
  if (serving_long) return;
  serving_long = true;
  state->queue->began_long();
  grow_if_all_long(state);
}

// The body of a worker's first thread: gets the encoder (building the
// built-in model for the device MODEL_DEVICE names), starts the other
// serving threads, serves, and waits for them all to end.
void run_worker(const std::shared_ptr<WorkerState>& state) {
  std::shared_ptr<const TextEncoder> encoder = state->given_encoder;
  if (!encoder) {
    const Device device = choose_device(std::getenv("MODEL_DEVICE"));
    auto model = shared_sentence_model(device);
    if (!model) {
      record_failure(*state, "Failed to create KeywordExtractionModel: " + model.error().text());
      state->queue->close();
      return;
    }
    encoder = std::move(model).value();
  }
  auto served = std::make_shared<Served>();
  served->threads = std::max<std::size_t>(1, state->threads);
  served->turns = std::make_shared<ModelTurns>(served->threads);
  served->model = std::move(encoder);
  // A weak handle: the worker's state holds what holds this encoder.
  served->encoder = std::make_shared<TakingTurns>(served->model, served->turns,
                                                  [weak = std::weak_ptr<WorkerState>(state)] {
                                                    if (auto s = weak.lock()) request_became_long(s);
                                                  });
  served->embeddings = std::make_shared<EmbeddingCache>(state->embedding_cache_entries);
  served->embeddings->on_offer([queue = state->queue] { queue->offer_help(); });
  served->answers = state->answers;
  // No more long requests are served at once than there are model threads.
  state->queue->limit_long(served->threads);
  state->queue->on_unserved([weak = std::weak_ptr<WorkerState>(state)] {
    if (auto s = weak.lock()) grow_if_all_long(s);
  });
  std::vector<std::thread> others;
  {
    std::lock_guard lock(state->mutex);
    state->served = served;
    for (std::size_t i = 1; i < served->threads; ++i) {
      try {
        others.emplace_back([state, served] { serve(state, *served); });
      } catch (const std::system_error&) {
        break;  // serve with the threads there are
      }
    }
    state->serving = 1 + others.size();
  }
  serve(state, *served);
  for (auto& t : others) t.join();
  // Then those started while the worker served.
  std::vector<std::thread> more;
  {
    std::lock_guard lock(state->mutex);
    state->ending = true;
    more.swap(state->more_threads);
  }
  for (auto& t : more) t.join();
  // The serving threads have let go of the model (which the process shares;
  // the worker's figures stay readable).
  served.reset();
  log_line("log.models_dropped");
}

}  // namespace

// ---- MODEL_TX ----

namespace {

struct ProcessWorker {
  std::shared_ptr<WorkerState> state;
  ModelSender sender;
  // Never joined or detached: the process ends with std::_Exit after the
  // shutdown hand-off, and this object is never destroyed.
  std::thread thread;
};

// What use_encoder_for_benchmark asked for.
struct BenchmarkEncoder {
  std::shared_ptr<const TextEncoder> encoder;
  std::size_t embedding_cache_entries = EMBEDDING_CACHE_ENTRIES;
};

BenchmarkEncoder& benchmark_encoder() {
  static auto* encoder = new BenchmarkEncoder();
  return *encoder;
}

// Empty until the first get_model_tx, then set once and kept for the life of
// the process (so the queue never closes for lack of senders).
std::atomic<ProcessWorker*> MODEL_TX{nullptr};
std::once_flag MODEL_TX_ONCE;

}  // namespace

void use_encoder_for_benchmark(std::shared_ptr<const TextEncoder> encoder, std::size_t embedding_cache_entries) {
  benchmark_encoder() = {std::move(encoder), embedding_cache_entries};
}

const ModelSender& get_model_tx() {
  std::call_once(MODEL_TX_ONCE, [] {
    auto* w = new ProcessWorker();
    w->state = std::make_shared<WorkerState>();
    w->state->threads = default_worker_threads();
    w->state->given_encoder = benchmark_encoder().encoder;
    w->state->embedding_cache_entries = benchmark_encoder().embedding_cache_entries;
    w->sender = ModelSender(w->state->queue, w->state->answers);
    w->thread = std::thread([state = w->state] { run_worker(state); });
    MODEL_TX.store(w, std::memory_order_release);
  });
  return MODEL_TX.load(std::memory_order_acquire)->sender;
}

bool model_tx_initialized() { return MODEL_TX.load(std::memory_order_acquire) != nullptr; }

std::optional<Error> model_worker_failure() {
  ProcessWorker* w = MODEL_TX.load(std::memory_order_acquire);
  if (!w) return std::nullopt;
  return w->state->build_failure();
}

std::optional<WorkerStats> model_worker_stats() {
  ProcessWorker* w = MODEL_TX.load(std::memory_order_acquire);
  if (!w) return std::nullopt;
  return w->state->stats();
}

struct ModelWorker::State : WorkerState {};

ModelWorker::ModelWorker(ModelWorkerOptions options)
    : state_(std::make_shared<State>()), sender_(state_->queue, state_->answers) {
  state_->threads = options.threads;
  state_->given_encoder = std::move(options.encoder);
  state_->embedding_cache_entries = options.embedding_cache_entries;
  std::shared_ptr<WorkerState> state = state_;
  thread_ = std::thread([state] { run_worker(state); });
}

ModelWorker::~ModelWorker() {
  (void)sender_.send(Shutdown{});
  join();
}

void ModelWorker::join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<Error> ModelWorker::failure() const { return state_->build_failure(); }

std::optional<WorkerStats> ModelWorker::stats() const { return state_->stats(); }

}  // namespace quenlow::seo_analyzer::keyword_analyzer
