#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model_support.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/keyword_analyzer/analyzer.h"
#include "seo_analyzer/keyword_analyzer/worker.h"
#include "seo_analyzer/keyword_analyzer/worker_control.h"
#include "seo_analyzer/log.h"
#include "support/made_up_words.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

// Captures the log lines of a test.
class LogCapture {
 public:
  LogCapture() {
    EXPECT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { logging::reset_for_testing(); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(KeywordPostProcessTest, FiltersNormalisesAndSorts) {
  using Prediction = Result<std::vector<std::vector<ScoredKeyword>>>;
  const Prediction prediction(std::vector<std::vector<ScoredKeyword>>{
      {{"page", 0.5f}, {"__init", 0.9f}, {"_x", 0.4f}, {"n's", 0.8f}, {"'s", 0.8f}, {"pages", 0.6f},
       {"tie one", 0.3f}, {"tie two", 0.3f}},
      {},
      {{"companies", 0.25f}}});
  const KeywordLists expected = {
      {{"pag", 0.6f}, {"page", 0.5f}, {"_x", 0.4f}, {"tie one", 0.3f}, {"tie two", 0.3f}},
      {},
      {{"company", 0.25f}}};
  EXPECT_EQ(post_process(prediction), expected);
  EXPECT_TRUE(post_process(Prediction(Error("boom"))).empty());
}

TEST(ActorMessageTest, DebugRenderingAndLogCut) {
  AnalyzeKeywordsWithOptions m{{"a \"b\"\n", "c"}, {50, {1, 2}}, {}};
  EXPECT_EQ(debug_message(ActorMessage(std::move(m))),
            "AnalyzeKeywordsWithOptions { texts: [\"a \\\"b\\\"\\n\", \"c\"], options: KeywordExtractionOptions "
            "{ num_keywords: 50, ngram_range: (1, 2) }, respond_to: Sender { .. } }");
  EXPECT_EQ(debug_message(ActorMessage(Shutdown{})), "Shutdown");

  const std::string sixty(60, 'x');
  EXPECT_EQ(shorten_for_log(sixty), sixty);
  EXPECT_EQ(shorten_for_log(sixty + "y"), sixty + "...");
  // "é" takes bytes 60 and 61 (1-based): the cut ends before it.
  const std::string split = std::string(59, 'x') + "\u00e9z";
  EXPECT_EQ(shorten_for_log(split), std::string(59, 'x') + "...");
}

TEST(ModelWorkerTest, DeviceChoice) {
  if (cuda_available()) GTEST_SKIP() << "a CUDA device is present";
  struct Case {
    const char* value;
    Device device;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"gpu", {Device::Kind::Cuda, 0}, "Forcing GPU device for model inference"},
      {"cpu", {Device::Kind::Cpu, 0}, "Forcing CPU device for model inference"},
      {"GPU", {Device::Kind::Cpu, 0}, "Auto-detect mode: No GPU detected, using CPU for model inference"},
      {"auto", {Device::Kind::Cpu, 0}, "Auto-detect mode: No GPU detected, using CPU for model inference"},
      {nullptr, {Device::Kind::Cpu, 0}, "Auto-detect mode: No GPU detected, using CPU for model inference"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_EQ(choose_device(c.value), c.device) << (c.value ? c.value : "unset");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line}) << (c.value ? c.value : "unset");
  }
}

TEST(ModelWorkerTest, ServesRequestsAndLogsThem) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  LogCapture capture;
  {
    ModelWorker worker;
    auto v = request_embeddings(worker.sender(), {"bread bread", "bread"});
    ASSERT_TRUE(v.ok()) << v.error().text();
    ASSERT_EQ(v->size(), 2u);
    EXPECT_EQ((*v)[0].size(), 384u);
    EXPECT_NE((*v)[0], (*v)[1]);  // embedded exactly as sent, repeats not removed

    auto k = request_keywords(worker.sender(), {"", "  Sourdough bread baking with rye flour  "}, {3, {1, 2}});
    ASSERT_TRUE(k.ok()) << k.error().text();
    ASSERT_EQ(k->size(), 2u);
    EXPECT_TRUE((*k)[0].empty());
    ASSERT_EQ((*k)[1].size(), 3u);
    EXPECT_GE((*k)[1][0].score, (*k)[1][1].score);
  }
  const std::vector<std::string> expected = {
      "Forcing CPU device for model inference",
      "Actor received message: GenerateEmbedding { texts: [\"bread bread\", \"bread\"], respond...",
      "Actor processing GenerateEmbedding",
      "Actor finished processing GenerateEmbedding",
      "Actor received message: AnalyzeKeywordsWithOptions { texts: [\"\", \"  Sourdough bread ...",
      "Actor processing AnalyzeKeywordsWithOptions",
      "Actor finished processing AnalyzeKeywordsWithOptions",
      "Actor received message: Shutdown",
      "Actor received shutdown signal. Dropping models in a separate thread.",
      "Models dropped in separate thread.",
  };
  EXPECT_EQ(capture.lines(), expected);
}

TEST(ModelWorkerTest, StandingExtractorServesPlainKeywordRequests) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ModelWorker worker;
  std::promise<KeywordLists> reply;
  auto answer = reply.get_future();
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  ASSERT_TRUE(worker.sender().send(AnalyzeKeywords{{text, "bread bread BREAD"}, std::move(reply)}).ok());
  const KeywordLists lists = answer.get();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].size(), 50u);  // the standing extractor keeps 50
  // Repeats are merged before lower-casing: the prepared text is
  // "bread bread", itself the best candidate.
  ASSERT_EQ(lists[1].size(), 2u);
  EXPECT_EQ(lists[1][0].keyword, "bread bread");
  EXPECT_NEAR(lists[1][0].score, 1.0, 1e-5);
  EXPECT_EQ(lists[1][1].keyword, "bread");
}

// Requests served at the same time by several threads, sharing the caches:
// each caller gets exactly what a request of its own gets.
TEST(ModelWorkerTest, ConcurrentCallersGetTheirOwnAnswers) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ModelWorker worker(ModelWorkerOptions{.threads = 4, .encoder = nullptr});
  const std::vector<std::string> texts = {
      "Sourdough bread is baked with flour, water, salt and a starter.",
      "The json module encodes and decodes JSON documents in Python.",
      "Trains to the airport leave every fifteen minutes from platform four.",
      "Canonical links tell search engines which page is the original.",
      "Mountain bikes need wide tyres and strong brakes for steep trails.",
      "The museum shows paintings, sculptures and old maps of the harbour.",
  };
  std::vector<KeywordLists> alone;
  std::vector<std::vector<std::vector<float>>> alone_vectors;
  for (const auto& t : texts) {
    auto k = request_keywords(worker.sender(), {t}, {10, {1, 2}});
    auto v = request_embeddings(worker.sender(), {t});
    ASSERT_TRUE(k.ok() && v.ok());
    alone.push_back(std::move(k.value()));
    alone_vectors.push_back(std::move(v.value()));
  }
  std::vector<Result<KeywordLists>> together(texts.size(), Result<KeywordLists>(Error("not run")));
  std::vector<EmbeddingsReply> together_vectors(texts.size(), EmbeddingsReply(Error("not run")));
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    callers.emplace_back([&, i] {
      together[i] = request_keywords(worker.sender(), {texts[i]}, {10, {1, 2}});
      together_vectors[i] = request_embeddings(worker.sender(), {texts[i]});
    });
  }
  for (auto& c : callers) c.join();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(together[i].ok() && together_vectors[i].ok()) << i;
    ASSERT_EQ(together[i]->size(), 1u);
    EXPECT_EQ(*together[i], alone[i]) << i;
    EXPECT_EQ(*together_vectors[i], alone_vectors[i]) << i;
  }
}

// The content analysis asks for the keywords of a page text the page record
// has already asked for: the answer comes from the worker's cache, without
// the model. Texts that prepare to the same text (white space, case) count
// as the same request; other options do not.
TEST(ModelWorkerTest, IdenticalRequestIsAnsweredWithoutTheModel) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ModelWorker worker;
  const std::string text = "Sourdough bread is baked with flour, water, salt and a natural starter.";
  auto first = request_keywords(worker.sender(), {text}, {50, {1, 2}});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(worker.stats().has_value());
  const EncoderStats before = worker.stats()->encoder;
  auto again = request_keywords(worker.sender(), {text}, {50, {1, 2}});
  auto spaced = request_keywords(worker.sender(), {"  SOURDOUGH bread is   baked with flour, water, salt and a natural starter.\n"},
                                 {50, {1, 2}});
  ASSERT_TRUE(again.ok() && spaced.ok());
  EXPECT_EQ(worker.stats()->encoder.texts, before.texts);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(*spaced, *first);
  EXPECT_EQ(worker.stats()->keyword_answers.hits, 2u);

  auto fewer = request_keywords(worker.sender(), {text}, {3, {1, 2}});
  ASSERT_TRUE(fewer.ok());
  ASSERT_EQ(fewer->at(0).size(), 3u);
  EXPECT_EQ(worker.stats()->keyword_answers.hits, 2u);
  // Another request, answered by the model, but from embeddings that are
  // all cached by now (the text's and its candidates').
  EXPECT_EQ(worker.stats()->encoder.texts, before.texts);
  EXPECT_EQ(worker.stats()->keyword_answers.computed, 2u);
}

// Stands in for the model (a vector per text from its length) and holds
// every call until it is let through.
class GatedEncoder final : public TextEncoder {
 public:
  Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const override {
    {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [&] { return open_; });
    }
    std::vector<std::vector<float>> out;
    for (const auto& t : texts) out.push_back({static_cast<float>(t.size()), 1.0f});
    return out;
  }
  EncoderStats stats() const override { return {}; }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// A text asked for again while the model still works on it waits for the
// first request's answer: one request reaches the worker, one computation.
// A request dropped unread is forgotten: the next one is sent.
TEST(ModelWorkerTest, ATextAskedForAgainOnItsWayWaitsForTheSameAnswer) {
  auto encoder = std::make_shared<GatedEncoder>();
  ModelWorker worker(ModelWorkerOptions{.threads = 2, .encoder = encoder});
  const std::string text = "Oolong tea rolled by hand and roasted over charcoal.";
  auto first = send_keywords_request(worker.sender(), {text}, {50, {1, 2}});
  auto again = send_keywords_request(worker.sender(), {"  OOLONG tea rolled by hand and roasted over charcoal.\n"},
                                     {50, {1, 2}});
  auto other = send_keywords_request(worker.sender(), {"Green tea steamed and dried."}, {50, {1, 2}});
  {
    auto dropped = send_keywords_request(worker.sender(), {"Black tea fully oxidised."}, {50, {1, 2}});
  }
  auto after_drop = send_keywords_request(worker.sender(), {"Black tea fully oxidised."}, {50, {1, 2}});
  encoder->open();
  auto a = first.get();
  auto b = again.get();
  ASSERT_TRUE(a.ok() && b.ok() && other.get().ok() && after_drop.get().ok());
  ASSERT_EQ(a->size(), 1u);
  EXPECT_FALSE(a->at(0).empty());
  EXPECT_EQ(*b, *a);
  // The dropped request is still served, but nothing waits for it: its
  // lookup may come after the other answers, and so may the count of the
  // computation whose value after_drop already has. The worker takes a
  // Shutdown only after every request queued before it and ends once its
  // threads have finished them: then nothing is queued or running, and the
  // figures are final.
  ASSERT_TRUE(worker.sender().send(Shutdown{}).ok());
  worker.join();
  const auto stats = worker.stats();
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->keyword_answers.lookups, 4u);  // first, other, dropped, after_drop
  EXPECT_EQ(stats->keyword_answers.computed, 3u);
}

// Made-up words, all different: six letters (seven bytes with their space)
// for the first 8 000, longer after.
using quenlow::testing::made_up_words;

// Short page texts, each with candidates of its own.
const std::vector<std::string> SHORT_PAGE_TEXTS = {
    "Sourdough bread is baked with flour, water, salt and a starter.",
    "Trains to the airport leave every fifteen minutes from platform four.",
    "Canonical links tell search engines which page is the original.",
    "Mountain bikes need wide tyres and strong brakes for steep trails.",
    "The museum shows paintings, sculptures and old maps of the harbour.",
};

// Each answer is the one its text gets alone, from a worker of its own.
void expect_answers_as_alone(const std::vector<std::string>& texts, const std::vector<Result<KeywordLists>>& answers,
                             const KeywordExtractionOptions& options) {
  ModelWorker alone_worker(ModelWorkerOptions{.threads = default_worker_threads(), .encoder = nullptr});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto alone = request_keywords(alone_worker.sender(), {texts[i]}, options);
    ASSERT_TRUE(alone.ok() && answers[i].ok()) << i;
    ASSERT_EQ(alone->size(), 1u);
    EXPECT_FALSE(alone->at(0).empty()) << i;
    EXPECT_EQ(*answers[i], *alone) << i;
  }
}

// A long request does not keep the requests sent after it waiting: with a
// single model thread busy with a page of 4 000 different words, short
// requests from other pages sent after it are answered first, each with what
// it gets alone.
TEST(ModelWorkerTest, ShortRequestsSentAfterALongOneAreAnsweredFirst) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  const KeywordExtractionOptions options{50, {1, 2}};
  std::vector<std::string> texts = {made_up_words(4000)};
  texts.insert(texts.end(), SHORT_PAGE_TEXTS.begin(), SHORT_PAGE_TEXTS.end());
  std::vector<Result<KeywordLists>> answers(texts.size(), Result<KeywordLists>(Error("not answered")));
  std::vector<std::size_t> answered;  // request indexes in the order of their answers
  {
    ModelWorker worker(ModelWorkerOptions{.threads = 1, .encoder = nullptr});
    std::mutex mutex;
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      readers.emplace_back([&, i, pending = std::make_shared<PendingKeywordLists>(
                                      send_keywords_request(worker.sender(), {texts[i]}, options))] {
        Result<KeywordLists> answer = pending->get();
        std::lock_guard lock(mutex);
        answers[i] = std::move(answer);
        answered.push_back(i);
      });
    }
    for (auto& r : readers) r.join();
  }
  ASSERT_EQ(answered.size(), texts.size());
  EXPECT_EQ(answered.back(), 0u) << "the long request was answered before a short one";

  expect_answers_as_alone(texts, answers, options);
}

// The same with as many model threads as a crawl runs (one per core), the
// long request taken first and every thread helping with it when the short
// ones come: they are still answered first, each with what it gets alone.
TEST(ModelWorkerTest, ShortRequestsSentWhileEveryThreadHelpsALongOneAreAnsweredFirst) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  const KeywordExtractionOptions options{50, {1, 2}};
  const std::size_t threads = default_worker_threads();
  // Some thirty groups of candidates for every thread.
  const std::string long_text = made_up_words(3000 * threads);
  std::vector<Result<KeywordLists>> answers(SHORT_PAGE_TEXTS.size(), Result<KeywordLists>(Error("not answered")));
  std::vector<std::string> answered;  // "long" or the short request's index, in the order of their answers
  {
    LogCapture capture;
    ModelWorker worker(ModelWorkerOptions{.threads = threads, .encoder = nullptr});
    // The model is built before the long request is sent.
    ASSERT_TRUE(request_keywords(worker.sender(), {"warm up"}, options).ok());
    const std::uint64_t passes_before = worker.stats()->encoder.passes;
    std::mutex mutex;
    std::vector<std::thread> readers;
    auto read = [&](std::string name, PendingKeywordLists pending, Result<KeywordLists>* into) {
      readers.emplace_back([&, name, into, pending = std::make_shared<PendingKeywordLists>(std::move(pending))] {
        Result<KeywordLists> answer = pending->get();
        std::lock_guard lock(mutex);
        if (into) *into = std::move(answer);
        answered.push_back(name);
      });
    };
    read("long", send_keywords_request(worker.sender(), {long_text}, options), nullptr);
    // Every thread takes part once the request has offered its groups: by
    // then the model has run as many passes again as there are threads.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);  // a guard against a hang
    while (worker.stats()->encoder.passes < passes_before + 1 + threads &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(answered.empty()) << "the long request was answered before the short ones were sent";
    }
    for (std::size_t i = 0; i < SHORT_PAGE_TEXTS.size(); ++i) {
      read(std::to_string(i), send_keywords_request(worker.sender(), {SHORT_PAGE_TEXTS[i]}, options), &answers[i]);
    }
    for (auto& r : readers) r.join();
  }
  ASSERT_EQ(answered.size(), SHORT_PAGE_TEXTS.size() + 1);
  EXPECT_EQ(answered.back(), "long") << "the long request was answered before a short one";

  expect_answers_as_alone(SHORT_PAGE_TEXTS, answers, options);
}

// A request sent while the only serving thread serves a long one (its text
// is large) is taken by a thread started for it, while the long one still
// waits for the model.
TEST(ModelWorkerTest, ARequestSentWhileEveryThreadServesALongOneIsTakenAtOnce) {
  auto encoder = std::make_shared<GatedEncoder>();
  LogCapture capture;
  ModelWorker worker(ModelWorkerOptions{.threads = 1, .encoder = encoder});
  const std::string large = made_up_words(LONG_REQUEST_BYTES / 7 + 1);
  ASSERT_GT(large.size(), LONG_REQUEST_BYTES);
  auto long_one = send_keywords_request(worker.sender(), {large}, {50, {1, 2}});
  auto short_one = send_keywords_request(worker.sender(), {"Green tea steamed and dried."}, {50, {1, 2}});
  auto received = [&] {
    std::size_t n = 0;
    for (const auto& line : capture.lines()) n += line.rfind("Actor received message: AnalyzeKeywords", 0) == 0;
    return n;
  };
  // Only a guard against a hang: both are taken long before.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (received() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(received(), 2u);
  encoder->open();
  EXPECT_TRUE(long_one.get().ok());
  EXPECT_TRUE(short_one.get().ok());
}

TEST(ModelWorkerTest, AfterShutdownEveryRequestIsChannelClosed) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ModelWorker worker;
  ASSERT_TRUE(worker.sender().send(Shutdown{}).ok());
  worker.join();
  auto k = request_keywords(worker.sender(), {"text"}, {50, {1, 2}});
  ASSERT_FALSE(k.ok());
  EXPECT_EQ(k.error().text(), "channel closed");
  auto e = request_embeddings(worker.sender(), {"text"});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().text(), "channel closed");
  // Blank input is still answered without a request.
  auto blank = request_keywords(worker.sender(), {" \n\t"}, {50, {1, 2}});
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
}

TEST(ModelWorkerTest, QueuedRequestsBehindShutdownAreChannelClosed) {
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ModelWorker worker;
  std::promise<EmbeddingsReply> first_reply;
  auto first = first_reply.get_future();
  std::promise<EmbeddingsReply> late_reply;
  auto late = late_reply.get_future();
  ASSERT_TRUE(worker.sender().send(GenerateEmbedding{{"one"}, std::move(first_reply)}).ok());
  ASSERT_TRUE(worker.sender().send(Shutdown{}).ok());
  // Sent before the worker has ended: either refused or dropped unanswered.
  const bool sent = worker.sender().send(GenerateEmbedding{{"two"}, std::move(late_reply)}).ok();
  worker.join();
  EXPECT_TRUE(first.get().ok());
  if (sent) {
    EXPECT_THROW(late.get(), std::future_error);
  }
}

// A receiving thread with nothing to serve runs its help whenever work is
// offered, again while it finds some, and still takes the next message.
TEST(MessageQueueTest, AWaitingReceiverHelpsWhenWorkIsOffered) {
  MessageQueue queue(4);
  std::atomic<int> asked{0};
  std::atomic<int> work{0};  // offered pieces left
  auto help = [&] {
    ++asked;
    if (work.load() == 0) return false;
    --work;
    return true;
  };
  auto received = std::async(std::launch::async, [&] { return queue.receive(help); });
  while (asked.load() < 1) std::this_thread::yield();  // looked once on arrival, found nothing
  work = 2;
  queue.offer_help();
  while (asked.load() < 4) std::this_thread::yield();  // two pieces, then nothing again
  EXPECT_EQ(work.load(), 0);
  std::promise<EmbeddingsReply> reply;
  ASSERT_TRUE(queue.send(GenerateEmbedding{{"text"}, std::move(reply)}).ok());
  auto message = received.get();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(std::holds_alternative<GenerateEmbedding>(*message));
  EXPECT_EQ(asked.load(), 4);
}

// While as many long requests are served as the queue allows, long messages
// are passed over for the oldest other one, but not for a Shutdown behind
// them; one that ends lets the next long one be taken.
TEST(MessageQueueTest, LongMessagesArePassedOverWhileTheLimitIsServed) {
  MessageQueue queue(10);
  queue.limit_long(1);
  auto keywords = [](std::string text) {
    return ActorMessage(AnalyzeKeywordsWithOptions{{std::move(text)}, {50, {1, 2}}, {}});
  };
  const std::string large(LONG_REQUEST_BYTES + 1, 'x');
  EXPECT_TRUE(long_message(keywords(large)));
  EXPECT_FALSE(long_message(keywords("short")));
  EXPECT_FALSE(long_message(ActorMessage(GenerateEmbedding{{large}, {}})));
  auto text_of = [](const std::optional<ActorMessage>& m) {
    return m ? std::get<AnalyzeKeywordsWithOptions>(*m).texts.at(0).substr(0, 6) : std::string("none");
  };

  for (const char* first : {"long 1", "long 2"}) ASSERT_TRUE(queue.send(keywords(first + large)).ok());
  ASSERT_TRUE(queue.send(keywords("short1")).ok());
  ASSERT_TRUE(queue.send(Shutdown{}).ok());
  EXPECT_EQ(text_of(queue.receive()), "long 1");
  EXPECT_TRUE(queue.needs_receiver(1));  // short1, with the one receiver serving long 1
  EXPECT_FALSE(queue.needs_receiver(2));  // another receiver serves a short request
  EXPECT_EQ(text_of(queue.receive()), "short1");
  EXPECT_FALSE(queue.needs_receiver(1));  // long 2 waits for long 1, Shutdown for long 2
  queue.ended_long();
  EXPECT_TRUE(queue.needs_receiver(0));
  EXPECT_EQ(text_of(queue.receive()), "long 2");
  auto last = queue.receive();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::holds_alternative<Shutdown>(*last));
}

// Stands in for the model: a vector per text from its length, and the
// first call waits until another thread has encoded too (or a minute has
// passed), so that a second thread can only take part by helping.
class TwoThreadEncoder final : public TextEncoder {
 public:
  Result<std::vector<std::vector<float>>> encode(const std::vector<std::string>& texts) const override {
    {
      std::unique_lock lock(mutex_);
      threads_.insert(std::this_thread::get_id());
      const bool first = ++calls_ == 1;
      changed_.notify_all();
      if (first) changed_.wait_for(lock, std::chrono::minutes(1), [&] { return threads_.size() > 1; });
    }
    std::vector<std::vector<float>> out;
    for (const auto& t : texts) out.push_back({static_cast<float>(t.size()), 1.0f});
    return out;
  }
  EncoderStats stats() const override { return {}; }
  std::size_t threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::set<std::thread::id> threads_;
  mutable int calls_ = 0;
};

// One long request on a worker of two threads: the thread without a
// request computes part of it.
TEST(ModelWorkerTest, AThreadWithoutARequestHelpsWithALongOne) {
  auto encoder = std::make_shared<TwoThreadEncoder>();
  ModelWorker worker(ModelWorkerOptions{.threads = 2, .encoder = encoder});
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("text " + std::to_string(i));
  auto vectors = request_embeddings(worker.sender(), texts);
  ASSERT_TRUE(vectors.ok());
  ASSERT_EQ(vectors->size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ((*vectors)[i], (std::vector<float>{static_cast<float>(texts[i].size()), 1.0f})) << i;
  }
  EXPECT_EQ(encoder->threads(), 2u);
  EXPECT_EQ(worker.stats()->embeddings.computed, texts.size());
}

TEST(ModelWorkerTest, CudaRequestedWithoutCudaStopsTheWorkerWithTheCause) {
  if (cuda_available()) GTEST_SKIP() << "a CUDA device is present";
  ::setenv("MODEL_DEVICE", "gpu", 1);
  ModelWorker worker;
  auto k = request_keywords(worker.sender(), {"text"}, {50, {1, 2}});
  ::setenv("MODEL_DEVICE", "cpu", 1);
  ASSERT_FALSE(k.ok());
  EXPECT_EQ(k.error().text(), "channel closed");
  worker.join();
  ASSERT_TRUE(worker.failure().has_value());
  EXPECT_EQ(worker.failure()->text().rfind("Failed to create KeywordExtractionModel: CUDA device 0", 0), 0u)
      << worker.failure()->text();
}

TEST(KeywordAnalyzerTest, BlankTextMakesNoRequest) {
  const bool started_before = worker_started();
  KeywordAnalyzer front;
  auto k = front.analyze_keywords(" \t\r\n\u00a0");
  ASSERT_TRUE(k.ok());
  EXPECT_TRUE(k->empty());
  auto lists = front.analyze_keywords_with_options({"", "  "}, {50, {1, 2}});
  ASSERT_TRUE(lists.ok());
  EXPECT_TRUE(lists->empty());
  auto vectors = front.generate_embedding_batch({});
  ASSERT_TRUE(vectors.ok());
  EXPECT_TRUE(vectors->empty());
  if (!started_before) {
    EXPECT_FALSE(worker_started());
  }
}

// The process-wide worker is ended for good by a shutdown, so this runs in a
// fresh copy of the test program.
TEST(KeywordAnalyzerDeathTest, ProcessWorkerServesThenClosesAfterShutdown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("MODEL_DEVICE", "cpu", 1);
        KeywordAnalyzer front;
        bool ok = !worker_started();
        auto k = front.analyze_keywords("Sourdough bread is baked with a natural starter, flour, water and salt.");
        ok = ok && k.ok() && !k->empty() && k->size() <= 50 && worker_started();
        if (ok) {
          for (std::size_t i = 1; i < k->size(); ++i) ok = ok && (*k)[i - 1].score >= (*k)[i].score;
        }
        auto v = front.generate_embedding_batch({"one text"});
        ok = ok && v.ok() && v->size() == 1 && (*v)[0].size() == 384;
        ok = ok && !model_failure().has_value();
        send_shutdown();
        auto after = front.analyze_keywords("bread");
        ok = ok && !after.ok() && after.error().text() == "channel closed";
        auto after_embedding = front.generate_embedding_batch({"bread"});
        ok = ok && !after_embedding.ok() && after_embedding.error().text() == "channel closed";
        auto blank = front.analyze_keywords("   ");
        ok = ok && blank.ok() && blank->empty();
        send_shutdown();  // a second shutdown is harmless
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
