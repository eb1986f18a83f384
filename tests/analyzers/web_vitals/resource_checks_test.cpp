/*
 * Tests the resource pass of WebVitalsAnalyzer: the findings that scripts, stylesheets, images and
 * font preloads draw, the ResourceMetrics records kept in resources, create_resource_metrics on
 * single elements, is_external_url, the check_resources switch, and the recommendations built by
 * WebVitalsAnalysisResult::from_analyzer. The fixture cuts off the heuristic findings that run
 * reports first, so each case sees the resource pass alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_result.h"
#include "seo_analyzer/utils/html/selector.h"
#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using Findings = std::vector<WarningOutput>;
using Keys = std::vector<std::string>;
using testing::keys_of;
using testing::messages_of;
using testing::run;

class ResourceChecksTest : public testing::AnalyzerTest {
 protected:
  // The resource pass's findings: everything after the heuristics' findings.
  Findings resource_findings(WebVitalsAnalyzer& analyzer, const std::string& html,
                             const std::string& url = "https://example.com/page.html") {
    // The number of findings to skip is the sum of issues over analyzer.metrics.
    const Findings all = run(analyzer, html, url);
    std::size_t heuristic = 0;
    for (const WebVitalsMetric& m : analyzer.metrics) heuristic += m.issues.size();
    return Findings(all.begin() + static_cast<std::ptrdiff_t>(heuristic), all.end());
  }
};

TEST_F(ResourceChecksTest, FindingsPerSnippet) {
  struct Case {
    const char* name;
    std::string html;
    Keys keys;
  };
  // 1 + 14992 + 7 = 15000 bytes, with a .min.js ending so that only the size check can fire. A
  // record's size is ten times its cleaned URL length, so this script's 150000 is within budget,
  // while the 15001-byte variant below, /a plus the rest, reaches 150010 and is reported.
  const std::string src_15000 = "/" + std::string(14992, 'a') + ".min.js";
  // Scripts on another host are not checked for minification, and a www prefix makes the host
  // another one. Stylesheets draw the media finding with or without an href, and the quotes around
  // an href are stripped before the minification check. Image formats are matched on the literal
  // lower-case ending, so .WEBP and .webp?v=2 both miss. A font preload needs crossorigin and
  // WOFF2, and one without an href draws nothing.
  const Case cases[] = {
      {"a local script without async or defer",
       "<script src=app.js></script>",
       {"web_vitals.script_missing_async_defer", "web_vitals.script_not_minified"}},
      {"a minified deferred script", "<script defer src=/app.min.js></script>", {}},
      {"a script on another host",
       "<script src='https://cdn.example.net/app.js'></script>",
       {"web_vitals.script_missing_async_defer"}},
      {"an absolute script on the page's host",
       "<script async src='https://example.com/app.js'></script>",
       {"web_vitals.script_not_minified"}},
      {"a host differing by www is external", "<script async src='https://www.example.com/app.js'></script>", {}},
      {"a script of 15000 URL bytes is within budget", "<script async src=" + src_15000 + "></script>", {}},
      {"a script of 15001 URL bytes",
       "<script async src=/a" + src_15000.substr(1) + "></script>",
       {"web_vitals.script_size_exceeds"}},
      {"a stylesheet without media", "<link rel=stylesheet href=/s.min.css>", {"web_vitals.stylesheet_missing_media"}},
      {"a stylesheet without href", "<link rel=stylesheet>", {"web_vitals.stylesheet_missing_media"}},
      {"an unminified stylesheet",
       "<link rel=stylesheet media=all href='\"/site.css\"'>",
       {"web_vitals.stylesheet_not_minified"}},
      {"an image in a modern format", "<img src=a.webp loading=lazy srcset=x width=0 height=0>", {}},
      {"an image in upper case .WEBP",
       "<img src=a.WEBP loading=lazy srcset=x width=0 height=0>",
       {"web_vitals.image_modern_format"}},
      {"an image with a query after .webp",
       "<img src='a.webp?v=2' loading=lazy srcset=x width=0 height=0>",
       {"web_vitals.image_modern_format"}},
      {"an eager image without srcset",
       "<img src=a.avif loading=eager width=0 height=0>",
       {"web_vitals.image_missing_lazy_loading", "web_vitals.image_missing_srcset"}},
      {"a font preload",
       "<link rel=preload as=font href=f.woff>",
       {"web_vitals.font_missing_crossorigin", "web_vitals.font_not_woff2"}},
      {"a font preload without href", "<link rel=preload as=font crossorigin>", {}},
  };
  for (const Case& c : cases) {
    WebVitalsAnalyzer analyzer;
    EXPECT_EQ(keys_of(resource_findings(analyzer, c.html)), c.keys) << c.name;
  }
}

// Quotes and backslashes are stripped from URLs before they appear in messages: the script is
// named app.js, the message for the stylesheet without an href ends in an empty name, and the
// WOFF2 message names no file.
TEST_F(ResourceChecksTest, FindingsNameTheCleanedUrl) {
  WebVitalsAnalyzer analyzer;
  const Findings findings =
      resource_findings(analyzer,
                        "<script src='\"a\\pp.js\"'></script><link rel=stylesheet><img src='i.png' width=0 height=0>"
                        "<link rel=preload as=font href='" +
                            std::string(5001, 'f') + "' crossorigin>");
  EXPECT_EQ(messages_of(findings),
            (Keys{"Script missing async or defer attribute: app.js", "Script may not be minified: app.js",
                  "Stylesheet missing media attribute: ", "Image missing loading='lazy' attribute: i.png",
                  "Image missing srcset attribute for responsive loading: i.png",
                  "Image not using a modern format (WebP/AVIF): i.png",
                  "Font size exceeds threshold: " + std::string(5001, 'f'),
                  "Font not using optimal WOFF2 compression format"}));
  // The TTI script record comes first, then one record per element of each group.
  ASSERT_EQ(analyzer.resources.size(), 5u);
  EXPECT_EQ(analyzer.resources[0].resource_type, "script");
  EXPECT_TRUE(analyzer.resources[0].issues.empty());
  // Sizes follow the cleaned URL: app.js gives 60, the missing href 0, and the 5001-byte font name
  // 50010, enough for the font size finding.
  EXPECT_EQ(analyzer.resources[1].size, 60u);
  EXPECT_EQ(keys_of(analyzer.resources[1].issues),
            (Keys{"web_vitals.script_missing_async_defer", "web_vitals.script_not_minified"}));
  EXPECT_EQ(analyzer.resources[2].size, 0u);
  EXPECT_EQ(analyzer.resources[3].resource_type, "image");
  EXPECT_EQ(analyzer.resources[4].resource_type, "font");
  EXPECT_EQ(analyzer.resources[4].size, 50010u);
}

TEST_F(ResourceChecksTest, TotalPageSizeCountsScriptsTwice) {
  // One script: the TTI record counts its raw src once (n bytes), the
  // resource record ten times its cleaned src (10 n): 11 n in all.
  for (std::size_t n : {145454u, 145455u}) {
    WebVitalsAnalyzer analyzer;
    // The 24-byte prefix makes the src exactly n bytes. 11 × 145454 = 1599994 stays within the
    // total budget and 11 × 145455 = 1600005 exceeds it, while both are over the script budget.
    const std::string src = "https://cdn.example.net/" + std::string(n - 24, 'a');
    const Findings findings = resource_findings(analyzer, "<script async src='" + src + "'></script>");
    Keys expected = {"web_vitals.script_size_exceeds"};
    if (n == 145455u) expected.push_back("web_vitals.total_page_size_exceeds");
    EXPECT_EQ(keys_of(findings), expected) << n;
    if (n == 145455u) {
      EXPECT_EQ(findings.back().message, "Total page resource size (1600005 bytes) exceeds recommended threshold");
    }
  }
}

// create_resource_metrics takes the type from its argument, so the link without rel still gives a
// stylesheet record of 10 × 12 = 120. The escaped quotes around /hero.png are stripped to leave 9
// bytes, giving 90, and a script without src has size 0.
TEST_F(ResourceChecksTest, ResourceRecords) {
  const auto document = html::Document::parse(
      "<script id=a async src=x></script><img id=b loading=lazy src='\\\"/hero.png\\\"'>"
      "<img id=c loading=LAZY src=x><link id=d href=critical.css><script id=e defer></script>");
  auto element = [&](const char* id) { return document.select(html::Selector::must(std::string("#") + id)).at(0); };
  EXPECT_EQ(WebVitalsAnalyzer::create_resource_metrics(element("a"), "script"),
            (ResourceMetrics{"script", {}, 10, 0, false, true}));
  EXPECT_EQ(WebVitalsAnalyzer::create_resource_metrics(element("b"), "image"),
            (ResourceMetrics{"image", {}, 90, 0, true, true}));
  // loading is compared case-sensitively, so LAZY does not make the image deferred.
  EXPECT_FALSE(WebVitalsAnalyzer::create_resource_metrics(element("c"), "image").is_deferred);
  EXPECT_EQ(WebVitalsAnalyzer::create_resource_metrics(element("d"), "stylesheet"),
            (ResourceMetrics{"stylesheet", {}, 120, 0, true, false}));
  EXPECT_EQ(WebVitalsAnalyzer::create_resource_metrics(element("e"), "script"),
            (ResourceMetrics{"script", {}, 0, 0, false, true}));
}

TEST_F(ResourceChecksTest, ExternalUrls) {
  WebVitalsAnalyzer analyzer;
  EXPECT_TRUE(analyzer.is_external_url("https://example.com/a"));  // no page URL yet
  EXPECT_FALSE(analyzer.is_external_url("/a"));
  // With a page URL set, scheme and port are ignored and the host is compared case-insensitively,
  // yet a www prefix differs. Protocol-relative, upper-case-scheme and relative URLs count as
  // internal, while an unparsable absolute one counts as external.
  analyzer.url = "https://example.com:8443/page";
  const std::pair<const char*, bool> cases[] = {
      {"http://example.com/a.js", false},
      {"https://EXAMPLE.com/a.js", false},
      {"https://example.com:9/a.js", false},
      {"https://www.example.com/a.js", true},
      {"//cdn.example.net/a.js", false},
      {"HTTPS://cdn.example.net/a.js", false},
      {"https://cdn.example.net/a.js", true},
      {"https://[bad/a.js", true},
      {"app.js", false},
  };
  for (const auto& [url, external] : cases) EXPECT_EQ(analyzer.is_external_url(url), external) << url;
  // An unparsable page URL makes the same-host URL external again, as with no page URL.
  analyzer.url = "not a url";
  EXPECT_TRUE(analyzer.is_external_url("https://example.com/a"));
}

TEST_F(ResourceChecksTest, SwitchedOffResourcePass) {
  WebVitalsAnalyzer analyzer;
  // Only the resource pass is switched off: the TTI script record is still made, and run still
  // sets url.
  analyzer.check_resources = false;
  run(analyzer, "<script src=app.js></script>");
  EXPECT_EQ(analyzer.resources.size(), 1u);  // the TTI record only
  EXPECT_EQ(analyzer.url, "https://example.com/page.html");
}

TEST_F(ResourceChecksTest, OneScriptGivesOneRecommendation) {
  WebVitalsAnalyzer analyzer;
  run(analyzer, "<script src=app.js></script>");
  // The score stays 100 despite the findings, and the two issues of the single script record are
  // joined with ', ' into one recommendation.
  const WebVitalsAnalysisResult result = WebVitalsAnalysisResult::from_analyzer(analyzer);
  EXPECT_EQ(result.score, 100.0);
  EXPECT_EQ(result.recommendations,
            (std::vector<std::string>{"Optimize script resource: Script missing async or defer attribute: app.js, "
                                      "Script may not be minified: app.js"}));
  EXPECT_EQ(result.metrics.size(), 5u);
  EXPECT_EQ(result.resources, analyzer.resources);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
