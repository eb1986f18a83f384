/*
 * Estimates page-experience findings from markup alone, using selector-based heuristics over a
 * parsed document. analyze() stores the page URL. analyze_core_web_vitals() then builds one index
 * of preload links and runs up to six metric passes in a fixed order. Each pass collects its
 * issues on a WebVitalsMetric, and finish() appends that metric to the analyzer's metrics and
 * copies its issues into the returned findings. All passes share one process-wide Tables instance,
 * built on first use. The TTI pass also appends script records to the analyzer's resources list,
 * and the TBT value comes from the total_blocking_time field, not from the page.
 */
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"

#include <limits>

#include "seo_analyzer/analyzers/lookup_tables.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// ---- Rule tables (METRIC_THRESHOLDS and RESOURCE_BUDGETS are in the header) ----

// More request elements than this make a high number of network requests.
constexpr std::size_t MAX_NETWORK_REQUESTS = 50;
// More elements than this make a large DOM.
constexpr std::size_t MAX_DOM_ELEMENTS = 1500;
// Critical resources from this position on (counting from 1) load late.
constexpr std::size_t FIRST_LATE_CRITICAL_RESOURCE = 4;
// Words of an inline script that suggest a long task, in checking order.
constexpr std::string_view LONG_TASK_WORDS[] = {"while", "for", "setTimeout", "setInterval"};

// Compiled once per process, shared read-only by every page-analysis thread.
struct Tables {
  // Used only as a filter over sized_elements, never selected on its own, so an img without width
  // and height can never become the LCP element.
  html::Selector lcp_candidates =
      html::Selector::must("img, video, h1, h2, .hero img, .banner img, [class*='hero'], [class*='banner']");
  // Only elements with both attributes can have an area above 0.
  html::Selector sized_elements = html::Selector::must("[width][height]");
  // Indexed by href in analyze_core_web_vitals, and has_resource_hint looks addresses up in that
  // index.
  html::Selector preload_links = html::Selector::must("link[rel='preload']");
  html::Selector blocking_scripts = html::Selector::must("script:not([async]):not([defer])");
  html::Selector inline_handlers = html::Selector::must("[onclick], [onload], [onscroll]");
  html::Selector inline_scripts = html::Selector::must("script:not([src])");
  html::Selector images = html::Selector::must("img");
  html::Selector dynamic_containers = html::Selector::must("[data-dynamic], [id*='dynamic']");
  html::Selector style_elements = html::Selector::must("style");
  html::Selector lazy_candidates = html::Selector::must("[data-src], [data-srcset]");
  // Print-only stylesheets are excluded. Synchronous scripts match whether inline or external, and
  // first_contentful_paint drops the inline ones because they have no address.
  html::Selector blocking_resources =
      html::Selector::must("link[rel='stylesheet']:not([media='print']), script:not([async]):not([defer])");
  html::Selector preconnect_links = html::Selector::must("link[rel='preconnect']");
  html::Selector external_scripts = html::Selector::must("script[src]");
  // Only elements carrying a URL count as a request, so an inline script or an img without src
  // adds nothing to the count.
  html::Selector requests =
      html::Selector::must("img[src], script[src], link[rel='stylesheet'][href], link[rel='preload'][href]");
  // Matches every element, so its count is the DOM size compared against MAX_DOM_ELEMENTS.
  html::Selector all_elements = html::Selector::must("*");
  html::Selector critical_candidates = html::Selector::must("script[src], link[rel='stylesheet'][href]");
};

// The language makes this function-local static's first construction thread-safe, and every later
// call returns the same instance.
const Tables& tables() {
  static const Tables t;
  return t;
}

using text::contains;

// An attribute read as a number: an optional "+" and ASCII digits, nothing
// else. Anything else (a unit, a sign, a decimal point, blanks, a value
// beyond 64 bits) reads as 0, as does a missing attribute.
std::uint64_t attribute_number(const html::Node& element, std::string_view name) {
  std::string_view text = element.attr(name).value_or("");
  // Only one leading plus is stripped: "+640" reads as 640, "++640" fails the digit check and
  // reads as 0, and a lone "+" becomes empty and reads as 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests that n*10+digit stays within 64 bits without computing it, so a 21-digit value reads
    // as 0 instead of wrapping.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

// The raw src, else the raw href, else nothing.
std::optional<std::string_view> src_or_href(const html::Node& element) {
  // The order matters for elements carrying both: src="a" with href="b" gives "a" here but "b"
  // from href_or_src.
  if (auto src = element.attr("src")) return src;
  return element.attr("href");
}

// The raw href, else the raw src, else nothing.
std::optional<std::string_view> href_or_src(const html::Node& element) {
  if (auto href = element.attr("href")) return href;
  return element.attr("src");
}

// Both bounds are inclusive: 200 is Good, 350 and 600 are NeedsImprovement, and 601 is Poor.
MetricRating blocking_time_rating(double milliseconds) {
  if (milliseconds <= metric_threshold("TBT_GOOD")) return MetricRating::Good;
  if (milliseconds <= metric_threshold("TBT_POOR")) return MetricRating::NeedsImprovement;
  return MetricRating::Poor;
}

// Only total_blocking_time_metric later changes the value and rating set here.
WebVitalsMetric start_metric(std::string name) { return WebVitalsMetric{std::move(name), 0.0, MetricRating::Good, {}}; }

}  // namespace

std::string WebVitalsAnalyzer::clean_url(std::string_view url) { return html::clean_url_attribute(url); }

bool WebVitalsAnalyzer::is_critical_resource(std::string_view text) {
  return CRITICAL_RESOURCE_KEYWORDS.occurs_in(text);
}

bool WebVitalsAnalyzer::has_resource_hint(const html::Node& element, const html::AttributeIndex& preload_links) {
  // A parent that is not an element yields false at once. An element with neither src nor href is
  // looked up with an empty address.
  const html::Node parent = element.parent();
  return parent.is_element() && preload_links.below(parent, src_or_href(element).value_or(""));
}

Result<std::vector<WarningOutput>> WebVitalsAnalyzer::analyze(const html::Document& document, const url::Url& page_url) {
  url = page_url.href();
  std::vector<WarningOutput> findings = analyze_core_web_vitals(document);
  // Core findings come first and resource findings are appended after them.
  if (check_resources) {
    std::vector<WarningOutput> resource_findings = check_resource_budgets(document);
    findings.insert(findings.end(), resource_findings.begin(), resource_findings.end());
  }
  return findings;
}

std::vector<WarningOutput> WebVitalsAnalyzer::analyze_core_web_vitals(const html::Document& document) {
  std::vector<WarningOutput> findings;
  // Built once per run and passed to both LCP and FCP.
  const html::AttributeIndex preload_links(document, tables().preload_links, "href");
  largest_contentful_paint(document, preload_links, findings);
  first_input_delay(document, findings);
  if (check_layout_shift) cumulative_layout_shift(document, findings);
  // With this switch off, FCP, TTI and TBT are all skipped, so no script records reach resources
  // and no TBT metric appears.
  if (!check_paint_and_interactivity) return findings;
  first_contentful_paint(document, preload_links, findings);
  time_to_interactive(document, findings);
  total_blocking_time_metric(document, findings);
  return findings;
}

void WebVitalsAnalyzer::finish(WebVitalsMetric metric, std::vector<WarningOutput>& findings) {
  // The issues are copied before the metric is moved into metrics; in the other order they would
  // be read from a moved-from object.
  findings.insert(findings.end(), metric.issues.begin(), metric.issues.end());
  metrics.push_back(std::move(metric));
}

// The candidate with the largest width × height (the first of equals in
// document order); no metric when no candidate has an area. Only the
// candidates with both attributes are looked at: the others have none.
void WebVitalsAnalyzer::largest_contentful_paint(const html::Document& document,
                                                 const html::AttributeIndex& preload_links,
                                                 std::vector<WarningOutput>& findings) {
  html::Node largest;
  std::uint64_t largest_area = 0;
  for (const html::Node& candidate : document.select(tables().sized_elements)) {
    if (!candidate.matches(tables().lcp_candidates)) continue;
    // Wraps on overflow, like the area of any other unsigned product.
    const std::uint64_t area = attribute_number(candidate, "width") * attribute_number(candidate, "height");
    // The strict comparison never picks a zero area, so width="auto" (read as 0) leaves an element
    // out. Example: img 800×600 (480000) beats h1 1000×400 (400000).
    if (area > largest_area) {
      largest = candidate;
      largest_area = area;
    }
  }
  // A default Node tests false, so a page with no candidate of positive area gets no LCP metric at
  // all.
  if (!largest) return;

  WebVitalsMetric metric = start_metric("Largest Contentful Paint");
  auto issue = [&](const char* key) { metric.issues.push_back(i18n::create_warning(key, {})); };
  // The element kind decides the checks: video needs preload, img needs loading and srcset, and
  // any other candidate, such as a heading, needs a font-display attribute on itself.
  if (largest.name() == "video") {
    if (!largest.has_attr("preload")) issue("web_vitals.lcp_video_missing_preload");
  } else if (largest.name() == "img") {
    if (!largest.has_attr("loading")) issue("web_vitals.lcp_image_missing_loading");
    if (!largest.has_attr("srcset")) issue("web_vitals.lcp_image_missing_srcset");
  } else if (!largest.has_attr("font-display")) {
    issue("web_vitals.lcp_text_missing_font_display");
  }
  // This check applies to every kind, so a video lacking both preload and a preload link gets two
  // issues.
  if (!has_resource_hint(largest, preload_links)) issue("web_vitals.lcp_missing_preload");
  finish(std::move(metric), findings);
}

void WebVitalsAnalyzer::first_input_delay(const html::Document& document, std::vector<WarningOutput>& findings) {
  const Tables& sel = tables();
  WebVitalsMetric metric = start_metric("First Input Delay");
  // Gives one issue carrying the count, not one issue per script.
  if (const std::size_t n = document.select(sel.blocking_scripts).size(); n > 0)
    metric.issues.push_back(i18n::create_warning("web_vitals.found_blocking_scripts", {{"count", std::to_string(n)}}));
  if (const std::size_t n = document.select(sel.inline_handlers).size(); n > 0)
    metric.issues.push_back(i18n::create_warning("web_vitals.found_inline_handlers", {{"count", std::to_string(n)}}));
  // Gives one heavy_computation issue per inline script containing either word, so three such
  // scripts give three issues.
  for (const html::Node& script : document.select(sel.inline_scripts)) {
    const std::string code = script.inner_html();
    if (contains(code, "while") || contains(code, "for"))
      metric.issues.push_back(i18n::create_warning("web_vitals.heavy_computation", {}));
  }
  finish(std::move(metric), findings);
}

void WebVitalsAnalyzer::cumulative_layout_shift(const html::Document& document, std::vector<WarningOutput>& findings) {
  const Tables& sel = tables();
  WebVitalsMetric metric = start_metric("Cumulative Layout Shift");
  // Missing either attribute is enough. An img without src is reported with an empty url.
  for (const html::Node& img : document.select(sel.images))
    if (!img.has_attr("width") || !img.has_attr("height"))
      metric.issues.push_back(i18n::create_warning("web_vitals.image_missing_dimensions",
                                                   {{"url", clean_url(img.attr("src").value_or(""))}}));
  // Only the inline style attribute is read; a min-height set in a stylesheet does not count.
  for (const html::Node& container : document.select(sel.dynamic_containers))
    if (!contains(container.attr("style").value_or(""), "min-height"))
      metric.issues.push_back(i18n::create_warning("web_vitals.dynamic_content_missing_dimensions", {}));
  for (const html::Node& style : document.select(sel.style_elements)) {
    const std::string css = style.inner_html();
    if (contains(css, "@font-face") && !contains(css, "font-display:"))
      metric.issues.push_back(i18n::create_warning("web_vitals.font_missing_display", {}));
  }
  // Every element whose loading is absent or not exactly "lazy" gives its own issue.
  for (const html::Node& element : document.select(sel.lazy_candidates))
    if (element.attr("loading") != "lazy")
      metric.issues.push_back(i18n::create_warning("web_vitals.async_resource_missing_lazy", {}));
  finish(std::move(metric), findings);
}

void WebVitalsAnalyzer::first_contentful_paint(const html::Document& document,
                                               const html::AttributeIndex& preload_links,
                                               std::vector<WarningOutput>& findings) {
  const Tables& sel = tables();
  WebVitalsMetric metric = start_metric("First Contentful Paint");

  // Inline scripts have neither address and are left out.
  std::vector<std::string_view> blocking;
  // These views point into the document's attribute values, so blocking must not outlive the
  // document.
  for (const html::Node& element : document.select(sel.blocking_resources))
    if (auto address = href_or_src(element)) blocking.push_back(*address);
  // Gives one issue for all of them: a.css and b.js give count 2 and the list "a.css, b.js".
  if (!blocking.empty())
    metric.issues.push_back(
        i18n::create_warning("web_vitals.found_blocking_resources",
                             {{"count", std::to_string(blocking.size())}, {"resources", text::join(blocking, ", ")}}));

  bool critical_css = false;
  for (const html::Node& style : document.select(sel.style_elements))
    if ((critical_css = is_critical_resource(style.inner_html()))) break;
  if (!critical_css) metric.issues.push_back(i18n::create_warning("web_vitals.no_critical_css", {}));

  bool preconnect = false;
  for (const html::Node& link : document.select(sel.preconnect_links))
    if ((preconnect = has_resource_hint(link, preload_links))) break;
  if (!preconnect) metric.issues.push_back(i18n::create_warning("web_vitals.missing_preconnect", {}));
  finish(std::move(metric), findings);
}

void WebVitalsAnalyzer::time_to_interactive(const html::Document& document, std::vector<WarningOutput>& findings) {
  const Tables& sel = tables();
  WebVitalsMetric metric = start_metric("Time to Interactive");

  // Script records sized by the length of their src; "async" alone counts
  // as deferred here.
  std::uint64_t script_bytes = 0;
  for (const html::Node& script : document.select(sel.external_scripts)) {
    // The dereference holds because external_scripts only matches scripts that have a src
    // attribute.
    const std::string_view src = *script.attr("src");
    ResourceMetrics record;
    record.resource_type = "script";
    // Example: src="/js/app.js" records 10 bytes.
    record.size = src.size();
    record.is_critical = is_critical_resource(src);
    record.is_deferred = script.has_attr("async");
    script_bytes += record.size;
    resources.push_back(std::move(record));
  }
  // The summed src lengths are compared with the whole-page budget, resolved at compile time by
  // the consteval lookup.
  if (script_bytes > resource_budget("total_page"))
    metric.issues.push_back(
        i18n::create_warning("web_vitals.total_js_size_exceeds", {{"size", std::to_string(script_bytes)}}));

  for (const html::Node& script : document.select(sel.inline_scripts)) {
    const std::string code = script.inner_html();
    // Each word is tested separately, so a script containing "for" and "setTimeout" gives two
    // issues, in the array's order.
    for (std::string_view word : LONG_TASK_WORDS)
      if (contains(code, word))
        metric.issues.push_back(i18n::create_warning("web_vitals.potential_long_task", {{"type", std::string(word)}}));
  }

  // The test is strictly greater: exactly 50 request elements give no issue.
  if (const std::size_t n = document.select(sel.requests).size(); n > MAX_NETWORK_REQUESTS)
    metric.issues.push_back(i18n::create_warning("web_vitals.high_network_requests", {{"count", std::to_string(n)}}));
  finish(std::move(metric), findings);
}

void WebVitalsAnalyzer::total_blocking_time_metric(const html::Document& document,
                                                   std::vector<WarningOutput>& findings) {
  const Tables& sel = tables();
  WebVitalsMetric metric = start_metric("Total Blocking Time");
  // The value is whatever the caller set before analyze; with the default 0 the rating is Good.
  metric.value = total_blocking_time;
  metric.rating = blocking_time_rating(metric.value);

  for (const html::Node& script : document.select(sel.inline_scripts))
    if (contains(script.inner_html(), "document.write"))
      metric.issues.push_back(i18n::create_warning("web_vitals.document_write_blocks_parsing", {}));

  // The count includes html, head and body: 1501 elements give an issue, 1500 do not.
  if (const std::size_t n = document.select(sel.all_elements).size(); n > MAX_DOM_ELEMENTS)
    metric.issues.push_back(i18n::create_warning("web_vitals.large_dom_size", {{"count", std::to_string(n)}}));

  // Scripts whose src is neither root-relative nor "./"-relative.
  std::vector<std::string_view> outside;
  for (const html::Node& script : document.select(sel.external_scripts)) {
    const std::string_view src = *script.attr("src");
    // A src such as "js/a.js" or an absolute http URL is listed; "/js/a.js" and "./a.js" are not.
    if (!src.starts_with('/') && !src.starts_with("./")) outside.push_back(src);
  }
  if (!outside.empty())
    metric.issues.push_back(
        i18n::create_warning("web_vitals.found_third_party_scripts",
                             {{"count", std::to_string(outside.size())}, {"scripts", text::join(outside, ", ")}}));

  std::vector<std::string_view> critical;
  for (const html::Node& element : document.select(sel.critical_candidates)) {
    const std::string_view address = src_or_href(element).value_or("");
    if (is_critical_resource(address)) critical.push_back(address);
  }
  // The constant counts from 1, so the index starts at 3: with five critical addresses the 4th and
  // 5th are reported, and with three or fewer none are.
  for (std::size_t i = FIRST_LATE_CRITICAL_RESOURCE - 1; i < critical.size(); ++i)
    metric.issues.push_back(
        i18n::create_warning("web_vitals.critical_resource_late", {{"url", std::string(critical[i])}}));
  finish(std::move(metric), findings);
}

}  // namespace quenlow::seo_analyzer
