// The web-vitals resource pass: every script, stylesheet, image and
// preloaded font against its byte budget and its loading attributes.
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// Each size estimate is this many times the length of the resource's URL.
constexpr std::uint64_t BYTES_PER_URL_BYTE = 10;

// The font selector needs both rel=preload and as=font on the same link.
struct Tables {
  html::Selector scripts = html::Selector::must("script[src]");
  html::Selector stylesheets = html::Selector::must("link[rel='stylesheet']");
  html::Selector images = html::Selector::must("img[src]");
  html::Selector fonts = html::Selector::must("link[rel='preload'][as='font']");
};

const Tables& tables() {
  static const Tables t;
  return t;
}

using text::contains;

// The cleaned value of an attribute, empty when it is missing.
std::string cleaned(const html::Node& element, std::string_view attribute) {
  // A missing attribute becomes an empty string before cleaning, so findings for that element
  // carry an empty url.
  return WebVitalsAnalyzer::clean_url(element.attr(attribute).value_or(""));
}

WarningOutput with_url(std::string_view key, std::string url) {
  return i18n::create_warning(key, {{"url", std::move(url)}});
}

}  // namespace

// src is tried first and href second, so one helper serves scripts, images and link elements.
ResourceMetrics WebVitalsAnalyzer::create_resource_metrics(const html::Node& element, std::string_view resource_type) {
  auto raw = element.attr("src");
  if (!raw) raw = element.attr("href");
  const std::string address = clean_url(raw.value_or(""));
  ResourceMetrics record;
  record.resource_type = std::string(resource_type);
  // The size is estimated from the length of the cleaned address alone, and no file is fetched: a
  // 40-byte URL gives 400.
  record.size = BYTES_PER_URL_BYTE * address.size();
  record.is_critical = is_critical_resource(address);
  // loading counts only when its value is exactly "lazy".
  record.is_deferred = element.has_attr("async") || element.has_attr("defer") || element.attr("loading") == "lazy";
  return record;
}

bool WebVitalsAnalyzer::is_external_url(std::string_view address) const {
  if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
  // When there is no page URL, or either address fails to parse, any absolute address counts as
  // external.
  if (!url) return true;
  auto page = url::Url::parse(*url);
  auto other = url::Url::parse(address);
  if (!page || !other) return true;
  // Hosts are compared exactly, so a subdomain of the page's host counts as external.
  return page->host() != other->host();
}

std::vector<WarningOutput> WebVitalsAnalyzer::check_resource_budgets(const html::Document& document) {
  const Tables& sel = tables();
  std::vector<WarningOutput> findings;
  auto keep = [&](ResourceMetrics record) {
    findings.insert(findings.end(), record.issues.begin(), record.issues.end());
    resources.push_back(std::move(record));
  };

  for (const html::Node& script : document.select(sel.scripts)) {
    ResourceMetrics record = create_resource_metrics(script, "script");
    const std::string src = cleaned(script, "src");
    // The budget is compared with the URL-length estimate from create_resource_metrics.
    if (record.size > resource_budget("script"))
      record.issues.push_back(with_url("web_vitals.script_size_exceeds", src));
    if (!script.has_attr("async") && !script.has_attr("defer"))
      record.issues.push_back(with_url("web_vitals.script_missing_async_defer", src));
    // Only local scripts are checked for minification, by looking for a literal ".min." in the
    // cleaned src.
    if (!is_external_url(src) && !contains(src, ".min."))
      record.issues.push_back(with_url("web_vitals.script_not_minified", src));
    keep(std::move(record));
  }

  for (const html::Node& link : document.select(sel.stylesheets)) {
    ResourceMetrics record = create_resource_metrics(link, "stylesheet");
    const std::string href = cleaned(link, "href");
    if (record.size > resource_budget("stylesheet"))
      record.issues.push_back(with_url("web_vitals.stylesheet_size_exceeds", href));
    if (!link.has_attr("media")) record.issues.push_back(with_url("web_vitals.stylesheet_missing_media", href));
    // The has_attr test keeps a stylesheet link without href out of the minification finding.
    if (link.has_attr("href") && !is_external_url(href) && !contains(href, ".min."))
      record.issues.push_back(with_url("web_vitals.stylesheet_not_minified", href));
    keep(std::move(record));
  }

  for (const html::Node& img : document.select(sel.images)) {
    ResourceMetrics record = create_resource_metrics(img, "image");
    const std::string src = cleaned(img, "src");
    if (record.size > resource_budget("image")) record.issues.push_back(with_url("web_vitals.image_size_exceeds", src));
    // A missing loading attribute and any value other than lazy are both reported.
    if (img.attr("loading") != "lazy") record.issues.push_back(with_url("web_vitals.image_missing_lazy_loading", src));
    if (!img.has_attr("srcset")) record.issues.push_back(with_url("web_vitals.image_missing_srcset", src));
    // The selector guarantees src. The format test reads the raw value, so "image.webp?v=2" does
    // not end in .webp and is reported.
    const std::string_view raw = *img.attr("src");
    if (!raw.ends_with(".webp") && !raw.ends_with(".avif"))
      record.issues.push_back(with_url("web_vitals.image_modern_format", src));
    keep(std::move(record));
  }

  for (const html::Node& font : document.select(sel.fonts)) {
    ResourceMetrics record = create_resource_metrics(font, "font");
    if (record.size > resource_budget("font"))
      record.issues.push_back(with_url("web_vitals.font_size_exceeds", cleaned(font, "href")));
    // Apart from the size finding, the font findings carry no url parameter.
    if (!font.has_attr("crossorigin"))
      record.issues.push_back(i18n::create_warning("web_vitals.font_missing_crossorigin", {}));
    // A font link without href gets no format finding.
    if (auto href = font.attr("href"); href && !href->ends_with(".woff2"))
      record.issues.push_back(i18n::create_warning("web_vitals.font_not_woff2", {}));
    keep(std::move(record));
  }

  // Every record counts, the TTI heuristic's script records included.
  std::uint64_t total = 0;
  // This sums the whole resources list, which is not cleared here, so records from earlier calls
  // add to the total.
  for (const ResourceMetrics& record : resources) total += record.size;
  if (total > resource_budget("total_page"))
    findings.push_back(i18n::create_warning("web_vitals.total_page_size_exceeds", {{"size", std::to_string(total)}}));
  return findings;
}

}  // namespace quenlow::seo_analyzer
