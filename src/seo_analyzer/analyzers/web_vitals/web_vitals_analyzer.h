// The web-vitals analyzer: six page-experience metrics (LCP, FID, CLS, FCP,
// TTI, TBT) estimated from the markup alone, then a pass over the page's
// scripts, stylesheets, images and preloaded fonts. Nothing is downloaded,
// rendered or timed: sizes are derived from URL lengths and every metric
// keeps the value 0 and the rating Good; only the findings vary.
//
// The metric heuristics are in web_vitals_analyzer.cpp, the resource pass in
// resource_checks.cpp, the page's result (score, recommendations) in
// web_vitals_result.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/page/web_vitals.h"
#include "seo_analyzer/utils/html/attribute_index.h"

namespace quenlow::seo_analyzer {

// ---- Rule tables ----

struct MetricThreshold {
  std::string_view name;
  double value;
};

// Good and poor thresholds of the six metrics. Only TBT's are read today.
inline constexpr std::array<MetricThreshold, 12> METRIC_THRESHOLDS = {{
    {"LCP_GOOD", 2500},
    {"LCP_POOR", 4000},
    {"FID_GOOD", 100},
    {"FID_POOR", 300},
    {"CLS_GOOD", 0.1},
    {"CLS_POOR", 0.25},
    {"FCP_GOOD", 1800},
    {"FCP_POOR", 3000},
    {"TTI_GOOD", 3800},
    {"TTI_POOR", 7300},
    {"TBT_GOOD", 200},
    {"TBT_POOR", 600},
}};

struct ResourceBudget {
  std::string_view name;
  std::uint64_t bytes;
};

// Byte budgets of the whole page and of one resource of each type.
inline constexpr std::array<ResourceBudget, 5> RESOURCE_BUDGETS = {{
    {"total_page", 1600000},
    {"image", 200000},
    {"script", 150000},
    {"stylesheet", 100000},
    {"font", 50000},
}};

// Lookups are evaluated while compiling: a name missing from its table does
// not build.
consteval double metric_threshold(std::string_view name) {
  for (const MetricThreshold& t : METRIC_THRESHOLDS)
    if (t.name == name) return t.value;
  throw "no such metric threshold";
}

consteval std::uint64_t resource_budget(std::string_view name) {
  for (const ResourceBudget& b : RESOURCE_BUDGETS)
    if (b.name == name) return b.bytes;
  throw "no such resource budget";
}

// CRITICAL_RESOURCE_KEYWORDS is shared with the other analyzers (lookup_tables.h).

// One script, stylesheet, image or font of the page.
struct ResourceMetrics {
  std::string resource_type;  // "script", "stylesheet", "image" or "font"
  std::vector<WarningOutput> issues;
  std::uint64_t size = 0;       // estimated bytes
  std::uint64_t load_time = 0;  // always 0: nothing is timed
  bool is_critical = false;     // the URL names a critical area of the page
  bool is_deferred = false;     // does not block rendering

  bool operator==(const ResourceMetrics&) const = default;
};

class WebVitalsAnalyzer : public Analyzer {
 public:
  std::vector<WebVitalsMetric> metrics;       // in the order computed
  std::vector<ResourceMetrics> resources;     // TTI's script records, then the resource pass's
  std::optional<std::string> url;             // the page URL, stored by analyze()
  double total_blocking_time = 0.0;           // the TBT metric's value
  bool check_paint_and_interactivity = true;  // FCP, TTI, TBT
  bool check_resources = true;                // the resource pass
  bool check_layout_shift = true;             // CLS

  // Stores the page URL, runs the metric heuristics, then the resource pass.
  // Never fails. Build a fresh analyzer for every run: a second run would
  // add to the lists of the first.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // The six heuristics in the order LCP, FID, CLS, FCP, TTI, TBT.
  std::vector<WarningOutput> analyze_core_web_vitals(const html::Document& document);

  // The record of one resource element, its size estimated from its URL.
  static ResourceMetrics create_resource_metrics(const html::Node& element, std::string_view resource_type);
  // Whether an absolute http(s) URL is on another host than the page.
  bool is_external_url(std::string_view url) const;

  // The URL without backslashes and without double quotes at its ends.
  static std::string clean_url(std::string_view url);
  // Whether the text names a critical area (hero, banner, ...).
  static bool is_critical_resource(std::string_view text);
  // Whether the element's parent holds a preload link (one of
  // `preload_links`: link[rel='preload'] by href) for the element's src,
  // else its href.
  static bool has_resource_hint(const html::Node& element, const html::AttributeIndex& preload_links);

 private:
  void largest_contentful_paint(const html::Document& document, const html::AttributeIndex& preload_links,
                                std::vector<WarningOutput>& findings);
  void first_input_delay(const html::Document& document, std::vector<WarningOutput>& findings);
  void cumulative_layout_shift(const html::Document& document, std::vector<WarningOutput>& findings);
  void first_contentful_paint(const html::Document& document, const html::AttributeIndex& preload_links,
                              std::vector<WarningOutput>& findings);
  void time_to_interactive(const html::Document& document, std::vector<WarningOutput>& findings);
  void total_blocking_time_metric(const html::Document& document, std::vector<WarningOutput>& findings);
  std::vector<WarningOutput> check_resource_budgets(const html::Document& document);
  // Appends the metric and copies of its issues to the run's findings.
  void finish(WebVitalsMetric metric, std::vector<WarningOutput>& findings);
};

}  // namespace quenlow::seo_analyzer
