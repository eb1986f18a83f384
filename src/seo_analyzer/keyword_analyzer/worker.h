// The keyword-model worker: a pool of long-lived threads that serve the
// requests of one bounded queue (capacity 100) with the built-in
// sentence-embedding model. The model's weights are loaded once and shared
// read-only; each thread runs it single-threaded, which keeps every core
// busy without BLAS threads spinning against each other.
//
// A request runs the model a group of candidates at a time, each group on a
// turn (see ModelTurns): there are as many turns as model threads (one per
// core), and the next free one goes to the request that has had the fewest,
// so that a request just taken runs before one that has run for long. The
// worker starts with as many serving threads as model threads. A request is
// long when its texts are large or once it has had many turns; no more long
// requests are taken at once than there are model threads (others are
// passed over in the queue), and when every serving thread serves a long
// one while another request waits, one more thread is started to take it.
// So a large page's requests never keep other pages' requests waiting for
// more than a few groups. A thread with no request to serve computes
// candidates that a thread serving a long request offers (see
// SharedCache::help), but only on a turn that no request waits for.
// Every request carries a std::promise for its reply; a request that is
// never answered (the worker has ended) leaves a broken promise, which the
// front reports as "channel closed".
//
// Answers never depend on which thread serves a request or on what else is
// being served: a text's embedding is a function of the text alone (see
// SentenceEmbeddingModel::encode), so the threads share one cache of
// candidate embeddings and one of keyword answers, and an identical request
// is answered from the latter without running the model again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"
#include "seo_analyzer/keyword_analyzer/model_resources.h"
#include "seo_analyzer/keyword_analyzer/shared_cache.h"
#include "seo_analyzer/keyword_analyzer/text_encoder.h"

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

// Keyword requests whose texts take more bytes than this (eight times a
// typical page's text) are long from the start.
constexpr std::size_t LONG_REQUEST_BYTES = 64 * 1024;
// Whether a message is a long request by the size of its texts.
bool long_message(const ActorMessage& message);

// The bounded queue between the senders and the worker.
class MessageQueue {
 public:
  explicit MessageQueue(std::size_t capacity) : capacity_(capacity) {}
  // Waits while the queue is full. Fails (and drops the message) once the
  // worker has closed the queue.
  Status send(ActorMessage message);
  // Waits for the oldest message that may be taken; none once the queue is
  // closed. While as many long requests are being served as the limit
  // allows, long messages are passed over for the oldest other one (but
  // never for a Shutdown behind them), so that a few large pages do not hold
  // every receiver. While no message may be taken, a thread that gives
  // `help` runs it whenever work has been offered (see offer_help), again
  // as long as it finds some (returns true).
  std::optional<ActorMessage> receive(const std::function<bool()>& help = nullptr);
  // Wakes the threads waiting in receive to look for offered work.
  void offer_help();
  // At most `limit` long requests served at once (no limit by default).
  void limit_long(std::size_t limit);
  // A receiver serves a long request from receive, when it took a long
  // message, or from began_long, when its request turned out long, until
  // it calls ended_long.
  void began_long();
  void ended_long();
  // Called (outside the queue's lock) after a send that finds no receiver
  // waiting for a message. Set before the first send.
  void on_unserved(std::function<void()> hook);
  // Whether a message that may be taken waits while no receiver waits for
  // one and every one of `serving` receivers serves a long request.
  bool needs_receiver(std::size_t serving) const;
  // The worker is ending: drop every waiting message (their requesters see
  // a broken promise), refuse every later send and wake every receiver.
  void close();
  bool closed() const;

 private:
  // The place of the oldest message that may be taken, if any.
  std::optional<std::size_t> next_to_take() const;

  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<ActorMessage> queue_;
  std::size_t capacity_;
  bool closed_ = false;
  std::uint64_t offers_ = 0;  // offer_help calls so far
  std::size_t waiting_ = 0;   // receivers waiting for a message or offered work
  std::size_t long_limit_ = SIZE_MAX;
  std::size_t long_served_ = 0;
  std::function<void()> on_unserved_;
};

// The turns on the model: at most `count` threads run it at once. A thread
// that asks while every turn is taken waits, and a turn given back goes to
// the waiting thread of lowest rank (the first to ask among equals).
class ModelTurns {
 public:
  explicit ModelTurns(std::size_t count);
  void acquire(std::uint64_t rank);
  // Takes a turn only if one is free and no thread waits for one.
  bool try_acquire();
  void release();
  // The time the turns have been free, added over all of them.
  double unused_seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Adds the free turns' time up to `now`.
  void account(Clock::time_point now);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::size_t free_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> waiting_;  // (rank, ticket)
  std::uint64_t tickets_ = 0;
  Clock::time_point since_ = Clock::now();
  std::uint64_t unused_ns_ = 0;
};

// Keyword lists per (options, prepared text) that a worker has computed.
using KeywordAnswers = SharedCache<std::vector<KeywordAnalysis>>;

// Keyword requests whose answers are on their way, by the keys of their
// texts: a request for texts already asked for (the content analysis asks
// for the page record's text while the model still works on it) waits for
// the same answer instead of queueing a second one.
class KeywordRequestsOnTheirWay {
 public:
  std::optional<std::shared_future<KeywordLists>> find(const std::string& key) const;
  void add(const std::string& key, std::shared_future<KeywordLists> reply);
  void forget(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_future<KeywordLists>> replies_;
};

// The sending end; copies share the queue.
class ModelSender {
 public:
  ModelSender() = default;
  ModelSender(std::shared_ptr<MessageQueue> queue, std::shared_ptr<KeywordAnswers> answers)
      : queue_(std::move(queue)),
        answers_(std::move(answers)),
        on_their_way_(std::make_shared<KeywordRequestsOnTheirWay>()) {}
  Status send(ActorMessage message) const;
  bool same_channel(const ModelSender& other) const { return queue_ == other.queue_; }
  // Whether the worker has ended (or there is none).
  bool closed() const { return !queue_ || queue_->closed(); }
  // The worker's keyword answers, so that a request answered before is
  // answered again without queueing behind the model's work.
  KeywordAnswers* answers() const { return answers_.get(); }
  const std::shared_ptr<KeywordRequestsOnTheirWay>& on_their_way() const { return on_their_way_; }

 private:
  std::shared_ptr<MessageQueue> queue_;
  std::shared_ptr<KeywordAnswers> answers_;
  std::shared_ptr<KeywordRequestsOnTheirWay> on_their_way_;
};

// The texts of a keyword request as the worker prepares them
// (normalize_text, then lower-cased).
std::vector<std::string> prepare_keyword_texts(const std::vector<std::string>& texts);
// The keys of prepared texts in KeywordAnswers: the SHA-256 digest of the
// options and the text, so that the cache keeps 32 bytes per page text
// rather than the text itself.
std::vector<std::string> keyword_answer_keys(const KeywordExtractionOptions& options,
                                             const std::vector<std::string>& prepared);

constexpr std::size_t MODEL_QUEUE_CAPACITY = 100;
// Candidate embeddings kept per worker (about 1.7 KB each: 85 MB at most).
// On the Python documentation a 20 000-entry cache answers 38 % of the
// lookups, this one 43 %, one of 65 536 entries 45 %, an unbounded one 48 %.
constexpr std::size_t EMBEDDING_CACHE_ENTRIES = 50000;
// Keyword answers kept per worker: those of the pages being analysed, whose
// content analysis may ask for the keywords of the same text again (each
// kept under the 32-byte digest of its text: about 3 KB with its keywords).
constexpr std::size_t KEYWORD_ANSWER_ENTRIES = 256;

// The number of model threads of the process-wide worker: one per core.
std::size_t default_worker_threads();

// What the worker has done so far, for benchmarks.
struct WorkerStats {
  std::size_t threads = 0;          // model threads
  std::size_t serving_threads = 0;  // serving threads started so far
  double idle_seconds = 0;          // the model threads' time without a turn taken (ModelTurns)
  EncoderStats encoder;
  CacheStats embeddings;       // candidate (and other short text) embeddings
  CacheStats keyword_answers;  // whole keyword answers per text and options
};

// MODEL_TX: the process-wide sender. The first call creates the queue and
// starts the worker; later calls return the same sender, also after the
// worker has ended (the worker is never restarted).
const ModelSender& get_model_tx();
// Whether MODEL_TX is set (acquire ordering).
bool model_tx_initialized();
// When the process-wide worker could not build its model: the error (its
// text starts "Failed to create ..."). Empty otherwise.
std::optional<Error> model_worker_failure();
// The process-wide worker's figures; none before it has built its model.
std::optional<WorkerStats> model_worker_stats();
// Benchmarks only: the process-wide worker uses this encoder instead of the
// built-in model, with a candidate cache of the given size. Takes effect
// when called before the first get_model_tx.
void use_encoder_for_benchmark(std::shared_ptr<const TextEncoder> encoder, std::size_t embedding_cache_entries);

struct ModelWorkerOptions {
  std::size_t threads = 2;  // model threads
  // The encoder to serve with; none builds the built-in model for the
  // device that MODEL_DEVICE names.
  std::shared_ptr<const TextEncoder> encoder;
  std::size_t embedding_cache_entries = EMBEDDING_CACHE_ENTRIES;
};

// A worker of its own, with its own queue, threads and caches (tests and
// benchmarks). The destructor sends Shutdown and joins the threads.
class ModelWorker {
 public:
  explicit ModelWorker(ModelWorkerOptions options = {});
  ~ModelWorker();
  ModelWorker(const ModelWorker&) = delete;
  ModelWorker& operator=(const ModelWorker&) = delete;
  const ModelSender& sender() const { return sender_; }
  // Waits until every thread of the worker has ended.
  void join();
  // The worker's model-build failure, if any (valid after it happened).
  std::optional<Error> failure() const;
  // None before the worker has built its model.
  std::optional<WorkerStats> stats() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  ModelSender sender_;
  std::thread thread_;
};

// A keyword request on its way: get() waits for the answer (once). The
// request that was sent forgets it among the requests on their way when it
// has its answer or is dropped unread.
class PendingKeywordLists {
 public:
  explicit PendingKeywordLists(Result<KeywordLists> answer) : answer_(std::move(answer)) {}
  PendingKeywordLists(std::shared_future<KeywordLists> reply, std::shared_ptr<KeywordRequestsOnTheirWay> sent_to,
                      std::string key);
  Result<KeywordLists> get();

 private:
  struct Forget {
    std::shared_ptr<KeywordRequestsOnTheirWay> on_their_way;
    std::string key;
    ~Forget() { on_their_way->forget(key); }
  };
  std::optional<Result<KeywordLists>> answer_;
  std::shared_future<KeywordLists> reply_;
  std::unique_ptr<Forget> forget_;
};

// The front's requests through a given sender (KeywordAnalyzer uses
// MODEL_TX): blank input gives an empty list without a request; a refused
// send or a reply channel dropped unanswered gives "channel closed".
// send_keywords_request returns as soon as the request is queued.
PendingKeywordLists send_keywords_request(const ModelSender& sender, const std::vector<std::string>& texts,
                                          const KeywordExtractionOptions& options);
Result<KeywordLists> request_keywords(const ModelSender& sender, const std::vector<std::string>& texts,
                                      const KeywordExtractionOptions& options);
EmbeddingsReply request_embeddings(const ModelSender& sender, const std::vector<std::string>& texts);


// The device for a MODEL_DEVICE value (null when unset), with its log line.
Device choose_device(const char* model_device);

// The reply of a keyword request from the extractor's prediction: an empty
// list when it failed; otherwise per text the keywords without those that
// start with "__", normalised with normalize_keyword, without empty ones
// and "n", sorted by score (stable).
KeywordLists post_process(const Result<std::vector<std::vector<ScoredKeyword>>>& prediction);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
