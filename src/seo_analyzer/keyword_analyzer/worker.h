// The keyword-model worker: one long-lived thread that owns the use of the
// built-in sentence-embedding model and serves requests from a bounded
// queue (capacity 100). Every request carries a std::promise for its reply;
// a request that is never answered (the worker has ended) leaves a broken
// promise, which the front reports as "channel closed".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/keyword_analyzer/model_resources.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

using KeywordLists = std::vector<std::vector<KeywordAnalysis>>;
using EmbeddingsReply = Result<std::vector<std::vector<float>>>;

struct AnalyzeKeywords {
  std::vector<std::string> texts;
  std::promise<KeywordLists> respond_to;
};
struct AnalyzeKeywordsWithOptions {
  std::vector<std::string> texts;
  KeywordExtractionOptions options;
  std::promise<KeywordLists> respond_to;
};
struct GenerateEmbedding {
  std::vector<std::string> texts;
  std::promise<EmbeddingsReply> respond_to;
};
struct Shutdown {};

using ActorMessage = std::variant<AnalyzeKeywords, AnalyzeKeywordsWithOptions, GenerateEmbedding, Shutdown>;

// Debug renderings, e.g.
// KeywordExtractionOptions { num_keywords: 50, ngram_range: (1, 2) } and
// AnalyzeKeywordsWithOptions { texts: ["a"], options: ..., respond_to: Sender { .. } }.
std::string debug_options(const KeywordExtractionOptions& options);
std::string debug_message(const ActorMessage& message);
// The text cut to its longest prefix of at most max_bytes bytes that ends on
// a character boundary, followed by "...", when it is longer than max_bytes.
std::string shorten_for_log(std::string_view text, std::size_t max_bytes = 60);

// The bounded queue between the senders and the worker.
class MessageQueue {
 public:
  explicit MessageQueue(std::size_t capacity) : capacity_(capacity) {}
  // Waits while the queue is full. Fails (and drops the message) once the
  // worker has closed the queue.
  Status send(ActorMessage message);
  // Waits for the next message.
  ActorMessage receive();
  // Takes the next message when one is waiting and pred accepts it.
  template <class Pred>
  std::optional<ActorMessage> try_receive_if(Pred&& pred) {
    std::unique_lock lock(mutex_);
    if (queue_.empty() || !pred(queue_.front())) return std::nullopt;
    ActorMessage m = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return m;
  }
  // The worker has ended: drop every waiting message (their requesters see
  // a broken promise) and refuse every later send.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<ActorMessage> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

// The sending end; copies share the queue.
class ModelSender {
 public:
  ModelSender() = default;
  explicit ModelSender(std::shared_ptr<MessageQueue> queue) : queue_(std::move(queue)) {}
  Status send(ActorMessage message) const;
  bool same_channel(const ModelSender& other) const { return queue_ == other.queue_; }

 private:
  std::shared_ptr<MessageQueue> queue_;
};

constexpr std::size_t MODEL_QUEUE_CAPACITY = 100;

// MODEL_TX: the process-wide sender. The first call creates the queue and
// starts the worker thread; later calls return the same sender, also after
// the worker has ended (the worker is never restarted).
const ModelSender& get_model_tx();
// Whether MODEL_TX is set (acquire ordering).
bool model_tx_initialized();
// When the process-wide worker could not build its model: the error (its
// text starts "Failed to create ..."). Empty otherwise.
std::optional<Error> model_worker_failure();

// A worker of its own, with its own queue and thread (tests and benchmarks).
// The destructor sends Shutdown and joins the thread.
class ModelWorker {
 public:
  ModelWorker();
  ~ModelWorker();
  ModelWorker(const ModelWorker&) = delete;
  ModelWorker& operator=(const ModelWorker&) = delete;
  const ModelSender& sender() const { return sender_; }
  // Waits until the worker thread has ended.
  void join();
  // The worker's model-build failure, if any (valid after it happened).
  std::optional<Error> failure() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  ModelSender sender_;
  std::thread thread_;
};

// The front's requests through a given sender (KeywordAnalyzer uses
// MODEL_TX): blank input gives an empty list without a request; a refused
// send or a reply channel dropped unanswered gives "channel closed".
Result<KeywordLists> request_keywords(const ModelSender& sender, const std::vector<std::string>& texts,
                                      const KeywordExtractionOptions& options);
EmbeddingsReply request_embeddings(const ModelSender& sender, const std::vector<std::string>& texts);

// The worker's body: chooses the device from MODEL_DEVICE, builds the
// models, then serves messages until Shutdown. Records a build failure in
// *failure and writes it to standard error.
void run_model_actor(std::shared_ptr<MessageQueue> queue, std::optional<Error>* failure,
                     std::mutex* failure_mutex);

// The device for a MODEL_DEVICE value (null when unset), with its log line.
Device choose_device(const char* model_device);

// The reply of a keyword request from the extractor's prediction: an empty
// list when it failed; otherwise per text the keywords without those that
// start with "__", normalised with normalize_keyword, without empty ones
// and "n", sorted by score (stable).
KeywordLists post_process(const Result<std::vector<std::vector<ScoredKeyword>>>& prediction);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
