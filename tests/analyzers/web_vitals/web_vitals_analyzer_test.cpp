/*
 * Checks the web-vitals analyzer from the outside. Each test parses HTML, runs
 * analyze_core_web_vitals on a fresh analyzer and compares the returned finding keys or messages,
 * and the metrics and resource records left in the analyzer's public fields. The fixture's helpers
 * reduce a snippet to its keys, optionally without the two findings every style-less page gets, so
 * table rows list only what they test. Some tests set switches or total_blocking_time before the
 * run, and the last calls the static predicates directly.
 */
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"

#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/utils/html/selector.h"
#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using Keys = std::vector<std::string>;
using testing::keys_of;
using testing::messages_of;
using testing::repeat;

// Each helper builds a new analyzer per call, so no metrics or resources carry over between
// snippets.
class WebVitalsAnalyzerTest : public testing::AnalyzerTest {
 protected:
  // The heuristics alone, over a snippet.
  Keys heuristics(const std::string& html) {
    const auto document = html::Document::parse(html);
    WebVitalsAnalyzer analyzer;
    return keys_of(analyzer.analyze_core_web_vitals(document));
  }
  // The heuristics' findings besides those that every page without style
  // and preconnect gets.
  Keys heuristics_besides_fcp(const std::string& html) {
    Keys out;
    for (const std::string& key : heuristics(html))
      if (key != "web_vitals.no_critical_css" && key != "web_vitals.missing_preconnect") out.push_back(key);
    return out;
  }
};

// Keeps the order the run appended metrics in, so tests check both which metrics exist and their
// sequence.
std::vector<std::string> metric_names(const WebVitalsAnalyzer& analyzer) {
  std::vector<std::string> out;
  for (const auto& m : analyzer.metrics) out.push_back(m.name);
  return out;
}

TEST_F(WebVitalsAnalyzerTest, FindingsPerSnippet) {
  struct Case {
    const char* name;
    std::string html;
    Keys keys;
  };
  // Sized 100 × 50, lazy and with a srcset, this image leaves only the preload finding open, so
  // the two cases using it test nothing but where the link sits.
  const std::string lcp_image = "<img width=100 height=50 src=a.webp loading=lazy srcset='a.webp 1x'>";
  // Keys in report order, repeats kept: one script with a loop and a timer yields
  // potential_long_task twice. The LCP candidate is the element with the largest width × height:
  // 10 × 10 ties and the heading found first stays, while 10 × 11 = 110 lets the image win.
  // Limits: 50 request elements pass and 51 do not; 1497 <i> tags are named 1500 elements, so
  // three other elements of the parsed document count too; three print stylesheets pass and five
  // give two late findings.
  const Case cases[] = {
      {"nothing to report", "<p>x</p>", {}},
      {"an LCP image without loading and srcset",
       "<img width=10 height=10 src=a.png>",
       {"web_vitals.lcp_image_missing_loading", "web_vitals.lcp_image_missing_srcset",
        "web_vitals.lcp_missing_preload"}},
      {"an LCP image with a preload link beside it", "<div><link rel=preload href=a.webp>" + lcp_image + "</div>", {}},
      {"a preload link in the head does not count for an image in the body",
       "<head><link rel=preload href=a.webp></head><body><div>" + lcp_image + "</div></body>",
       {"web_vitals.lcp_missing_preload"}},
      {"an LCP video",
       "<video width=640 height=360 src=v.mp4></video>",
       {"web_vitals.lcp_video_missing_preload", "web_vitals.lcp_missing_preload"}},
      {"an LCP heading",
       "<h1 width=300 height=40>Title</h1>",
       {"web_vitals.lcp_text_missing_font_display", "web_vitals.lcp_missing_preload"}},
      {"an LCP heading with a font-display attribute",
       "<h1 width=300 height=40 font-display=swap>T</h1>",
       {"web_vitals.lcp_missing_preload"}},
      {"units and percentages read as 0", "<img width=100px height=50 src=a><img width=100% height=50 src=b>", {}},
      {"a plus sign is allowed",
       "<p class=hero width=+100 height=+2></p>",
       {"web_vitals.lcp_text_missing_font_display", "web_vitals.lcp_missing_preload"}},
      {"equal areas: the first candidate wins",
       "<h2 width=10 height=10 font-display=x></h2><img width=10 height=10 src=a>",
       {"web_vitals.lcp_missing_preload"}},
      {"a strictly larger area replaces",
       "<h2 width=10 height=10 font-display=x></h2><img width=10 height=11 src=a>",
       {"web_vitals.lcp_image_missing_loading", "web_vitals.lcp_image_missing_srcset",
        "web_vitals.lcp_missing_preload"}},
      {"blocking scripts and inline handlers",
       "<script src=a.js></script><script async src=b.js></script>"
       "<button onclick=f()></button><body onload=g()>",
       {"web_vitals.found_blocking_scripts", "web_vitals.found_inline_handlers", "web_vitals.found_blocking_resources",
        "web_vitals.found_third_party_scripts"}},
      {"a loop and a timer",
       "<script async>for (x of y) setTimeout(f)</script>",
       {"web_vitals.heavy_computation", "web_vitals.potential_long_task", "web_vitals.potential_long_task"}},
      {"forEach counts as for",
       "<script defer>a.forEach(f)</script>",
       {"web_vitals.heavy_computation", "web_vitals.potential_long_task"}},
      {"document.write", "<script defer>document.write('x')</script>", {"web_vitals.document_write_blocks_parsing"}},
      {"layout shift sources",
       "<img src='\\\"a.png\\\"' width=1><div data-dynamic></div><div id=my-dynamic-box style='min-height:9px'></div>"
       "<style>@font-face{src:url(f.woff2)}</style><style>@font-face{font-display: swap}</style>"
       "<img data-src=b.png width=0 height=0 loading=eager><span data-srcset=x loading=lazy></span>",
       {"web_vitals.image_missing_dimensions", "web_vitals.dynamic_content_missing_dimensions",
        "web_vitals.font_missing_display", "web_vitals.async_resource_missing_lazy"}},
      {"fifty request elements", repeat("<img src=/a.png width=0 height=0>", 50), {}},
      {"fifty-one request elements",
       repeat("<img src=/a.png width=0 height=0>", 51),
       {"web_vitals.high_network_requests"}},
      {"1500 elements", repeat("<i></i>", 1497), {}},
      {"1501 elements", repeat("<i></i>", 1498), {"web_vitals.large_dom_size"}},
      {"three critical resources", repeat("<link rel=stylesheet media=print href=/hero.css>", 3), {}},
      {"five critical resources",
       repeat("<link rel=stylesheet media=print href=/hero.css>", 5),
       {"web_vitals.critical_resource_late", "web_vitals.critical_resource_late"}},
      {"protocol-relative and local scripts are not third-party",
       "<script async src=//cdn.example.com/a.js></script><script async src=/b.js></script>"
       "<script async src=./c.js></script>",
       {}},
      {"an empty src is third-party", "<script async src=''></script>", {"web_vitals.found_third_party_scripts"}},
  };
  // Whole lists are compared, so order and repeats matter.
  for (const Case& c : cases) EXPECT_EQ(heuristics_besides_fcp(c.html), c.keys) << c.name;
}

// Two scripts block rendering, hero.js and the inline loop, as neither is async or defer; the
// render-blocking resources list only those with a URL, leaving out the print stylesheet. The
// image has no width, so its area is 0 and there is no LCP candidate or LCP metric.
TEST_F(WebVitalsAnalyzerTest, FindingsCarryTheirParameters) {
  const auto document = html::Document::parse(
      "<head><link rel=stylesheet href=/header.css><link rel=stylesheet href=p.css media=print>"
      "<script src='https://cdn.example.com/hero.js'></script><script>while(1){}</script>"
      "<script src=/critical.js defer></script><script src=banner.js async></script></head>"
      "<body><img src='i\\mg.png' height=5><a onclick=x onscroll=y></a></body>");
  WebVitalsAnalyzer analyzer;
  // As in the table, a src not starting with '/' or './' counts as third-party, so relative
  // banner.js is listed.
  EXPECT_EQ(messages_of(analyzer.analyze_core_web_vitals(document)),
            (Keys{"Found 2 render-blocking scripts", "Found 1 inline event handlers",
                  "Found potentially heavy computation in inline script",
                  "Image missing explicit dimensions may cause layout shifts: img.png",
                  "Found 2 render-blocking resources: /header.css, https://cdn.example.com/hero.js",
                  "No critical CSS found for above-the-fold content", "Missing preconnect hints for critical domains",
                  "Found potentially long task: loop/timer while",
                  "Found 2 third-party scripts: https://cdn.example.com/hero.js, banner.js",
                  "Critical resource loaded late in the sequence: banner.js"}));
  EXPECT_EQ(metric_names(analyzer),
            (std::vector<std::string>{"First Input Delay", "Cumulative Layout Shift", "First Contentful Paint",
                                      "Time to Interactive", "Total Blocking Time"}));
  // TTI records every script with a src, sized by the src's length; async alone is deferred.
  ASSERT_EQ(analyzer.resources.size(), 3u);
  // Sizes are src lengths: 31 characters for the https URL, 12 for /critical.js, 9 for banner.js.
  EXPECT_EQ(analyzer.resources[0], (ResourceMetrics{"script", {}, 31, 0, true, false}));
  EXPECT_EQ(analyzer.resources[1], (ResourceMetrics{"script", {}, 12, 0, true, false}));
  EXPECT_EQ(analyzer.resources[2], (ResourceMetrics{"script", {}, 9, 0, true, true}));
  // No timing was supplied, so each metric keeps 0, which rates Good.
  for (const WebVitalsMetric& m : analyzer.metrics) {
    EXPECT_EQ(m.value, 0.0) << m.name;
    EXPECT_EQ(m.rating, MetricRating::Good) << m.name;
  }
}

TEST_F(WebVitalsAnalyzerTest, CriticalCssAndPreconnectHints) {
  EXPECT_EQ(heuristics("<style>.hero{color:red}</style><div><link rel=preconnect href=https://cdn.example.com>"
                       "<link rel=preload href=https://cdn.example.com></div>"),
            Keys{});
  // The .banner rule counts as critical CSS, but this preconnect alone does not clear
  // missing_preconnect.
  EXPECT_EQ(heuristics("<style>.x{}</style><style>.banner{}</style><link rel=preconnect href=https://a.example>"),
            (Keys{"web_vitals.missing_preconnect"}));
}

TEST_F(WebVitalsAnalyzerTest, MetricsOfEachHeuristicAndTheSwitches) {
  const auto document = html::Document::parse("<img width=2 height=2 src=a><script src=app.js></script>");
  WebVitalsAnalyzer all;
  // The 2 × 2 image is an LCP candidate and app.js gives the one resource record.
  all.analyze_core_web_vitals(document);
  EXPECT_EQ(metric_names(all),
            (std::vector<std::string>{"Largest Contentful Paint", "First Input Delay", "Cumulative Layout Shift",
                                      "First Contentful Paint", "Time to Interactive", "Total Blocking Time"}));
  EXPECT_EQ(all.resources.size(), 1u);

  WebVitalsAnalyzer fewer;
  fewer.check_paint_and_interactivity = false;
  fewer.check_layout_shift = false;
  // With both switches off only LCP and FID remain and no script is recorded.
  fewer.analyze_core_web_vitals(document);
  EXPECT_EQ(metric_names(fewer), (std::vector<std::string>{"Largest Contentful Paint", "First Input Delay"}));
  EXPECT_TRUE(fewer.resources.empty());
}

// The value comes from the field, not the page: 200 rates Good, 200.5 and 600 NeedsImprovement,
// 601 Poor, so each bound belongs to the better rating.
TEST_F(WebVitalsAnalyzerTest, TotalBlockingTimeIsRatedByItsThresholds) {
  const auto document = html::Document::parse("<p>");
  const std::pair<double, MetricRating> cases[] = {{0.0, MetricRating::Good},
                                                   {200.0, MetricRating::Good},
                                                   {200.5, MetricRating::NeedsImprovement},
                                                   {600.0, MetricRating::NeedsImprovement},
                                                   {601.0, MetricRating::Poor}};
  for (const auto& [value, rating] : cases) {
    WebVitalsAnalyzer analyzer;
    analyzer.total_blocking_time = value;
    analyzer.analyze_core_web_vitals(document);
    EXPECT_EQ(analyzer.metrics.back().name, "Total Blocking Time");
    EXPECT_EQ(analyzer.metrics.back().value, value);
    EXPECT_EQ(analyzer.metrics.back().rating, rating) << value;
  }
}

TEST_F(WebVitalsAnalyzerTest, ScriptBytesOverThePageBudget) {
  // '/' plus 1,600,000 'a's is 1,600,001 characters; scripts are sized by src length, so this
  // total passes the budget. Being async and local, it adds no blocking or third-party finding.
  const std::string src(1600001, 'a');
  const auto document = html::Document::parse("<script async src=/" + src.substr(1) + "></script>");
  WebVitalsAnalyzer analyzer;
  EXPECT_EQ(messages_of(analyzer.analyze_core_web_vitals(document)),
            (Keys{"No critical CSS found for above-the-fold content", "Missing preconnect hints for critical domains",
                  "Total JavaScript size (1600001 bytes) exceeds recommended threshold"}));
}

TEST_F(WebVitalsAnalyzerTest, AttributeNumbersOverflowingOrSignedReadAsZero) {
  // Each yields width 0 and no candidate: too large for 64 bits, negative, a lone plus, empty, a
  // leading space, a decimal point or a hex prefix.
  const char* sizes[] = {"18446744073709551616", "-5", "+", "", " 5", "5.0", "0x10"};
  for (const char* size : sizes) {
    EXPECT_EQ(heuristics_besides_fcp(std::string("<h1 width=") + "'" + size + "' height=9 font-display=x></h1>"),
              Keys{})
        << size;
  }
  // Products wrap: 2^32 × 2^32 is 0 in 64 bits and makes no candidate.
  EXPECT_EQ(heuristics_besides_fcp("<h1 width=4294967296 height=4294967296></h1>"), Keys{});
  // (2^64 − 1) × 1 does not wrap, so this heading is a candidate and, lacking font-display, draws
  // the text finding.
  EXPECT_EQ(heuristics_besides_fcp("<h1 width=18446744073709551615 height=1></h1>"),
            (Keys{"web_vitals.lcp_text_missing_font_display", "web_vitals.lcp_missing_preload"}));
}

TEST_F(WebVitalsAnalyzerTest, Predicates) {
  // clean_url strips the quote runs at both ends and every backslash, keeping the inner quote;
  // with spaces at the ends, nothing is stripped.
  EXPECT_EQ(WebVitalsAnalyzer::clean_url("\"\"a\\b \"c\"\""), "ab \"c");
  EXPECT_EQ(WebVitalsAnalyzer::clean_url(" \"a\" "), " \"a\" ");
  EXPECT_TRUE(WebVitalsAnalyzer::is_critical_resource("/img/hero-large.jpg"));
  // The match is case-sensitive.
  EXPECT_FALSE(WebVitalsAnalyzer::is_critical_resource("/img/Hero.jpg"));

  const auto document = html::Document::parse(
      "<div id=a><img id=i src=x.png><p><link rel=preload href=x.png></p></div>"
      "<div><script id=s src=y.js></script><link rel=preload></div><link id=l href=z.css>");
  auto by_id = [&](const char* id) {
    for (const html::Node& n : document.select(html::Selector::must(std::string("#") + id))) return n;
    return html::Node();
  };
  const html::AttributeIndex preloads(document, html::Selector::must("link[rel='preload']"), "href");
  // A preload nested in a <p> of the image's own div counts; the others get no hint.
  EXPECT_TRUE(WebVitalsAnalyzer::has_resource_hint(by_id("i"), preloads));
  EXPECT_FALSE(WebVitalsAnalyzer::has_resource_hint(by_id("s"), preloads));
  EXPECT_FALSE(WebVitalsAnalyzer::has_resource_hint(by_id("l"), preloads));
  EXPECT_FALSE(WebVitalsAnalyzer::has_resource_hint(document.document_element(), preloads));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
