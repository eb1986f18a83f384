/*
 * Runs the end-of-crawl semantic pass over the crawl's vector store and optionally saves its
 * report. The similarity calculation runs first, through the store's write accessor with a mutable
 * store, and the low-relevance calculation runs second, through the read accessor with a const
 * store. Each outcome goes through `logged`, which logs it under keys built from a stem and the
 * caller's suffix and turns a failure or an empty list into an absent list. When a report path is
 * set, the assembled SemanticReport is turned into pretty JSON and written to that file, and any
 * failure along the way fails the run.
 */
#include "seo_analyzer/crawler/semantic_pass.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/output_file.h"
#include "seo_analyzer/keyword_analyzer/similarity.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/formatters/json.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer {

namespace {

// Result lines logged after each count line.
constexpr std::size_t LOGGED_RESULTS = 5;

std::string score_text(float score) { return text::format_fixed(score, 4); }

// Logs a calculation's outcome with the keys "<stem>_error",
// "<stem>_no_results", "<stem>_results_count" and "<stem>_result_item"; an
// error or an empty list gives an absent list.
template <class T, class Score>
std::optional<std::vector<T>> logged(Result<std::vector<T>> outcome, const std::string& stem,
                                     std::string_view suffix, Score score) {
  // Builds a log key from stem, part and suffix in that order. For example, stem
  // "log.low_relevance", part "_error" and suffix "_browser" give
  // "log.low_relevance_error_browser".
  const auto key = [&](const char* part) { return stem + part + std::string(suffix); };
  // The error is logged and swallowed, so the caller still runs the other calculation and the
  // report keeps an absent list.
  if (!outcome) {
    log::error_with_params(key("_error"), {{"error", outcome.error().text()}});
    return std::nullopt;
  }
  auto& list = outcome.value();
  // An empty list is stored as absent, the same as a failure, and only the log key tells the two
  // apart.
  if (list.empty()) {
    log::info(key("_no_results"));
    return std::nullopt;
  }
  log::info_with_params(key("_results_count"), {{"count", std::to_string(list.size())}});
  // The count line gives the full size, but at most LOGGED_RESULTS items are logged. With 12
  // results, "count" is 12 and only items 0 to 4 appear.
  for (std::size_t i = 0; i < list.size() && i < LOGGED_RESULTS; ++i)
    log::info_with_params(key("_result_item"), {{"url", list[i].url}, {"score", score(list[i])}});
  return std::move(list);
}

}  // namespace

Result<std::string> semantic_report_text(const SemanticReport& report) {
  return formatters::json::dump_pretty(formatters::json::to_value(report));
}

Status run_semantic_pass(CrawlerState& state, std::string_view suffix) {
  // The thresholds read inside the lambdas below come from this copy of the shared settings
  // pointer.
  const std::shared_ptr<const CrawlerConfig> config = state.config;
  const std::string s(suffix);
  log::info("log.performing_semantic_analysis" + s);

  SemanticReport report;
  auto similar = state.vector_store->write([&](VectorStore& store) {
    return keyword_analyzer::calculate_semantic_similarity(store, config->semantic_similarity_threshold);
  });
  report.similarity_results =
      logged(std::move(similar), "log.semantic_similarity", suffix, [](const SemanticSimilarityResult& r) {
        // Shows the closest match's similarity when one cleared the threshold, otherwise "N/A".
        return r.closest_match_above_threshold ? score_text(r.closest_match_above_threshold->similarity_score)
                                               : std::string("N/A");
      });
  auto low = state.vector_store->read([&](const VectorStore& store) {
    return keyword_analyzer::calculate_low_relevance(store, config->semantic_relevance_threshold);
  });
  report.low_relevance_results = logged(std::move(low), "log.low_relevance", suffix,
                                        [](const LowRelevanceResult& r) { return score_text(r.relevance_to_centroid); });

  // Without a report path the pass ends here successfully; the report was built and logged but is
  // never serialised.
  if (!config->semantic_report_path) return {};
  const std::string& path = *config->semantic_report_path;
  // A report that was asked for and not written fails the run: the line of
  // the failing step is logged and the error goes back to the caller.
  auto text = semantic_report_text(report);
  if (!text) {
    log::error_with_params("log.semantic_report_serialize_error" + s, {{"error", text.error().text()}});
    return Error("Failed to serialize the semantic report: " + text.error().text());
  }
  auto file = OutputFile::create(path);
  if (!file) {
    log::error_with_params("log.semantic_report_create_error" + s, {{"path", path}, {"error", file.error().text()}});
    return Error("Failed to create the semantic report " + path + ": " + file.error().text());
  }
  // The whole JSON text is written in one call; a partial or failed write is reported with the
  // path.
  if (Status written = file->write_all(*text); !written) {
    log::error_with_params("log.semantic_report_write_error" + s,
                           {{"path", path}, {"error", written.error().text()}});
    return Error("Failed to write the semantic report " + path + ": " + written.error().text());
  }
  log::info_with_params("log.semantic_report_saved" + s, {{"path", path}});
  return {};
}

}  // namespace quenlow::seo_analyzer
