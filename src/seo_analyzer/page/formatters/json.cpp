/*
 * Converts a page's output record, and every record nested in it, into ordered JSON and writes it
 * as text. The public to_value overloads call one another downward from PageOutput: an absent
 * optional becomes null, a vector becomes an array, and text groups and web-vitals metrics become
 * objects keyed by their names. Numbers go through number(), which turns a non-finite value into
 * null and gives a 32-bit value the digits of its shortest form. Keys come out in the order they
 * are set, because Json is an ordered_json. dump writes the text and turns any exception from
 * serialisation into an Error result.
 */
#include "seo_analyzer/page/formatters/json.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "seo_analyzer/utils/text/number_format.h"

namespace quenlow::seo_analyzer::formatters::json {

namespace {

// Needs a to_value overload for T; present values are converted by it, absent ones give null.
template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return to_value(*value);
}

Json optional_text(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

// Needs a to_value overload for the element type. An empty vector gives [], never null.
template <class T>
Json list(const std::vector<T>& items) {
  Json j = Json::array();
  for (const auto& item : items) j.push_back(to_value(item));
  return j;
}

Json text_list(const std::vector<std::string>& items) {
  Json j = Json::array();
  for (const auto& item : items) j.push_back(item);
  return j;
}

// The array follows the set's own iteration order.
Json text_set(const TextSet& items) {
  Json j = Json::array();
  for (const auto& item : items) j.push_back(item);
  return j;
}

// An absent group map gives null, while a present but empty one gives {}, so the two cases stay
// apart in the output.
Json text_groups(const std::optional<TextGroups>& groups) {
  if (!groups) return nullptr;
  Json j = Json::object();
  for (const auto& [tag, texts] : *groups) j[tag] = text_list(texts);
  return j;
}

Json optional_count(const std::optional<std::uint64_t>& value) {
  if (!value) return nullptr;
  return *value;
}

Result<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace

Json number(double value) {
  // JSON has no form for NaN or infinity, so those values become null.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Json number(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest decimal digits of the 32-bit value, read as a 64-bit value,
  // print as those same digits.
  return std::strtod(text::format_shortest(value).c_str(), nullptr);
}

Json to_value(const WarningOutput& warning) {
  Json j = Json::object();
  j["message"] = warning.message;
  j["key"] = optional_text(warning.key);
  return j;
}

Json to_value(const KeywordAnalysis& keyword) {
  Json j = Json::object();
  j["keyword"] = keyword.keyword;
  j["score"] = number(keyword.score);
  return j;
}

Json to_value(const WebVitalsMetric& metric) {
  Json j = Json::object();
  j["name"] = metric.name;
  j["value"] = number(metric.value);
  j["rating"] = std::string(metric_rating_name(metric.rating));
  j["issues"] = list(metric.issues);
  return j;
}

Json to_value(const StylesheetInfo& stylesheet) {
  Json j = Json::object();
  j["url"] = optional_text(stylesheet.url);
  j["media_query"] = optional_text(stylesheet.media_query);
  j["inline"] = stylesheet.is_inline;
  // An unknown size is null; a known size is widened to an unsigned 64-bit number.
  j["size"] = stylesheet.size ? Json(static_cast<std::uint64_t>(*stylesheet.size)) : Json(nullptr);
  j["issues"] = list(stylesheet.issues);
  return j;
}

Json to_value(const CssAnalysisResult& css) {
  Json j = Json::object();
  j["stylesheets"] = list(css.stylesheets);
  j["inline_styles_count"] = static_cast<std::uint64_t>(css.inline_styles_count);
  j["unique_colors"] = text_set(css.unique_colors);
  j["used_units"] = text_set(css.used_units);
  j["vendor_prefixes"] = text_set(css.vendor_prefixes);
  j["media_queries"] = text_set(css.media_queries);
  j["important_declarations"] = list(css.important_declarations);
  j["potential_duplicates"] = list(css.potential_duplicates);
  j["accessibility_issues"] = list(css.accessibility_issues);
  j["performance_issues"] = list(css.performance_issues);
  return j;
}

Json to_value(const SimilarPageInfo& info) {
  Json j = Json::object();
  j["url"] = info.url;
  j["similarity_score"] = number(info.similarity_score);
  return j;
}

Json to_value(const SemanticSimilarityResult& result) {
  Json j = Json::object();
  j["url"] = result.url;
  j["closest_match_above_threshold"] = optional_value(result.closest_match_above_threshold);
  j["all_similar_above_threshold"] = list(result.all_similar_above_threshold);
  j["number_of_similar_above_threshold"] = static_cast<std::uint64_t>(result.number_of_similar_above_threshold);
  return j;
}

Json to_value(const LowRelevanceResult& result) {
  Json j = Json::object();
  j["url"] = result.url;
  j["relevance_to_centroid"] = number(result.relevance_to_centroid);
  return j;
}

Json to_value(const SemanticReport& report) {
  Json j = Json::object();
  // An absent list is null, while a present but empty one is []. Each of the two lists follows
  // this rule on its own.
  j["similarity_results"] = report.similarity_results ? list(*report.similarity_results) : Json(nullptr);
  j["low_relevance_results"] = report.low_relevance_results ? list(*report.low_relevance_results) : Json(nullptr);
  return j;
}

Json to_value(const PageOutput& o) {
  Json j = Json::object();
  j["url"] = o.url;
  j["base_domain"] = o.base_domain;
  j["encoding"] = o.encoding;
  j["title"] = optional_text(o.title);
  j["description"] = optional_text(o.description);
  j["author"] = optional_text(o.author);
  j["hostname"] = optional_text(o.hostname);
  j["sitename"] = optional_text(o.sitename);
  j["date"] = optional_text(o.date);
  j["og_title"] = optional_text(o.og_title);
  j["og_description"] = optional_text(o.og_description);
  j["og_image"] = optional_text(o.og_image);
  j["twitter_title"] = optional_text(o.twitter_title);
  j["twitter_description"] = optional_text(o.twitter_description);
  j["twitter_image"] = optional_text(o.twitter_image);
  j["keyword_analysis"] = list(o.keyword_analysis);
  j["warnings"] = list(o.warnings);
  j["internal_links"] = text_list(o.internal_links);
  j["external_links"] = text_list(o.external_links);
  j["total_word_count"] = o.total_word_count;
  j["content_hash"] = optional_text(o.content_hash);
  j["headings"] = text_groups(o.headings);
  j["additional_info"] = text_groups(o.additional_info);
  j["ttfb_millis"] = optional_count(o.ttfb_millis);
  j["total_load_time_millis"] = optional_count(o.total_load_time_millis);
  j["stylesheets"] = text_list(o.stylesheets);
  j["scripts"] = text_list(o.scripts);
  j["images"] = text_list(o.images);
  Json metrics = Json::object();
  // The metrics object is keyed by each metric's name, in the map's iteration order.
  for (const auto& [name, metric] : o.web_vitals_metrics) metrics[name] = to_value(metric);
  j["web_vitals_metrics"] = std::move(metrics);
  j["web_vitals_score"] = number(o.web_vitals_score);
  j["web_vitals_recommendations"] = text_list(o.web_vitals_recommendations);
  j["css_analysis"] = optional_value(o.css_analysis);
  j["anthropic_analysis"] = optional_value(o.anthropic_analysis);
  j["deepseek_analysis"] = optional_value(o.deepseek_analysis);
  j["openai_analysis"] = optional_value(o.openai_analysis);
  j["gemini_analysis"] = optional_value(o.gemini_analysis);
  j["semantic_analysis"] = optional_value(o.semantic_analysis);
  j["ssl_expiration_date"] = optional_text(o.ssl_expiration_date);
  j["ssl_issuer_name"] = optional_text(o.ssl_issuer_name);
  return j;
}

// An indent of 2 gives the pretty form used by to_json, and -1 gives the one-line form used by
// to_jsonl.
Result<std::string> dump_pretty(const Json& value) { return dump(value, 2); }
Result<std::string> dump_compact(const Json& value) { return dump(value, -1); }

Result<std::string> to_json(const PageOutput& output) { return dump_pretty(to_value(output)); }
Result<std::string> to_jsonl(const PageOutput& output) { return dump_compact(to_value(output)); }

}  // namespace quenlow::seo_analyzer::formatters::json
