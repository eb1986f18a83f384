/*
 * Scans a parsed page for scripts, stylesheets, images and font preloads, builds one ResourceInfo
 * per element holding that element's own findings, and appends each to the analyzer's resources
 * list. analyze then copies every listed resource's findings into the result and runs the
 * page-wide checks, each behind its own flag: critical path, preload and DNS-prefetch hints,
 * caching and cache busting, then formats and compression. Selectors and the cache-busting pattern
 * are compiled once into a shared Tables instance. Size and Cache-Control are never filled here,
 * so the checks that read them find nothing unless a listed resource has them set.
 */
#include "seo_analyzer/analyzers/performance_analyzer.h"

#include <array>
#include <charconv>
#include <unordered_set>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/attribute_index.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

struct SizeThreshold {
  std::string_view resource_type;
  std::uint64_t bytes;
};

// Byte budgets by resource kind; a kind not listed has budget 0.
constexpr std::array<SizeThreshold, 5> SIZE_THRESHOLDS = {{
    {"js", 250000},
    {"css", 100000},
    {"img", 500000},
    {"font", 100000},
    {"total", 2000000},
}};

// A resource whose URL contains one of these names a critical library.
constexpr std::array<std::string_view, 5> CRITICAL_PATTERNS = {"fontawesome", "bootstrap", "jquery", "polyfill",
                                                               "modernizr"};

// Four or more render-blocking head resources make a long critical path.
constexpr size_t MAX_BLOCKING_HEAD_RESOURCES = 3;
// A static asset should be cached for at least seven days.
constexpr std::uint32_t MIN_CACHE_SECONDS = 604800;
// Smaller scripts and stylesheets gain nothing from compression.
constexpr std::uint64_t COMPRESSION_MIN_BYTES = 1024;

// Every selector and the cache-busting pattern, compiled together so that analyze never rebuilds
// them per call.
struct Tables {
  // A version query after the extension, or a content hash between two dots.
  text::Regex cache_busting =
      text::Regex::must("\\.(js|css|png|jpg|gif)\\?v=|\\.(js|css|png|jpg|gif)\\.[a-f0-9]{8,}\\.");
  html::Selector scripts = html::Selector::must("script[src]");
  html::Selector stylesheets = html::Selector::must("link[rel='stylesheet']");
  html::Selector images = html::Selector::must("img[src]");
  html::Selector font_preloads = html::Selector::must("link[rel='preload'][as='font']");
  html::Selector style = html::Selector::must("style");
  html::Selector preload_links = html::Selector::must("link[rel='preload']");
  // Inline scripts in head match this selector too; analyze counts only elements that have an href
  // or a src.
  html::Selector blocking_head_resources =
      html::Selector::must("head > link[rel='stylesheet'], head > script:not([async]):not([defer])");
  html::Selector preload_or_prefetch = html::Selector::must("link[rel='preload'], link[rel='prefetch']");
  html::Selector dns_prefetch = html::Selector::must("link[rel='dns-prefetch']");
  // Matches any link whose href contains .css, not only stylesheets, plus scripts with .js in src
  // and every image with a src.
  html::Selector versioned_assets = html::Selector::must("link[href*='.css'], script[src*='.js'], img[src]");
};

// Built on the first call; C++ initializes a function-local static once, even when several threads
// call this at the same time.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Linear search of the five entries: "img" gives 500000, and a kind that is not listed, such as
// "video", gives 0.
std::uint64_t size_budget(std::string_view resource_type) {
  for (const SizeThreshold& t : SIZE_THRESHOLDS)
    if (t.resource_type == resource_type) return t.bytes;
  return 0;
}

// Case-sensitive substring test: "/lib/jquery.min.js" is critical, "/lib/JQuery.js" is not.
bool is_critical_url(std::string_view url) {
  for (std::string_view pattern : CRITICAL_PATTERNS)
    if (url.find(pattern) != std::string_view::npos) return true;
  return false;
}

WarningOutput url_finding(std::string_view key, const std::string& url) {
  return i18n::create_warning(key, {{"url", url}});
}

// Whether a cache-control value keeps a static asset for long enough:
// its first "max-age=" part must hold at least seven days.
bool caches_long_enough(std::string_view cache_control) {
  // A value with no max-age anywhere fails at once; otherwise the comma-separated parts are walked
  // in order, and the first one starting with max-age= decides.
  if (cache_control.find("max-age") == std::string_view::npos) return false;
  size_t start = 0;
  // The loop also runs when start equals the size, so a trailing comma yields one last empty part
  // before start passes the end.
  while (start <= cache_control.size()) {
    size_t comma = cache_control.find(',', start);
    if (comma == std::string_view::npos) comma = cache_control.size();
    std::string_view part = text::trim(cache_control.substr(start, comma - start));
    start = comma + 1;
    if (!part.starts_with("max-age=")) continue;
    std::string_view number = part.substr(8);
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint32_t seconds = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // An empty value, a partly numeric one or one too large for 32 bits fails: "max-age=12abc" and
    // "max-age=99999999999" both give false.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return false;
    // "public, max-age=604800" passes exactly at the limit, while "max-age=86400" fails.
    return seconds >= MIN_CACHE_SECONDS;
  }
  return false;
}

// The host of an absolute URL; none for a URL that does not parse or has
// no host to connect to (file:///x.png has an empty one).
std::optional<std::string> host_of(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  std::optional<std::string> host = parsed->host();
  if (host && host->empty()) return std::nullopt;
  return host;
}

// An image counts as above the fold when its parent's class names a hero
// or header block.
bool above_the_fold(const html::Node& image) {
  // Only the direct parent is checked, and its class text is searched as a substring, so a class
  // of "site-header-nav" also counts; a parent that is not an element never counts.
  const html::Node parent = image.parent();
  if (!parent.is_element()) return false;
  const std::string_view classes = parent.attr("class").value_or("");
  return parent.has_attr("class") &&
         (classes.find("hero") != std::string_view::npos || classes.find("header") != std::string_view::npos);
}

}  // namespace

PerformanceAnalyzer::PerformanceAnalyzer(bool check_preload_hints, bool check_caching, bool check_compression,
                                         bool check_critical_path)
    : check_preload_hints(check_preload_hints),
      check_caching(check_caching),
      check_compression(check_compression),
      check_critical_path(check_critical_path) {}

// src wins over href, so scripts and images read src and links read href; an element with neither
// gets an empty URL.
ResourceInfo PerformanceAnalyzer::create_resource_info(const html::Node& element, std::string_view resource_type) {
  ResourceInfo info;
  std::optional<std::string_view> raw = element.attr("src");
  if (!raw) raw = element.attr("href");
  info.url = html::clean_url_attribute(raw.value_or(""));
  info.resource_type = std::string(resource_type);
  // An absent loading attribute reads as "eager", and the image check treats it the same as an
  // explicit one.
  info.loading = std::string(element.attr("loading").value_or("eager"));
  info.is_async = element.has_attr("async");
  info.is_defer = element.has_attr("defer");
  info.is_critical = is_critical_url(info.url);
  return info;
}

// Findings come in the order of the blocks below; each element block appends to resources, which
// is never cleared.
Result<std::vector<WarningOutput>> PerformanceAnalyzer::analyze(const html::Document& document, const url::Url&) {
  const Tables& t = tables();
  std::vector<WarningOutput> findings;

  // A preload link for a resource counts when it stands under the
  // resource's parent (the parent included).
  std::optional<html::AttributeIndex> preload_links;
  // The preload index is built at most once per call, and only when a critical resource asks for
  // it; a resource whose parent is not an element has no hint and is reported.
  auto has_preload_hint = [&](const html::Node& element, const std::string& url) {
    const html::Node parent = element.parent();
    if (!parent.is_element()) return false;
    if (!preload_links) preload_links.emplace(document, t.preload_links, "href");
    return preload_links->in_subtree(parent, url);
  };

  // Scripts.
  for (const html::Node& script : document.select(t.scripts)) {
    ResourceInfo info = create_resource_info(script, "js");
    const html::Node parent = script.parent();
    // Only a script that is a direct child of head and has neither async nor defer is reported,
    // and it gets two findings; the same script inside body gets neither.
    if (!info.is_async && !info.is_defer && parent.is_element() && parent.name() == "head") {
      info.issues.push_back(url_finding("perf.script_preload_hint", info.url));
      info.issues.push_back(url_finding("perf.script_blocking", info.url));
    }
    // An absent type attribute compares unequal to "module", so only explicit module scripts are
    // checked, and defer alone does not satisfy this check.
    if (script.attr("type") == "module" && !info.is_async)
      info.issues.push_back(url_finding("perf.module_async", info.url));
    if (info.is_critical && !has_preload_hint(script, info.url))
      info.issues.push_back(url_finding("perf.critical_script_preload", info.url));
    resources.push_back(std::move(info));
  }

  // Stylesheets.
  for (const html::Node& link : document.select(t.stylesheets)) {
    ResourceInfo info = create_resource_info(link, "css");
    const std::optional<std::string_view> media = link.attr("media");
    // Any media value, even "all", prevents this finding; only an absent attribute raises it.
    if (!media) info.issues.push_back(url_finding("perf.stylesheet_media", info.url));
    if (info.is_critical && !has_preload_hint(link, info.url))
      info.issues.push_back(url_finding("perf.critical_css_preload", info.url));
    if (media == "print") info.issues.push_back(url_finding("perf.print_stylesheet", info.url));
    resources.push_back(std::move(info));
  }

  // Images.
  for (const html::Node& image : document.select(t.images)) {
    ResourceInfo info = create_resource_info(image, "img");
    // An image whose loading value is anything other than eager, or whose parent looks like a hero
    // or header block, is not asked to load lazily.
    if (info.loading == "eager" && !above_the_fold(image))
      info.issues.push_back(url_finding("perf.lazy_load_image", info.url));
    // Either srcset or sizes is enough to pass this check.
    if (!image.has_attr("srcset") && !image.has_attr("sizes"))
      info.issues.push_back(url_finding("perf.responsive_image", info.url));
    // Both width and height are needed; an image with only one of them is still reported.
    if (!image.has_attr("width") || !image.has_attr("height"))
      info.issues.push_back(url_finding("perf.image_dimensions", info.url));
    resources.push_back(std::move(info));
  }

  // Font preloads. Consecutive fonts usually share a parent, whose first
  // style element is then looked at once.
  html::Node last_parent;
  bool last_parent_lacks_font_display = false;
  for (const html::Node& link : document.select(t.font_preloads)) {
    ResourceInfo info = create_resource_info(link, "font");
    if (!link.has_attr("crossorigin")) info.issues.push_back(url_finding("perf.font_crossorigin", info.url));
    // Case-sensitive suffix test on the cleaned URL, so "font.WOFF2" is reported.
    if (!info.url.ends_with(".woff2")) info.issues.push_back(url_finding("perf.font_format", info.url));
    const html::Node parent = link.parent();
    if (parent.is_element()) {
      // A new parent triggers one lookup of its first style element, and the answer is reused for
      // the following fonts under that same parent.
      if (!(parent == last_parent)) {
        const html::Node style = parent.select_first(t.style);
        last_parent = parent;
        // A parent with no style element gives false, so no font-display finding; when the first
        // style element lacks the text font-display, every font under that parent is reported.
        last_parent_lacks_font_display = style && style.inner_html().find("font-display") == std::string::npos;
      }
      if (last_parent_lacks_font_display) info.issues.push_back(url_finding("perf.font_display", info.url));
    }
    resources.push_back(std::move(info));
  }

  // The issues are copied, so each ResourceInfo keeps its own; resources left by an earlier call
  // are copied into this result again.
  for (ResourceInfo& info : resources) findings.insert(findings.end(), info.issues.begin(), info.issues.end());

  if (check_critical_path) {
    size_t blocking = 0;
    // Only elements with an href or a src are counted; four of them give a finding whose count is
    // "4".
    for (const html::Node& element : document.select(t.blocking_head_resources))
      if (element.has_attr("href") || element.has_attr("src")) ++blocking;
    if (blocking > MAX_BLOCKING_HEAD_RESOURCES)
      findings.push_back(i18n::create_warning("perf.critical_path", {{"count", std::to_string(blocking)}}));
    // A resource of unknown size counts as 0 bytes, which is above no budget.
    for (const ResourceInfo& info : resources)
      if (info.is_critical && info.size.value_or(0) > size_budget(info.resource_type))
        findings.push_back(url_finding("perf.critical_resource_size", info.url));
  }

  if (check_preload_hints) {
    // Preload and prefetch hrefs are cleaned the same way as resource URLs and compared as exact
    // strings, so a relative URL does not match its absolute form.
    std::unordered_set<std::string> preloaded;
    for (const html::Node& link : document.select(t.preload_or_prefetch))
      if (auto href = link.attr("href")) preloaded.insert(html::clean_url_attribute(*href));
    for (const ResourceInfo& info : resources)
      if (info.is_critical && !preloaded.contains(info.url))
        findings.push_back(url_finding("perf.missing_preload", info.url));

    std::unordered_set<std::string> prefetched;
    for (const html::Node& link : document.select(t.dns_prefetch))
      if (auto host = host_of(link.attr("href").value_or(""))) prefetched.insert(*host);
    // Each host once, in the order the resources first name it.
    std::unordered_set<std::string> reported;
    for (const ResourceInfo& info : resources) {
      // A resource whose URL does not parse or has an empty host is skipped; insert(...).second is
      // true only the first time a host is reported.
      auto host = host_of(info.url);
      if (host && !prefetched.contains(*host) && reported.insert(*host).second)
        findings.push_back(i18n::create_warning("perf.missing_preconnect", {{"domain", *host}}));
    }
  }

  if (check_caching) {
    // Only a Cache-Control header that was seen is judged: a resource
    // that was never fetched says nothing about its caching.
    for (const ResourceInfo& info : resources) {
      // A header of "no-cache" has no max-age, so that resource is reported.
      if (info.cache_control && !caches_long_enough(*info.cache_control))
        findings.push_back(url_finding("perf.insufficient_cache", info.url));
    }
    // The pattern is tested on the cleaned URL: "app.js?v=3" matches, while "app.js" does not and
    // is reported.
    for (const html::Node& element : document.select(t.versioned_assets)) {
      std::optional<std::string_view> raw = element.attr("href");
      if (!raw) raw = element.attr("src");
      const std::string url = html::clean_url_attribute(raw.value_or(""));
      if (!t.cache_busting.is_match(url)) findings.push_back(url_finding("perf.missing_cache_busting", url));
    }
  }

  if (check_compression) {
    for (const ResourceInfo& info : resources)
      if (info.resource_type == "font" && !info.url.ends_with(".woff2"))
        findings.push_back(url_finding("perf.font_not_woff2", info.url));
    for (const ResourceInfo& info : resources) {
      const bool compressible = info.resource_type == "css" || info.resource_type == "js";
      // Compression is judged by the file name alone: "app.min.js" counts as compressed, "app.js"
      // does not.
      const bool compressed = info.url.find(".min.") != std::string::npos ||
                              info.url.find(".gz.") != std::string::npos || info.url.find(".br.") != std::string::npos;
      // The size must be known and above 1024 bytes; a resource with no size is never reported
      // here.
      if (compressible && info.size && *info.size > COMPRESSION_MIN_BYTES && !compressed)
        findings.push_back(url_finding("perf.missing_compression", info.url));
    }
    for (const html::Node& image : document.select(t.images)) {
      const std::string url = html::clean_url_attribute(image.attr("src").value_or(""));
      const bool optimal = url.starts_with("data:") || url.ends_with(".webp") || url.ends_with(".avif");
      // Only data: URLs and names ending in .webp or .avif pass, case-sensitively; a URL shorter
      // than five characters, an empty src included, is always reported.
      if (url.size() < 5 || !optimal) findings.push_back(url_finding("perf.image_not_optimized", url));
    }
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
