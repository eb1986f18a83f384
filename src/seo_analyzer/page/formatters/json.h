// JSON forms of a page's output record: pretty (two-space indentation) for
// the "json" format and the per-page files, compact one-line for "jsonl".
// The JSON values of the nested records are exposed for the writers that
// embed them (the semantic report file, the HTML templates).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/page_output.h"

namespace quenlow::seo_analyzer::formatters::json {

using Json = nlohmann::ordered_json;

Result<std::string> to_json(const PageOutput& output);
Result<std::string> to_jsonl(const PageOutput& output);

// Pretty (two-space indentation, no trailing line feed) and compact text of
// any value built below. Invalid UTF-8 in a string is written as U+FFFD.
Result<std::string> dump_pretty(const Json& value);
Result<std::string> dump_compact(const Json& value);

Json to_value(const PageOutput& output);
Json to_value(const WarningOutput& warning);
Json to_value(const KeywordAnalysis& keyword);
Json to_value(const WebVitalsMetric& metric);
Json to_value(const StylesheetInfo& stylesheet);
Json to_value(const CssAnalysisResult& css);
Json to_value(const SemanticReport& report);
Json to_value(const SemanticSimilarityResult& result);
Json to_value(const SimilarPageInfo& info);
Json to_value(const LowRelevanceResult& result);

template <class Tag>
Json to_value(const ReviewResult<Tag>& review) {
  Json j = Json::object();
  j["recommendations"] = review.recommendations;
  j["raw_response"] = review.raw_response;
  return j;
}

// A 64-bit float as JSON: the number (written in its shortest round-trip
// form, always with a fraction or exponent), or null when not finite.
Json number(double value);
// A 32-bit float as JSON, written with the shortest digits that read back to
// the same 32-bit value (0.95, not 0.949999988); null when not finite.
Json number(float value);

}  // namespace quenlow::seo_analyzer::formatters::json
