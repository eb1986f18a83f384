#include "seo_analyzer/keyword_analyzer/analyzer.h"

#include <algorithm>
#include <future>

#include "seo_analyzer/keyword_analyzer/normalizers.h"
#include "seo_analyzer/keyword_analyzer/worker.h"

namespace quenlow::seo_analyzer {

namespace keyword_analyzer {

namespace {

bool all_blank(const std::vector<std::string>& texts) {
  for (const auto& t : texts) {
    if (!is_blank(t)) return false;
  }
  return true;
}

Error channel_closed() { return Error("channel closed"); }

// Sends the message and waits for its reply; a refused send or a reply
// channel dropped without an answer is "channel closed".
template <class Reply>
Result<Reply> request(const ModelSender& sender, ActorMessage message, std::future<Reply> reply) {
  if (!sender.send(std::move(message))) return channel_closed();
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return channel_closed();
  }
}

}  // namespace

Result<KeywordLists> request_keywords(const ModelSender& sender, const std::vector<std::string>& texts,
                                      const KeywordExtractionOptions& options) {
  if (all_blank(texts)) return KeywordLists{};
  // Texts whose keywords the worker has computed before (the content
  // analysis asks again for the page record's text) are answered at once,
  // without queueing behind the model's work, while the worker serves.
  if (KeywordAnswers* answers = sender.answers(); answers && !sender.closed()) {
    if (auto known = answers->find_all(keyword_answer_keys(options, texts))) return std::move(*known);
  }
  // The texts go as they are, blank ones included, in their places.
  AnalyzeKeywordsWithOptions message{texts, options, {}};
  auto reply = message.respond_to.get_future();
  return request(sender, ActorMessage(std::move(message)), std::move(reply));
}

EmbeddingsReply request_embeddings(const ModelSender& sender, const std::vector<std::string>& texts) {
  if (all_blank(texts)) return std::vector<std::vector<float>>{};
  GenerateEmbedding message{texts, {}};
  auto reply = message.respond_to.get_future();
  auto result = request(sender, ActorMessage(std::move(message)), std::move(reply));
  if (!result) return result.take_error();
  // The worker's own answer: the vectors or its error, unchanged.
  return std::move(result.value());
}

}  // namespace keyword_analyzer

Result<std::vector<KeywordAnalysis>> KeywordAnalyzer::analyze_keywords(const std::string& text) const {
  if (keyword_analyzer::is_blank(text)) return std::vector<KeywordAnalysis>{};
  auto lists = analyze_keywords_with_options({text}, KeywordExtractionOptions{50, {1, 2}});
  if (!lists) return lists.take_error();
  if (lists->empty()) return std::vector<KeywordAnalysis>{};
  return std::move(lists->front());
}

Result<std::vector<std::vector<KeywordAnalysis>>> KeywordAnalyzer::analyze_keywords_with_options(
    const std::vector<std::string>& texts, const KeywordExtractionOptions& options) const {
  // MODEL_TX is asked for only when there is something to send, so blank
  // input never starts the worker.
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return keyword_analyzer::is_blank(t); })) {
    return std::vector<std::vector<KeywordAnalysis>>{};
  }
  return keyword_analyzer::request_keywords(keyword_analyzer::get_model_tx(), texts, options);
}

Result<std::vector<std::vector<float>>> KeywordAnalyzer::generate_embedding_batch(
    const std::vector<std::string>& texts) const {
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return keyword_analyzer::is_blank(t); })) {
    return std::vector<std::vector<float>>{};
  }
  return keyword_analyzer::request_embeddings(keyword_analyzer::get_model_tx(), texts);
}

}  // namespace quenlow::seo_analyzer
