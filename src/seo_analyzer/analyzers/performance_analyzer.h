// How the page loads its scripts, stylesheets, images and preloaded fonts:
// render-blocking head resources, async modules, preload and DNS-prefetch
// hints, media queries, lazy loading, responsive images and dimensions,
// font formats and font-display, cache headers and cache busting, image
// formats. Reads the parsed document only; fetches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

// One script, stylesheet, image or font preload of the page.
struct ResourceInfo {
  std::string url;            // the cleaned src (else href), not resolved
  std::string resource_type;  // "js", "css", "img" or "font"
  std::string loading;        // the loading attribute, "eager" when absent
  bool is_async = false;
  bool is_defer = false;
  bool is_critical = false;  // the URL names a critical library
  // Neither is known from the document alone; both stay empty here.
  std::optional<std::uint64_t> size;
  std::optional<std::string> cache_control;
  std::vector<WarningOutput> issues;  // this element's own findings
};

class PerformanceAnalyzer : public Analyzer {
 public:
  explicit PerformanceAnalyzer(bool check_preload_hints = true, bool check_caching = true,
                               bool check_compression = true, bool check_critical_path = true);

  // The element findings grouped per resource (scripts, stylesheets,
  // images, font preloads), then the critical-path, preload, caching and
  // format findings. Never fails.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  static ResourceInfo create_resource_info(const html::Node& element, std::string_view resource_type);

  // Every resource found, in the order found. A second run appends, and
  // its page-wide checks then see the resources of both runs.
  std::vector<ResourceInfo> resources;
  bool check_preload_hints;
  bool check_caching;
  bool check_compression;
  bool check_critical_path;
};

}  // namespace quenlow::seo_analyzer
