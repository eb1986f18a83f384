/*
 * Tests the CSS analyzer by running it over small HTML pages through the shared test helpers and
 * comparing finding keys, messages and the stored result record. The table test covers one finding
 * per snippet at its boundaries: two against three head links, ten against eleven style
 * attributes, twenty against twenty-one colours. Later tests check the order of findings, how they
 * are split across the record's lists, duplicate selector messages, the size limit, gathered
 * colours, units and prefixes, link address cleaning, the check switches, and that each run
 * rebuilds the record.
 */
#include "seo_analyzer/analyzers/css_analyzer.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using Keys = std::vector<std::string>;
using testing::keys_of;
using testing::messages_of;
using testing::run;
using testing::repeat;

class CssAnalyzerTest : public testing::AnalyzerTest {};

// n elements with a style attribute that raises nothing else.
std::string styled_divs(int n) { return repeat("<div style=\"margin:0\"></div>", n); }

// A style element with n distinct six-digit colours.
std::string colours(int n) {
  // The media attribute keeps these style elements from raising css.no_responsive_design, so the
  // colour cases expect only colour findings.
  std::string css = "<style media=all>";
  for (int i = 0; i < n; ++i) {
    char hex[8];
    // "%06x" pads to six hex digits, so i = 10 gives "#00000a"; hex holds '#', six digits and the
    // terminator, and each i gives a distinct colour.
    std::snprintf(hex, sizeof hex, "#%06x", i);
    css += std::string("a{color:") + hex + "}";
  }
  return css + "</style>";
}

TEST_F(CssAnalyzerTest, FindingsPerSnippet) {
  struct Case {
    const char* name;
    std::string html;
    Keys keys;
  };
  const std::string link = "<link rel=stylesheet href=a.css>";
  // Expected keys list repeats where a finding is raised once per stylesheet, as with one missing
  // preload hint per link.
  const Case cases[] = {
      {"empty page", "<p>x</p>", {"css.no_responsive_design"}},
      {"two head links raise no render-blocking",
       "<head>" + link + link + "</head>",
       {"css.missing_preload_hint", "css.missing_preload_hint", "css.no_responsive_design"}},
      {"three head links",
       "<head>" + repeat(link, 3) + "</head>",
       {"css.missing_preload_hint", "css.missing_preload_hint", "css.missing_preload_hint", "css.no_responsive_design",
        "css.render_blocking"}},
      {"links in the body are not counted as render-blocking",
       "<body>" + repeat(link, 3) + "</body>",
       {"css.missing_preload_hint", "css.missing_preload_hint", "css.missing_preload_hint",
        "css.no_responsive_design"}},
      {"a media attribute needs no preload hint", "<link rel=stylesheet href=p.css media=print>", {}},
      {"two print stylesheets",
       "<link rel=stylesheet href=p.css media=print><link rel=stylesheet href=q.css media=print>",
       {"css.multiple_print_stylesheets"}},
      {"a preload link with the same href", "<link rel=preload href=a.css>" + link, {"css.no_responsive_design"}},
      {"a preload link with another href",
       "<link rel=preload href=b.css>" + link,
       {"css.missing_preload_hint", "css.no_responsive_design"}},
      {"a link without href is looked up as empty",
       "<link rel=preload href=''><link rel=stylesheet>",
       {"css.no_responsive_design"}},
      {"media on a style element counts as responsive", "<style media='(max-width: 600px)'>a{}</style>", {}},
      {"ten style attributes", styled_divs(10), {"css.no_responsive_design"}},
      {"eleven style attributes", styled_divs(11), {"css.excessive_style_attrs", "css.no_responsive_design"}},
      {"twenty colours", colours(20), {}},
      {"twenty-one colours", colours(21), {"css.color_variations"}},
      {"colours are counted per style element (the selector repeats)",
       colours(15) + colours(15),
       {"css.duplicate_selector"}},
      {"background colour alone", "<p style='background-color: red'>", {"css.no_responsive_design"}},
      {"text colour without background",
       "<p style='color: red'>",
       {"css.no_responsive_design", "css.text_color_no_background"}},
      {"font-size without a blank", "<p style='font-size:10px'>", {"css.no_responsive_design"}},
      {"small font sizes",
       "<p style='font-size: 10px'><p style='font-size: 9px'>",
       {"css.no_responsive_design", "css.small_font_size", "css.small_font_size"}},
      {"important in three style elements",
       repeat("<style media=all>a{b:c!important}</style>", 3),
       {"css.important_usage", "css.important_usage", "css.important_usage", "css.duplicate_selector",
        "css.duplicate_selector"}},
      {"vendor prefixes", "<style media=all>a{-webkit-x:1;-moz-y:2;-webkit-z:3}</style>", {"css.vendor_prefixes"}},
  };
  for (const Case& c : cases) {
    // A fresh analyzer per case keeps findings and the record from carrying over between cases.
    CSSAnalyzer analyzer;
    EXPECT_EQ(keys_of(run(analyzer, c.html)), c.keys) << c.name;
    // The record must be set even when a case expects no findings.
    ASSERT_TRUE(analyzer.result) << c.name;
  }
}

TEST_F(CssAnalyzerTest, EmptyPageHasAnEmptyRecord) {
  CSSAnalyzer analyzer;
  run(analyzer, "<html><head></head><body></body></html>");
  ASSERT_TRUE(analyzer.result);
  EXPECT_EQ(*analyzer.result, CssAnalysisResult{});
}

TEST_F(CssAnalyzerTest, FindingsComeInTheOrderOfTheChecks) {
  // Three head links, a style element with !important, a repeated body selector, and twelve style
  // attributes (ten divs plus two paragraphs), one over the limit of ten.
  const std::string html =
      "<head><link rel=stylesheet href=a.css><link rel=stylesheet href=b.css><link rel=stylesheet href=c.css>"
      "<style>body{color:red!important}</style><style>p{}\nbody{}</style></head>"
      "<body>" +
      styled_divs(10) + "<p style='color: red'>x</p><p style='font-size: 9px'>y</p></body>";
  CSSAnalyzer analyzer;
  const auto findings = run(analyzer, html);
  EXPECT_EQ(keys_of(findings), (Keys{"css.missing_preload_hint", "css.missing_preload_hint", "css.missing_preload_hint",
                                  "css.important_usage", "css.excessive_style_attrs", "css.no_responsive_design",
                                  "css.text_color_no_background", "css.small_font_size", "css.render_blocking",
                                  "css.duplicate_selector"}));
  EXPECT_EQ(findings[0].message, "Consider adding preload hint for render-blocking stylesheet");
  EXPECT_EQ(findings[4].message, "Excessive use of style attributes: 12 found (max recommended: 10)");
  EXPECT_EQ(findings[8].message, "Found 3 render-blocking stylesheets. Consider deferring non-critical CSS");
  // The second body selector sits in the second style element, and the message names the first.
  EXPECT_EQ(findings[9].message, "Duplicate CSS selector 'body' found. First occurrence: style tag 1");

  const CssAnalysisResult& r = *analyzer.result;
  // Three links, two style elements, and one more inline entry at index 5 that stands for the
  // style attributes.
  ASSERT_EQ(r.stylesheets.size(), 6u);
  EXPECT_EQ(r.stylesheets[0].url, "a.css");
  EXPECT_FALSE(r.stylesheets[0].is_inline);
  EXPECT_FALSE(r.stylesheets[0].size);
  EXPECT_EQ(keys_of(r.stylesheets[3].issues), (Keys{"css.important_usage"}));
  // "body{color:red!important}" is 25 bytes: 5 for "body{", 6 for "color:", 3 for "red", 10 for
  // "!important" and 1 for "}".
  EXPECT_EQ(r.stylesheets[3].size, 25u);
  EXPECT_TRUE(r.stylesheets[3].is_inline);
  // The repeated selector in this element goes to potential_duplicates, not to the element's own
  // issues.
  EXPECT_TRUE(r.stylesheets[4].issues.empty());
  // The style-attribute entry has every optional field empty and the inline flag set, and it
  // carries only the excessive style attribute finding.
  EXPECT_EQ(r.stylesheets[5], (StylesheetInfo{std::nullopt, std::nullopt, true, std::nullopt, {findings[4]}}));
  EXPECT_EQ(r.inline_styles_count, 12u);
  EXPECT_EQ(keys_of(r.important_declarations), (Keys{"css.important_usage"}));
  EXPECT_EQ(keys_of(r.accessibility_issues), (Keys{"css.text_color_no_background", "css.small_font_size"}));
  EXPECT_EQ(keys_of(r.performance_issues), (Keys{"css.render_blocking"}));
  EXPECT_EQ(keys_of(r.potential_duplicates), (Keys{"css.duplicate_selector"}));
}

TEST_F(CssAnalyzerTest, RepeatedSelectorsNameTheirFirstOccurrence) {
  CSSAnalyzer analyzer;
  const auto findings = run(analyzer,
                            "<style>body { margin: 0 }\r\nh1, h2 {\n  x: y }\n{ }</style>"
                            "<style>p{}\n  body  {}\nh1, h2{}\nbody{}</style>");
  // "  body  " in the second element matches "body" from the first once blanks are trimmed, and
  // each later repeat still names the first tag rather than the previous repeat.
  EXPECT_EQ(messages_of(analyzer.result->potential_duplicates),
            (Keys{"Duplicate CSS selector 'body' found. First occurrence: style tag 1",
                  "Duplicate CSS selector 'h1, h2' found. First occurrence: style tag 2",
                  "Duplicate CSS selector 'body' found. First occurrence: style tag 1"}));
  // Duplicate findings are the last findings of the run, in the same order as in the record.
  EXPECT_EQ(analyzer.result->potential_duplicates, std::vector<WarningOutput>(findings.end() - 3, findings.end()));
}

TEST_F(CssAnalyzerTest, InlineStylesheetSizeLimitIsInclusive) {
  // 500000 bytes raises nothing and 500001 raises the size finding, so the limit itself is
  // allowed; the size is recorded in both cases.
  for (std::size_t size : {500000u, 500001u}) {
    CSSAnalyzer analyzer;
    const auto findings = run(analyzer, "<style media=all>" + std::string(size, ' ') + "</style>");
    if (size == 500000u) {
      EXPECT_TRUE(findings.empty());
    } else {
      EXPECT_EQ(messages_of(findings), (Keys{"Inline stylesheet exceeds recommended size: 500001 bytes"}));
    }
    EXPECT_EQ(analyzer.result->stylesheets.at(0).size, size);
  }
}

TEST_F(CssAnalyzerTest, ColoursUnitsAndPrefixesAreGathered) {
  CSSAnalyzer analyzer;
  const auto findings = run(analyzer,
                            "<style media=all>a{color:#FFF;b:#fff;c:#abcd;d:rgb( 1, 2,3 );e:rgba(1,2,3,0.5);"
                            "width: 50%; height: 50%a; margin: 10px 1.5rem;-moz-x:1;-webkit-y:2;-moz-z:3}</style>"
                            "<style media=print>p{margin:1rem 2rem 3rem 4rem 5rem 6rem}</style>");
  const CssAnalysisResult& r = *analyzer.result;
  // Case is kept as written, so "#FFF" and "#fff" are both gathered; "#abcd" is gathered as its
  // first three digits, and blanks inside rgb() stay.
  EXPECT_EQ(r.unique_colors, (TextSet{"#FFF", "#fff", "#abc", "rgb( 1, 2,3 )", "rgba(1,2,3,0.5)"}));
  // Units come from both style elements, and the set drops repeats such as the second "50%".
  EXPECT_EQ(r.used_units, (TextSet{"50%", "10px", "1.5rem", "1rem", "2rem", "3rem", "4rem", "5rem", "6rem"}));
  // Each prefix is gathered once; the message lists them in set order, "-moz-, -webkit-".
  EXPECT_EQ(r.vendor_prefixes, (TextSet{"-moz-", "-webkit-"}));
  EXPECT_EQ(r.media_queries, (TextSet{"all", "print"}));
  // Here the px/rem mix comes from the first element and the rem-heavy case from the second (six
  // rem values), so they arrive as two findings; one 1.5rem alone raises no heavy-use finding.
  EXPECT_EQ(messages_of(findings), (Keys{"Using vendor prefixes: -moz-, -webkit-. Consider using autoprefixer",
                                      "Unit consistency issues: mixing px and rem units",
                                      "Unit consistency issues: heavy use of em units may cause compounding issues"}));

  CSSAnalyzer both;
  // When one element has both unit problems, its reasons are joined by ", " into a single message.
  EXPECT_EQ(messages_of(run(both, "<style media=all>a{margin:1px 1rem 2rem 3rem 4rem 5rem 6rem}</style>")),
            (Keys{"Unit consistency issues: mixing px and rem units, "
                  "heavy use of em units may cause compounding issues"}));
}

// Runs of millions of blanks or digits are matched whole, not given up on.
TEST_F(CssAnalyzerTest, LongRunsAreMatchedWhole) {
  // 3 << 20 is 3145728 characters per run.
  const std::string blanks(3 << 20, ' ');
  const std::string digits(3 << 20, '7');
  CSSAnalyzer analyzer;
  // 100 << 20 bytes lies well above the stylesheet built below, which holds five runs of about 3
  // MiB each.
  analyzer.max_inline_stylesheet_size = 100 << 20;
  // The final "b:rgb(" run has no closing parenthesis, so it must not yield a colour.
  run(analyzer, "<style media=all>a{color:rgb(" + blanks + "1," + blanks + "2,3" + blanks + ");width:" + digits +
                    "px;b:rgb(" + blanks + "}</style>");
  EXPECT_EQ(analyzer.result->unique_colors, (TextSet{"rgb(" + blanks + "1," + blanks + "2,3" + blanks + ")"}));
  EXPECT_EQ(analyzer.result->used_units, (TextSet{digits + "px"}));
}

TEST_F(CssAnalyzerTest, LinkAddressesAreCleanedAndResolvedAgainstTheBase) {
  CSSAnalyzer analyzer;
  run(analyzer,
      "<link rel=stylesheet href='\"st\\yle.css\"'><link rel=stylesheet href=\"it's.css\">"
      "<link rel=preload href=\"it's.css\">");
  ASSERT_EQ(analyzer.result->stylesheets.size(), 2u);
  // Surrounding quotes and the backslash are removed, turning '"st\yle.css"' into "style.css".
  EXPECT_EQ(analyzer.result->stylesheets[0].url, "style.css");
  // The preload link names "it's.css", so only the first stylesheet lacks a hint.
  EXPECT_EQ(keys_of(analyzer.result->stylesheets[0].issues), (Keys{"css.missing_preload_hint"}));
  EXPECT_EQ(analyzer.result->stylesheets[1].url, "it's.css");
  EXPECT_TRUE(analyzer.result->stylesheets[1].issues.empty());

  CSSAnalyzer based;
  based.base_url = "https://cdn.example.com/css/";
  // Relative hrefs are resolved against base_url; an address that cannot be parsed is kept as
  // written.
  run(based, "<link rel=stylesheet href=site.css><link rel=stylesheet href='http://[bad'>");
  EXPECT_EQ(based.result->stylesheets[0].url, "https://cdn.example.com/css/site.css");
  EXPECT_EQ(based.result->stylesheets[1].url, "http://[bad");
}

TEST_F(CssAnalyzerTest, SwitchesTurnOffTheirChecksOnly) {
  // Two print stylesheets and the colour and font-size style would raise performance and
  // accessibility findings, while the repeated "a" selector is neither.
  const std::string html =
      "<head><link rel=stylesheet href=a.css media=print><link rel=stylesheet href=b.css media=print></head>"
      "<p style='color: red; font-size: 9px'><style>a{}\na{}</style>";
  CSSAnalyzer analyzer;
  analyzer.check_accessibility = false;
  analyzer.check_performance = false;
  // With both switches off only the duplicate selector check still reports.
  EXPECT_EQ(keys_of(run(analyzer, html)), (Keys{"css.duplicate_selector"}));
  EXPECT_TRUE(analyzer.result->accessibility_issues.empty());
  EXPECT_TRUE(analyzer.result->performance_issues.empty());
}

TEST_F(CssAnalyzerTest, SecondRunStartsFromScratch) {
  CSSAnalyzer analyzer;
  run(analyzer, "<style>a{b:c!important}</style>");
  // The second page has nothing to report, so its record must equal a default one with no trace of
  // the first run's !important finding.
  run(analyzer, "<p>");
  EXPECT_EQ(*analyzer.result, CssAnalysisResult{});
}

TEST_F(CssAnalyzerTest, InlineStylesAloneCreateTheRecord) {
  CSSAnalyzer analyzer;
  const auto document = html::Document::parse("<style>a{b:c!important}</style><p style=x>");
  // Called directly without run, the method still creates the record; it returns the inline sheets
  // and the count of style attributes, here one each.
  auto [sheets, count] = analyzer.analyze_inline_styles(document);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_TRUE(analyzer.result);
  EXPECT_EQ(keys_of(analyzer.result->important_declarations), (Keys{"css.important_usage"}));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
