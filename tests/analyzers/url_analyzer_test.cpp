/*
 * Tests URLAnalyzer on single links, on whole pages and through direct calls to
 * analyze_url_structure, comparing the findings through echoed. SetUp installs an echo table that
 * lists, for each finding key, the arguments written after it as name=value in that order, so
 * 'url.too_many_segments count=5 max=4' shows both the key and its values. TearDown resets I18n
 * after every test. run passes PAGE as the base, which analyzer.base keeps and whose host decides
 * which links count as the page's own.
 */
#include "seo_analyzer/analyzers/url_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::echoed;
using testing::repeat;
using testing::run;

// Links on shop.example.com are the page's own, which turns on the upper-case and trailing-slash
// checks; other.example is foreign and gets only the checks that apply to any host.
constexpr const char* PAGE = "https://shop.example.com/catalogue/";

class UrlAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_echo_table({{"url.insecure_http", {}},
                             {"url.too_many_segments", {"count", "max"}},
                             {"url.segment_too_long", {"segment"}},
                             {"url.unsafe_character", {"char"}},
                             {"url.contains_uppercase", {"url"}},
                             {"url.trailing_slash", {"url"}},
                             {"url.contains_index", {}},
                             {"url.too_many_params", {"count"}},
                             {"url.tracking_param", {"name"}},
                             {"url.param_value_too_long", {}},
                             {"url.fragment_too_long", {"length"}},
                             {"url.fragment_unsafe_char", {"char"}},
                             {"url.total_length_exceeded", {"length"}},
                             {"url.path_length_exceeded", {"length"}},
                             {"url.query_length_exceeded", {"length"}},
                             {"url.pagination_missing_first", {}},
                             {"url.category_too_deep", {}}});
  }
  void TearDown() override { I18n::reset_for_testing(); }

  // A fresh analyzer per call, so parameter records and patterns from one href never reach
  // another.
  std::vector<std::string> findings_of_link(const std::string& href) {
    URLAnalyzer analyzer;
    return echoed(run(analyzer, "<a href=\"" + href + "\">x</a>", PAGE));
  }
};

TEST_F(UrlAnalyzerTest, FindingsOfOneLink) {
  // The page's own origin; the upper-case and trailing-slash cases below build on it.
  const std::string own = "https://shop.example.com";
  // The limit for one segment: 100 bytes pass, and 101 are reported with the segment echoed.
  const std::string segment100(100, 's');
  // Relative, root-relative and fragment-only hrefs produce nothing. More than four non-empty
  // segments is too many, and the empty pieces left by doubled or trailing slashes are not
  // counted. Space, < and > come back percent-encoded from the URL parser and so are safe, while
  // ', | and ^ are each reported once per link, in order of first appearance. Upper case is
  // reported once per link and only on the exact own host; the extension and the hex digits of
  // escapes are not examined.
  struct Case {
    const char* name;
    std::string href;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"relative path", "about.html", {}},
      {"root-relative path", "/contact", {}},
      {"fragment only", "#top", {}},
      {"plain http and nothing else", "http://other.example/about.html", {"url.insecure_http"}},
      {"five segments", "https://other.example/a/b/c/d/e", {"url.too_many_segments count=5 max=4"}},
      {"four segments and a trailing slash", "https://other.example/a/b/c/d/", {}},
      {"empty pieces do not count", "https://other.example/a//b//c///d", {}},
      {"segment of 101 bytes",
       "https://other.example/" + segment100 + "s",
       {"url.segment_too_long segment=" + segment100 + "s"}},
      {"segment of 100 bytes", "https://other.example/" + segment100, {}},
      {"unsafe characters after the parser's encoding",
       "https://other.example/a'b|c^d",
       {"url.unsafe_character char='", "url.unsafe_character char=|", "url.unsafe_character char=^"}},
      {"encoded characters are safe", "https://other.example/a b<c>", {}},
      {"each unsafe character once per link",
       "https://other.example/a''b|/c|'",
       {"url.unsafe_character char='", "url.unsafe_character char=|"}},
      {"upper case in a directory, reported once",
       own + "/Docs/MORE/file.html",
       {"url.contains_uppercase url=" + own + "/Docs/MORE/file.html"}},
      {"upper case in a file name", own + "/docs/File.pdf", {"url.contains_uppercase url=" + own + "/docs/File.pdf"}},
      {"upper-case extension", own + "/docs/file.PDF", {}},
      {"upper-case escape digits are not letters", own + "/caf%C3%A9", {}},
      {"upper case on a foreign host", "https://other.example/Docs", {}},
      {"a leading label makes the host foreign", "https://www.shop.example.com/Docs/", {}},
      {"trailing slash", own + "/blog/", {"url.trailing_slash url=" + own + "/blog/"}},
      {"trailing slash after a dotted segment", own + "/blog/release-1.2/", {}},
      {"the root path", own + "/", {}},
      {"index file on any host", "https://other.example/index.html", {"url.contains_index"}},
      {"Index in capitals", "https://other.example/Index.html", {}},
      {"six distinct parameters", "https://other.example/?a=1&b=2&c=3&d=4&e=5&f=6", {"url.too_many_params count=6"}},
      {"one name six times", "https://other.example/?a=1&a=2&a=3&a=4&a=5&a=6", {}},
      {"tracking parameters in the order they appear",
       "https://other.example/?gclid=1&x=2&utm_source=news",
       {"url.tracking_param name=gclid", "url.tracking_param name=utm_source"}},
      {"tracking names are case-sensitive", "https://other.example/?UTM_SOURCE=news", {}},
      {"a long value is not reported", "https://other.example/?q=" + std::string(150, 'v'), {}},
      {"fragment of 257 bytes",
       "https://other.example/#" + std::string(257, 'f'),
       {"url.fragment_too_long length=257"}},
      {"fragment of 256 bytes", "https://other.example/#" + std::string(256, 'f'), {}},
      {"unsafe characters in the fragment, each once",
       "https://other.example/a'#a{b}{'",
       {"url.unsafe_character char='", "url.fragment_unsafe_char char={", "url.fragment_unsafe_char char=}",
        "url.fragment_unsafe_char char='"}},
      {"href of 2049 bytes",
       "https://other.example/?q=" + std::string(2049 - 25, 'q'),
       {"url.total_length_exceeded length=2049", "url.query_length_exceeded length=2027"}},
      {"path of 1025 bytes",
       "https://other.example/" + std::string(50, 'p') + std::string(974, '/'),
       {"url.path_length_exceeded length=1025"}},
      {"query length counts decoded texts", "https://other.example/?q=" + repeat("%41", 400), {}},
  };
  // The path case is 1 + 50 + 974 = 1025 bytes with a single non-empty segment, and the 400 %41
  // escapes are 1200 bytes raw but 400 decoded, which keeps that query under the limit.
  for (const auto& c : cases) EXPECT_EQ(findings_of_link(c.href), c.findings) << c.name;
}

// A click on an SVG a follows its href; one on an a in MathML goes nowhere
// (checked in Chromium): the addresses of the HTML and SVG links are
// examined, in page order, and the MathML one's is not.
TEST_F(UrlAnalyzerTest, HtmlAndSvgLinksAreExaminedAndMathMlOnesAreNot) {
  URLAnalyzer analyzer;
  const std::string page =
      "<svg><a href=\"http://other.example/svg\">s</a><a href=\"https://other.example/index.html\">i</a>"
      "</svg><math><a href=\"https://other.example/?utm_source=math\">m</a></math>"
      "<a href=\"https://other.example/a/b/c/d/e\">x</a>";
  // No utm_source finding appears, because the MathML link is not examined at all.
  EXPECT_EQ(echoed(run(analyzer, page, PAGE)), (std::vector<std::string>{"url.insecure_http", "url.contains_index",
                                                                          "url.too_many_segments count=5 max=4"}));
}

// The escapes are decoded as UTF-8 before the letter test, so an upper-case accented letter behind
// them is reported, while a literal lower-case é is not.
TEST_F(UrlAnalyzerTest, UnicodeUpperCaseBehindEscapes) {
  const std::string own = "https://shop.example.com";
  EXPECT_EQ(findings_of_link(own + "/caf%C3%89"),
            std::vector<std::string>{"url.contains_uppercase url=" + own + "/caf%C3%89"});
  EXPECT_EQ(findings_of_link(own + "/café"), std::vector<std::string>{});
}

// A path can match several patterns, as /category/page/2 matches pagination and then category. Of
// the page numbers, only 2 draws the missing-first finding; 1 and 10 do not.
TEST_F(UrlAnalyzerTest, PatternPass) {
  struct Case {
    const char* path;
    std::vector<std::string> findings;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"/blog/page/2", {"url.pagination_missing_first"}, {"pagination"}},
      {"/blog/page/1", {}, {"pagination"}},
      {"/blog/page/10", {}, {"pagination"}},
      // More than three slashes.
      {"/category/a/b/", {"url.category_too_deep"}, {"category"}},
      {"/category/a/b", {}, {"category"}},
      {"/category/a", {}, {"category"}},
      {"/category/page/2", {"url.pagination_missing_first"}, {"pagination", "category"}},
      {"/2024/05/01/post", {}, {"date"}},
      {"/tag/tea", {}, {"tag"}},
      {"/product/green", {}, {"product"}},
  };
  for (const auto& c : cases) {
    URLAnalyzer analyzer;
    const auto findings =
        run(analyzer, std::string("<a href=\"https://other.example") + c.path + "\">x</a>", PAGE);
    EXPECT_EQ(echoed(findings), c.findings) << c.path;
    std::vector<std::string> names;
    // Each pattern the path matched records that path as its only example.
    for (const auto& p : analyzer.patterns) {
      names.push_back(p.name);
      EXPECT_EQ(p.examples, std::vector<std::string>{c.path});
    }
    EXPECT_EQ(names, c.patterns) << c.path;
  }
}

// Findings for every link come first, in link order, and the pattern findings follow. The relative
// link and the unparsable one are left out of urls and out of the patterns. The duplicate
// utm_source on the first link is reported once, the href is stored entity-decoded, and only the
// last value of the parameter is kept.
TEST_F(UrlAnalyzerTest, LinksFirstThenPatternsAndRecords) {
  const char* html =
      "<a href=\"https://other.example/blog/page/2?utm_source=x&amp;utm_source=y\">a</a>"
      "<a href=\"relative/page/3\">skipped</a>"
      "<a href=\"http://other.example/index.html?utm_source=z\">b</a>"
      "<a href=\"https://[bad\">not a URL</a>";
  URLAnalyzer analyzer;
  const std::vector<std::string> expected = {"url.tracking_param name=utm_source", "url.insecure_http",
                                             "url.contains_index", "url.tracking_param name=utm_source",
                                             "url.pagination_missing_first"};
  EXPECT_EQ(echoed(run(analyzer, html, PAGE)), expected);
  EXPECT_EQ(analyzer.base, PAGE);
  ASSERT_EQ(analyzer.urls.size(), 2u);
  EXPECT_EQ(analyzer.urls[0].href, "https://other.example/blog/page/2?utm_source=x&utm_source=y");
  EXPECT_EQ(analyzer.urls[0].parameters, (std::vector<std::pair<std::string, std::string>>{{"utm_source", "y"}}));
  EXPECT_EQ(analyzer.urls[1].scheme, "http");
  EXPECT_EQ(analyzer.urls[1].extension, "html");
  // One parameter record is shared across links: it gathers y from the first link and z from the
  // third, and x is absent because the first link's parameters kept only y.
  ASSERT_EQ(analyzer.query_params.count("utm_source"), 1u);
  const QueryParameter& tracking = analyzer.query_params.at("utm_source");
  EXPECT_TRUE(tracking.is_tracking);
  EXPECT_EQ(tracking.values, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(analyzer.found_patterns.count("pagination"), 1u);
}

// The first five distinct values are kept; the repeated 1 and the sixth distinct value, 6, are
// dropped. A 101-byte value adds one param_value_too_long warning to the record, and a relative
// URL makes analyze_url_structure fail.
TEST_F(UrlAnalyzerTest, ParameterRecordsKeepFiveValuesAndNoteLongOnes) {
  URLAnalyzer analyzer;
  for (const char* v : {"1", "2", "1", "3", "4", "5", "6"})
    ASSERT_TRUE(analyzer.analyze_url_structure(std::string("https://e.com/?p=") + v).ok());
  ASSERT_TRUE(analyzer.analyze_url_structure("https://e.com/?p=" + std::string(101, 'x')).ok());
  const QueryParameter& p = analyzer.query_params.at("p");
  EXPECT_EQ(p.values, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_FALSE(p.is_tracking);
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0].key, "url.param_value_too_long");
  EXPECT_FALSE(analyzer.analyze_url_structure("/relative").ok());
}

TEST_F(UrlAnalyzerTest, SameHostWithoutHostsAndWithoutBase) {
  URLAnalyzer analyzer;
  // No base yet: no link counts as the page's own.
  auto info = analyzer.analyze_url_structure("https://shop.example.com/Blog/");
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->warnings.empty());
  // Two hostless mailto URLs count as the same host, so once this base is set the upper case is
  // reported.
  analyzer.base = "mailto:shop@example.com";
  info = analyzer.analyze_url_structure("mailto:Team@example.com");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(echoed(info->warnings), std::vector<std::string>{"url.contains_uppercase url=mailto:Team@example.com"});
}

}  // namespace
}  // namespace quenlow::seo_analyzer
