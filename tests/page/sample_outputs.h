// Output records used by the formatter tests: one with nothing optional and
// one with every field filled, including texts that need escaping.
#pragma once

#include <cmath>
#include <limits>

#include "seo_analyzer/page/page_output.h"

namespace quenlow::seo_analyzer::testing {

// Sets only url, base_domain and encoding. Every other field keeps its default, which lets
// formatter tests check how absent optionals and empty lists are written.
inline PageOutput minimal_output() {
  PageOutput o;
  o.url = "https://example.com/";
  o.base_domain = "https://example.com/";
  o.encoding = "utf-8";
  return o;
}

// Sets every field, with values picked so that each output format meets text it must escape or
// quote.
inline PageOutput rich_output() {
  PageOutput o;
  // The & in the query needs escaping in HTML and XML output.
  o.url = "https://example.com/blog/post?id=1&x=2";
  o.base_domain = "https://example.com/";
  o.encoding = "utf-8";
  // Holds &, angle brackets, double quotes and a newline in one value.
  o.title = "Fish & Chips <Best> in \"Town\"\nsecond line";
  o.description = "";
  // A non-ASCII letter and an apostrophe.
  o.author = "Zoë O'Brien";
  o.hostname = "example.com";
  // Begins with = and holds quotes. twitter_title and twitter_description below begin with - and
  // @, so text with those leading characters also reaches the formatters.
  o.sitename = "=HYPERLINK(\"http://evil.example\")";
  o.date = "2024-05-01T10:00:00Z";
  // A comma, for comma-separated output.
  o.og_title = "OG, with comma";
  // Holds a control character and, as its own text says, a noncharacter.
  o.og_description = "Control\x01char and \xEF\xBF\xBF nonchar";
  o.og_image = "https://example.com/img/hero.jpg";
  o.twitter_title = "-2+3";
  o.twitter_description = "@mention\ttab";
  o.twitter_image = "https://example.com/img/t.jpg";
  // The weights cover a whole number, a fraction, a very small value and NaN. One keyword also
  // carries HTML tags.
  o.keyword_analysis = {{"fish", 3.0}, {"chips <b>", 0.5}, {"tiny", 1e-7}, {"nan", std::nan("")}};
  // One warning has a message key and one has none; the second message holds quotes.
  o.warnings = {{"Missing alt text, on 2 images", std::string("image.missing_alt")},
                {"Failed to parse \"x\"", std::nullopt}};
  // Repeats one link so that duplicates reach the formatters.
  o.internal_links = {"https://example.com/a", "https://example.com/a"};
  o.external_links = {"mailto:someone@example.org", "http://example.com/"};
  o.total_word_count = 1234;
  o.content_hash = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  o.headings = TextGroups{{"h1", {"Main"}}, {"h2", {"First", "Second, too"}}};
  o.additional_info = TextGroups{{"strong", {"bold"}}};
  // The largest value an unsigned 64-bit field can hold.
  o.ttfb_millis = 18446744073709551615ull;
  o.total_load_time_millis = 1500;
  o.stylesheets = {"https://example.com/s.css"};
  o.scripts = {"https://cdn.example.net/app.js"};
  o.images = {"https://example.com/img/hero.jpg"};
  // The empty braces give LCP no warnings, while TBT carries one warning with a key.
  WebVitalsMetric lcp{"LCP", 2.5, MetricRating::Good, {}};
  WebVitalsMetric tbt{"TBT", 350.0, MetricRating::NeedsImprovement, {{"Long task", std::string("web_vitals.tbt")}}};
  o.web_vitals_metrics = {{"LCP", lcp}, {"TBT", tbt}};
  o.web_vitals_score = 85.0;
  o.web_vitals_recommendations = {"Reduce JavaScript"};
  CssAnalysisResult css;
  // The second entry leaves both text fields unset, sets the flag and the number, and carries two
  // warnings without keys.
  css.stylesheets = {
      StylesheetInfo{"https://example.com/s.css", "screen", false, std::nullopt,
                     {{"Add a preload hint", std::string("css.missing_preload_hint")}}},
      StylesheetInfo{std::nullopt, std::nullopt, true, 42, {{"Too big", std::nullopt}, {"Uses !important", std::nullopt}}},
  };
  css.inline_styles_count = 3;
  css.unique_colors = {"#fff", "rgb(0, 0, 0)"};
  css.used_units = {"12px"};
  css.vendor_prefixes = {"-webkit-"};
  css.media_queries = {"screen"};
  css.important_declarations = {{"Uses !important", std::string("css.important_usage")}};
  css.potential_duplicates = {{"Duplicate selector .a", std::string("css.duplicate_selector")}};
  css.accessibility_issues = {{"Text colour without background", std::string("css.text_color_no_background")}};
  css.performance_issues = {{"3 render-blocking stylesheets", std::string("css.render_blocking")}};
  o.css_analysis = css;
  // The analyses cover several shapes: one with an empty second entry, one left unset (openai) and
  // one present but empty (gemini).
  o.anthropic_analysis = AnthropicAnalysisResult{{"Add a meta description", ""}, "1. Add a meta description\n2."};
  o.deepseek_analysis = DeepSeekAnalysisResult{{"Shorter title"}, "raw"};
  o.openai_analysis = std::nullopt;
  o.gemini_analysis = GeminiAnalysisResult{{}, ""};
  SemanticReport report;
  SimilarPageInfo near{"https://example.com/other", 0.95f};
  // The first result names the same near page both on its own and in its list. The second result
  // has none, and its URL appears again among the low-relevance results.
  report.similarity_results = std::vector<SemanticSimilarityResult>{
      {"https://example.com/blog/post?id=1&x=2", near, {near}, 1},
      {"https://example.com/lonely", std::nullopt, {}, 0}};
  report.low_relevance_results = std::vector<LowRelevanceResult>{{"https://example.com/lonely", 0.1f}};
  o.semantic_analysis = report;
  o.ssl_expiration_date = "2030-01-01 00:00:00 UTC";
  o.ssl_issuer_name = "CN=Test CA, O=Example";
  return o;
}

}  // namespace quenlow::seo_analyzer::testing
