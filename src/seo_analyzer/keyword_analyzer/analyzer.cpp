/*
 * Client side of the keyword model worker. Keyword and embedding requests become ActorMessages
 * sent through a ModelSender, each carrying a promise whose future the caller waits on. A keyword
 * request is first checked against the worker's store of computed answers and against a registry
 * of requests already sent, so an identical request can share an earlier reply. A broken promise
 * or a refused send becomes "channel closed". KeywordAnalyzer wraps these calls for single texts
 * and batches and answers all-blank input itself.
 */
#include "seo_analyzer/keyword_analyzer/analyzer.h"

#include <algorithm>
#include <future>
#include <type_traits>

#include "seo_analyzer/keyword_analyzer/normalizers.h"
#include "seo_analyzer/keyword_analyzer/worker.h"

namespace quenlow::seo_analyzer {

namespace keyword_analyzer {

namespace {

// Also true for an empty list.
bool all_blank(const std::vector<std::string>& texts) {
  for (const auto& t : texts) {
    if (!is_blank(t)) return false;
  }
  return true;
}

Error channel_closed() { return Error("channel closed"); }

// The reply, once it comes; a reply channel dropped without an answer is
// "channel closed".
template <class Future>
auto reply_of(Future& reply) -> Result<std::decay_t<decltype(reply.get())>> {
  // get() throws future_error when the promise was destroyed without a value, which is turned into
  // the channel-closed error here.
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return channel_closed();
  }
}

// Sends the message and waits for its reply; a refused send is "channel
// closed" too.
template <class Reply>
Result<Reply> request(const ModelSender& sender, ActorMessage message, std::future<Reply> reply) {
  // When the send is refused, the reply is never awaited.
  if (!sender.send(std::move(message))) return channel_closed();
  return reply_of(reply);
}

}  // namespace

// Returns a copy of the shared_future, so several callers can wait on one reply.
std::optional<std::shared_future<KeywordLists>> KeywordRequestsOnTheirWay::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = replies_.find(key);
  if (it == replies_.end()) return std::nullopt;
  return it->second;
}

// emplace leaves an existing entry for the same key in place.
void KeywordRequestsOnTheirWay::add(const std::string& key, std::shared_future<KeywordLists> reply) {
  std::lock_guard lock(mutex_);
  replies_.emplace(key, std::move(reply));
}

void KeywordRequestsOnTheirWay::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  replies_.erase(key);
}

PendingKeywordLists::PendingKeywordLists(std::shared_future<KeywordLists> reply,
                                         std::shared_ptr<KeywordRequestsOnTheirWay> sent_to, std::string key)
    : reply_(std::move(reply)) {
  // A Forget record is held only when the request was registered in sent_to.
  if (sent_to) forget_.reset(new Forget{std::move(sent_to), std::move(key)});
}

Result<KeywordLists> PendingKeywordLists::get() {
  // An answer given at construction is returned without waiting.
  if (answer_) return std::move(*answer_);
  Result<KeywordLists> answer = reply_of(reply_);
  // The Forget record is dropped once the reply has come.
  forget_.reset();
  return answer;
}

PendingKeywordLists send_keywords_request(const ModelSender& sender, const std::vector<std::string>& texts,
                                          const KeywordExtractionOptions& options) {
  // All-blank input is answered with no lists and is never sent.
  if (all_blank(texts)) return PendingKeywordLists(KeywordLists{});
  const std::vector<std::string> keys = keyword_answer_keys(options, prepare_keyword_texts(texts));
  // Texts whose keywords the worker has computed before (the content
  // analysis asks again for the page record's text) are answered at once,
  // without queueing behind the model's work, while the worker serves;
  // texts asked for already wait for that request's answer.
  std::string request_key;
  // The request key is the per-text keys joined in order; for example, keys "k1" and "k2" give
  // "k1k2".
  for (const auto& key : keys) request_key += key;
  const auto& on_their_way = sender.on_their_way();
  // Known answers and waiting requests are reused only while the worker has an answer store and
  // its channel is open.
  if (KeywordAnswers* answers = sender.answers(); answers && !sender.closed()) {
    if (auto known = answers->find_all(keys)) return PendingKeywordLists(std::move(*known));
    if (on_their_way) {
      // Passing nullptr means this waiter holds no Forget record; only the caller that sent the
      // request does.
      if (auto reply = on_their_way->find(request_key)) return PendingKeywordLists(std::move(*reply), nullptr, {});
    }
  }
  // The texts go as they are, blank ones included, in their places.
  AnalyzeKeywordsWithOptions message{texts, options, {}};
  // The future is shared so one copy can go into the registry and another to the caller.
  std::shared_future<KeywordLists> reply = message.respond_to.get_future().share();
  // A refused send registers nothing.
  if (!sender.send(ActorMessage(std::move(message)))) return PendingKeywordLists(channel_closed());
  if (!on_their_way) return PendingKeywordLists(std::move(reply), nullptr, {});
  // Registered only after the send succeeds, under the same key that lookups use.
  on_their_way->add(request_key, reply);
  return PendingKeywordLists(std::move(reply), on_their_way, std::move(request_key));
}

Result<KeywordLists> request_keywords(const ModelSender& sender, const std::vector<std::string>& texts,
                                      const KeywordExtractionOptions& options) {
  return send_keywords_request(sender, texts, options).get();
}

EmbeddingsReply request_embeddings(const ModelSender& sender, const std::vector<std::string>& texts) {
  // All-blank input gets no vectors and sends no message.
  if (all_blank(texts)) return std::vector<std::vector<float>>{};
  GenerateEmbedding message{texts, {}};
  auto reply = message.respond_to.get_future();
  auto result = request(sender, ActorMessage(std::move(message)), std::move(reply));
  if (!result) return result.take_error();
  // The worker's own answer: the vectors or its error, unchanged.
  return std::move(result.value());
}

}  // namespace keyword_analyzer

// Wraps an answer that is already known in a future that is already satisfied.
PendingKeywords answered_keywords(Result<std::vector<KeywordAnalysis>> answer) {
  std::promise<Result<std::vector<KeywordAnalysis>>> promise;
  promise.set_value(std::move(answer));
  return promise.get_future();
}

Result<std::vector<KeywordAnalysis>> KeywordAnalyzer::analyze_keywords(const std::string& text) const {
  return request_keywords(text).get();
}

// A blank text is answered at once. Otherwise one text is sent with fixed options, and the first
// list of the reply is its keywords.
PendingKeywords KeywordAnalyzer::request_keywords(const std::string& text) const {
  if (keyword_analyzer::is_blank(text)) return answered_keywords(std::vector<KeywordAnalysis>{});
  auto pending = keyword_analyzer::send_keywords_request(keyword_analyzer::get_model_tx(), {text},
                                                         KeywordExtractionOptions{50, {1, 2}});
  // A deferred task runs on the thread that first calls get() or wait(), so that thread is the one
  // that blocks on the worker.
  return std::async(std::launch::deferred,
                    [pending = std::move(pending)]() mutable -> Result<std::vector<KeywordAnalysis>> {
                      auto lists = pending.get();
                      if (!lists) return lists.take_error();
                      // An empty reply gives an empty keyword list rather than an error.
                      if (lists->empty()) return std::vector<KeywordAnalysis>{};
                      return std::move(lists->front());
                    });
}

Result<std::vector<std::vector<KeywordAnalysis>>> KeywordAnalyzer::analyze_keywords_with_options(
    const std::vector<std::string>& texts, const KeywordExtractionOptions& options) const {
  // MODEL_TX is asked for only when there is something to send, so blank
  // input never starts the worker.
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return keyword_analyzer::is_blank(t); })) {
    return std::vector<std::vector<KeywordAnalysis>>{};
  }
  // Blocks until the worker answers, or fails with channel closed.
  return keyword_analyzer::request_keywords(keyword_analyzer::get_model_tx(), texts, options);
}

Result<std::vector<std::vector<float>>> KeywordAnalyzer::generate_embedding_batch(
    const std::vector<std::string>& texts) const {
  // All-blank input is answered here with no vectors, before get_model_tx is called.
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return keyword_analyzer::is_blank(t); })) {
    return std::vector<std::vector<float>>{};
  }
  return keyword_analyzer::request_embeddings(keyword_analyzer::get_model_tx(), texts);
}

}  // namespace quenlow::seo_analyzer
