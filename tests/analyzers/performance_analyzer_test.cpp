/*
 * Runs PerformanceAnalyzer over snippets and compares finding keys in order, passing four
 * constructor switches for preload, caching, compression and critical-path checks, all off unless
 * a case sets one. The first test covers element checks that run with every switch off; the second
 * turns on one page-wide switch per case; the third checks messages with their parameters; the
 * last fills resources by hand with sizes and cache headers, which the document alone does not
 * supply.
 */
#include "seo_analyzer/analyzers/performance_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::keys_of;
using testing::messages_of;
using testing::run;

class PerformanceAnalyzerTest : public testing::AnalyzerTest {};

// All off by default, so a case names only the switch it needs.
struct Switches {
  bool preload = false;
  bool caching = false;
  bool compression = false;
  bool critical_path = false;
};

struct Case {
  const char* name;
  std::string html;
  std::vector<std::string> keys;
  Switches switches = {};
};

std::vector<std::string> keys_for(const Case& c) {
  // The arguments follow the constructor's order: preload, caching, compression, critical path.
  PerformanceAnalyzer analyzer(c.switches.preload, c.switches.caching, c.switches.compression,
                               c.switches.critical_path);
  return keys_of(run(analyzer, c.html));
}

TEST_F(PerformanceAnalyzerTest, ElementChecksWithoutSwitches) {
  // With srcset, both dimensions and a .webp source an image raises nothing for format,
  // responsiveness or size, so the cases that use it test only loading mode and placement.
  const std::string fine_image = "srcset=\"a-2x.webp 2x\" width=10 height=10";
  // Worked points: a jquery script counts as critical, and a preload link in the head does not
  // satisfy its check while one beside the script does; rel values match in any case; an eager
  // image under a hero block is fine, but class matching is case-sensitive, so "Header" is not a
  // header block; a font href ending in "?v=1" fails the woff2 test; a font-display in any head
  // style, even before the preload, is enough.
  const Case cases[] = {
      {"synchronous head script",
       "<head><script src=\"/a.js\"></script></head>",
       {"perf.script_preload_hint", "perf.script_blocking"}},
      {"the same script in the body", "<body><script src=\"/a.js\"></script>", {}},
      {"module with defer", "<body><script type=module defer src=\"/m.js\"></script>", {"perf.module_async"}},
      {"critical script, preload link only in the head",
       "<head><link rel=preload href=\"/jquery.js\"></head><body><div><script async src=\"/jquery.js\"></script>",
       {"perf.critical_script_preload"}},
      {"critical script, preload link beside it",
       "<body><div><link rel=preload href=\"/jquery.js\"><script async src=\"/jquery.js\"></script>",
       {}},
      {"stylesheet without media", "<link rel=stylesheet href=\"/a.css\">", {"perf.stylesheet_media"}},
      {"stylesheet link in another case",
       "<link rel=StyleSheet href=\"/a.css\"><link rel=STYLESHEET media=print href=\"/b.css\">",
       {"perf.stylesheet_media", "perf.print_stylesheet"}},
      {"print stylesheet", "<link rel=stylesheet media=print href=\"/a.css\">", {"perf.print_stylesheet"}},
      {"critical stylesheet", "<link rel=stylesheet media=all href=\"/bootstrap.css\">", {"perf.critical_css_preload"}},
      {"image under a hero block", "<div class=\"hero-banner\"><img src=\"a.webp\" " + fine_image + "></div>", {}},
      {"Header with a capital is no header",
       "<div class=\"Header\"><img src=\"a.webp\" " + fine_image + "></div>",
       {"perf.lazy_load_image"}},
      {"lazy image", "<img loading=lazy src=\"a.webp\" " + fine_image + ">", {}},
      {"auto loading is not eager", "<img loading=auto src=\"a.webp\" " + fine_image + ">", {}},
      {"image without srcset or sizes",
       "<img loading=lazy src=\"a.webp\" width=1 height=1>",
       {"perf.responsive_image"}},
      {"sizes alone is enough", "<img loading=lazy sizes=\"50vw\" src=\"a.webp\" width=1 height=1>", {}},
      {"width without height",
       "<img loading=lazy srcset=\"a.webp 1x\" src=\"a.webp\" width=1>",
       {"perf.image_dimensions"}},
      {"font preload with a query",
       "<head><link rel=preload as=font href=\"font.woff2?v=1\"></head>",
       {"perf.font_crossorigin", "perf.font_format"}},
      {"font preload beside a style without font-display",
       "<head><link rel=preload as=font crossorigin href=\"f.woff2\"><style>body{}</style></head>",
       {"perf.font_display"}},
      {"font preload beside a style with font-display",
       "<head><style>@font-face{font-display:swap}</style><link rel=preload as=font crossorigin "
       "href=\"f.woff2\"><style>b{}</style></head>",
       {}},
      {"resources grouped: scripts, stylesheets, images, fonts",
       "<head><link rel=preload as=font crossorigin href=\"f.ttf\"><link rel=stylesheet href=\"/a.css\">"
       "<script src=\"/a.js\"></script></head><body><img src=\"a.webp\" width=1 height=1>",
       {"perf.script_preload_hint", "perf.script_blocking", "perf.stylesheet_media", "perf.lazy_load_image",
        "perf.responsive_image", "perf.font_format"}},
  };
  // Findings are grouped by resource kind, scripts, stylesheets, images then fonts, as the last
  // case shows, not in document order.
  for (const Case& c : cases) EXPECT_EQ(keys_for(c), c.keys) << c.name;
}

TEST_F(PerformanceAnalyzerTest, PageWideChecks) {
  const std::string three_sheets =
      "<link rel=stylesheet media=all href=\"/1.css\"><link rel=stylesheet media=all href=\"/2.css\">"
      "<link rel=stylesheet media=print href=\"/3.css\">";
  Switches critical_path;
  critical_path.critical_path = true;
  Switches preload;
  preload.preload = true;
  Switches caching;
  caching.caching = true;
  Switches compression;
  compression.compression = true;
  // The first two case names give the blocking head resources counted: four raise critical_path
  // and three do not. The sync script still raises its own element keys beside the page-wide one.
  const Case cases[] = {
      {"four blocking head resources",
       "<head>" + three_sheets + "<script src=\"/a.js\"></script><script>inline()</script></head>",
       {"perf.script_preload_hint", "perf.script_blocking", "perf.print_stylesheet", "perf.critical_path"},
       critical_path},
      {"three when the script is async",
       "<head>" + three_sheets + "<script async src=\"/a.js\"></script></head>",
       {"perf.print_stylesheet"},
       critical_path},
      {"preload anywhere in the document counts",
       "<head><link rel=preload href=\"/jquery.js\"></head><body><div><script async src=\"/jquery.js\"></script>",
       {"perf.critical_script_preload"},
       preload},
      {"a relative preload never matches an absolute URL",
       "<head><link rel=prefetch href=\"/jquery.js\"></head><body><script async "
       "src=\"https://example.com/jquery.js\"></script>",
       {"perf.critical_script_preload", "perf.missing_preload", "perf.missing_preconnect"},
       preload},
      {"dns-prefetch for one of two hosts",
       "<head><link rel=dns-prefetch href=\"https://CDN.example/\"><link rel=preconnect href=\"https://b.example\">"
       "<link rel=dns-prefetch href=\"//b.example\"></head><body><img loading=lazy srcset=x width=1 height=1 "
       "src=\"https://cdn.example/a.webp\"><img loading=lazy srcset=x width=1 height=1 "
       "src=\"https://b.example/b.webp\"><img loading=lazy srcset=x width=1 height=1 "
       "src=\"https://b.example/c.webp\"><img loading=lazy srcset=x width=1 height=1 src=\"/d.webp\">",
       {"perf.missing_preconnect"},
       preload},
      // file: URLs have an empty host: there is nothing to connect to.
      {"URLs without a host name no domain",
       "<body><img loading=lazy srcset=x width=1 height=1 src=\"file:///x.png\"><img loading=lazy srcset=x "
       "width=1 height=1 src=\"file://localhost/y.png\"><script async src=\"FILE:///C:/a.js\"></script>"
       "<img loading=lazy srcset=x width=1 height=1 src=\"data:image/png;base64,AA\">",
       {},
       preload},
      {"a file URL beside a host",
       "<body><img loading=lazy srcset=x width=1 height=1 src=\"file:///x.png\"><img loading=lazy srcset=x "
       "width=1 height=1 src=\"https://cdn.example/y.png\">",
       {"perf.missing_preconnect"},
       preload},
      // No resource is fetched, so no Cache-Control header was seen and
      // none is said to be missing. A script src is examined for cache
      // busting only when it holds ".js" as written; any image is.
      {"unseen cache headers and cache busting",
       "<head><link rel=stylesheet media=all href=\"app.css.0123abcd.css\"><link rel=alternate "
       "href=\"app.0123abcd.css\"><script async src=\"app.js?v=3\"></script><script async "
       "src=\"APP.JS\"></script></head><body><img loading=lazy srcset=x width=1 height=1 src=\"APP.JS?v=3\">",
       {"perf.missing_cache_busting", "perf.missing_cache_busting"},
       caching},
      {"image formats and font formats",
       "<head><link rel=preload as=font crossorigin href=\"f.woff\"></head><body>"
       "<img loading=lazy srcset=x width=1 height=1 src=\"photo.webp\">"
       "<img loading=lazy srcset=x width=1 height=1 src=\"photo.avif\">"
       "<img loading=lazy srcset=x width=1 height=1 src=\"data:,\">"
       "<img loading=lazy srcset=x width=1 height=1 src=\"photo.WEBP\">"
       "<img loading=lazy srcset=x width=1 height=1 src=\"a.png\">"
       "<img loading=lazy srcset=x width=1 height=1 src=\"a.b\">",
       {"perf.font_format", "perf.font_not_woff2", "perf.image_not_optimized", "perf.image_not_optimized",
        "perf.image_not_optimized"},
       compression},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_for(c), c.keys) << c.name;
}

TEST_F(PerformanceAnalyzerTest, MessagesCarryTheirParameters) {
  // The default constructor turns the page-wide checks on, as the preconnect, cache-busting and
  // format messages here show.
  PerformanceAnalyzer analyzer;
  const auto findings =
      run(analyzer,
          "<head><link rel=dns-prefetch href=\"https://a.example/\">"
          "<link rel=preload as=font crossorigin href=\"https://a.example/f.otf\"></head>"
          "<body><img loading=lazy srcset=x width=1 height=1 src='\"https:\\/\\/b.example\\/p.png\"'>");
  // Images come before font preloads among the resources.
  const std::vector<std::string> expected = {
      "Consider using WOFF2 format for better compression",
      "Missing preconnect hints for critical domains: b.example - Add <link rel=\"preconnect\" "
      "href=\"https://b.example\" crossorigin>",
      "Resource missing cache busting: https://b.example/p.png",
      "https://a.example/f.otf",
      "Image not using optimal format: https://b.example/p.png",
  };
  EXPECT_EQ(messages_of(findings), expected);
}

// Sizes and cache headers are not known from the document; resources that
// carry them (as a second run sees the first run's) go through the rules.
TEST_F(PerformanceAnalyzerTest, SizeAndCacheRulesForKnownValues) {
  PerformanceAnalyzer analyzer;
  auto resource = [](std::string url, std::string type, std::uint64_t size, std::string cache) {
    ResourceInfo info;
    info.url = std::move(url);
    info.resource_type = std::move(type);
    // Criticality is set by hand here: true for the two jquery URLs, which matches the two
    // missing_preload findings; of these, only the 300 000-byte one raises critical_resource_size.
    info.is_critical = info.url.find("jquery") != std::string::npos;
    info.size = size;
    info.cache_control = std::move(cache);
    return info;
  };
  analyzer.resources = {
      resource("/jquery.js", "js", 300000, "public, max-age=3600"),
      resource("/jquery.min.js", "js", 2000, "max-age=+604800, public"),
      resource("/site.css", "css", 2000, "no-cache"),
      resource("/bootstrap-font.ttf", "other", 1, "s-maxage=1, max-age=999999999999"),
  };
  // An empty document adds nothing, so every finding comes from these four entries, grouped by
  // rule: size, then preload, cache and compression.
  const auto findings = run(analyzer, "");
  EXPECT_EQ(keys_of(findings),
            (std::vector<std::string>{"perf.critical_resource_size", "perf.missing_preload", "perf.missing_preload",
                                      "perf.insufficient_cache", "perf.insufficient_cache", "perf.insufficient_cache",
                                      "perf.missing_compression", "perf.missing_compression"}));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
