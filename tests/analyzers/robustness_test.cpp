// Every rule-based analyzer on hostile pages: each returns findings, never
// an error, and its work stays linear in the size of the page (no crash, no
// hang). Add an analyzer to analyzer_factories() as the page driver builds
// it, and a page to hostile_pages() when it breaks one.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/analyzers/content_analyzer.h"
#include "seo_analyzer/analyzers/css_analyzer.h"
#include "seo_analyzer/analyzers/internationalization_analyzer.h"
#include "seo_analyzer/analyzers/javascript_analyzer.h"
#include "seo_analyzer/analyzers/metadata_analyzer.h"
#include "seo_analyzer/analyzers/performance_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/structured_data_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"

namespace quenlow::seo_analyzer {
namespace {

// The name only labels failure messages. The builder makes a new analyzer on each call, so no
// analyzer state is shared between pages or between tests.
struct AnalyzerFactory {
  const char* name;
  std::function<std::unique_ptr<Analyzer>()> make;
};

// Built once, on first use, as a function-local static. Every entry runs on every hostile page, in
// this order, and the first analyzer that fails stops the page's test.
const std::vector<AnalyzerFactory>& analyzer_factories() {
  static const std::vector<AnalyzerFactory> factories = {
      {"content",
       [] {
         // The keyword model is replaced by a fixed answer.
         auto content = std::make_unique<ContentAnalyzer>(nullptr, nullptr, nullptr, nullptr);
         // Gives the same single keyword, "word" with 0.9, whatever the text, so the content
         // analysis runs on a fixed answer.
         content->keywords_for_testing = [](const std::string&) {
           return Result<std::vector<KeywordAnalysis>>(std::vector<KeywordAnalysis>{{"word", 0.9}});
         };
         return content;
       }},
      // The external-link analyzer makes requests: its hostile pages are in robustness_ii_test.cpp.
      {"url", [] { return std::make_unique<URLAnalyzer>(); }},
      {"internationalization", [] { return std::make_unique<InternationalizationAnalyzer>(); }},
      {"javascript", [] { return std::make_unique<JavaScriptAnalyzer>(); }},
      {"metadata", [] { return std::make_unique<MetadataAnalyzer>(); }},
      {"performance", [] { return std::make_unique<PerformanceAnalyzer>(); }},
      {"security", [] { return std::make_unique<SecurityAnalyzer>(); }},
      {"structured data",
       [] { return std::make_unique<StructuredDataAnalyzer>(StructuredDataAnalyzer::create()); }},
      {"web vitals", [] { return std::make_unique<WebVitalsAnalyzer>(); }},
      {"css", [] { return std::make_unique<CSSAnalyzer>(); }},
  };
  return factories;
}

using testing::repeat;

// Wraps inner in depth copies of open and close; for example, nested("<b>", "</b>", 2, "x") gives
// "<b><b>x</b></b>".
std::string nested(const std::string& open, const std::string& close, size_t depth, const std::string& inner) {
  return repeat(open, depth) + inner + repeat(close, depth);
}

// Decimal megabyte, so repeat("word ", MEGABYTE / 5) is exactly 1 000 000 bytes.
constexpr size_t MEGABYTE = 1000 * 1000;

struct HostilePage {
  const char* name;
  std::string html;
};

// Each entry becomes one parameterised test, named after the page. The pages cover nesting depth,
// megabyte texts and attributes, odd encodings and markup the parser must repair.
const std::vector<HostilePage>& hostile_pages() {
  static const std::vector<HostilePage> pages = {
      {"empty", ""},
      {"no body", "<html><head><title>t</title></head><frameset><frame src=a></frameset></html>"},
      {"200 000 nested divs", nested("<div>", "</div>", 200000, "deep text.")},
      {"200 000 nested sections with text", nested("<section>word ", "</section>", 200000, "deep.")},
      {"200 000 nested spans", "<p>" + nested("<span>", "</span>", 200000, "x") + "</p>"},
      {"1 MB of text without a sentence end", "<p>" + repeat("word ", MEGABYTE / 5) + "</p>"},
      {"a single 1 MB word", "<p>" + std::string(MEGABYTE, 'a') + "</p>"},
      {"a single 1 MB word of letters and digits", "<p>" + repeat("abc1", MEGABYTE / 4) + "</p>"},
      {"1 MB of sentence ends", "<p>" + std::string(MEGABYTE, '.') + "</p>"},
      {"1 MB of digits", "<p>" + repeat("1234567890", MEGABYTE / 10) + "</p>"},
      {"1 MB of dotted numbers", "<p>" + repeat("1.000.", MEGABYTE / 6) + "</p>"},
      {"100 000 short sentences", "<p>" + repeat("Go now. ", 100000) + "</p>"},
      {"100 000 paragraphs",
       repeat("<p>The same paragraph, long enough to be compared with the others on the page.</p>", 100000)},
      {"a megabyte inline script",
       "<script>" + repeat("console.log(eval(escape(document.write(x)))); ", MEGABYTE / 48) + "</script>"},
      {"a megabyte of eval without a parenthesis", "<script>eval" + std::string(MEGABYTE, ' ') + "</script>"},
      {"100 000 inline handlers",
       repeat("<b onclick=\"a()\" onload=\"b()\" onmouseover=\"c()\" onchange=\"d()\">x</b>", 100000)},
      {"20 000 scripts with preload links",
       repeat("<link rel=preload href=\"/jquery.js\"><div><script src=\"/jquery.js\"></script></div>", 20000)},
      {"20 000 head scripts and stylesheets",
       "<head>" + repeat("<script src=\"/s.js\"></script><link rel=stylesheet href=\"/bootstrap.css\">", 20000) +
           "</head>"},
      {"20 000 font preloads beside one style",
       "<head><style>x{}</style>" + repeat("<link rel=preload as=font href=\"/f.ttf\">", 20000) + "</head>"},
      {"20 000 images",
       repeat("<div class=hero><img src=\"https://cdn.example/a.png?v=1\" srcset=x></div><img src=\"\">", 20000)},
      {"hreflang values of every shape",
       "<head>" + repeat("<link rel=alternate hreflang=\"\" href=\"\">", 10) +
           "<link rel=alternate hreflang=\"\xE2\x80\xAE\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\" href=\"\\\\\\\"\">"
           "<link rel=alternate hreflang=\"" +
           std::string(100000, 'x') +
           "\" href=\"http://[::1\">"
           "<link rel=alternate hreflang=\"x-default\" href=\"javascript:alert(1)\">" +
           repeat("<link rel=alternate hreflang=\"h\" href=\"https://e.com/\">", 10000) + "</head>"},
      {"invalid lang tags and RTL marks",
       "<html lang=\"\xE2\x80\x8F\xD8\xA7\xD9\x84-\xE2\x80\x8E\" dir=\"\xE2\x80\x8Frtl\"><body dir=rtl>"
       "\xE2\x80\x8F\xE2\x80\x8E\xE2\x80\xAB text \xE2\x80\xAC</body></html>"},
      {"dates in every format",
       "<p>" +
           repeat("2024-01-15 15/01/2024 1.15.24 \xD9\xA1\xD9\xA5/\xD9\xA0\xD9\xA1/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4 "
                  "2024/1/1 9999-99-9999 ",
                  20000) +
           "</p>" + repeat("<time datetime=\"10:00\">t</time>", 10000)},
      {"repeated and contradictory charsets",
       "<head>" +
           repeat("<meta charset=\"latin1\"><meta http-equiv=\"Content-Type\" content=\"charset=charset=\">", 10000) +
           "<meta charset=\"\xFF\xFE\"></head>"},
      {"invalid UTF-8 everywhere",
       "<p>\xFF\xC3 caf\xC3\xA9\xED\xA0\x80. Ok \xF0\x9F\x98\x80!</p><script>\xC0\xAF</script>"},
      {"no head and no body tags", "<p style=color:red>x"},
      {"only a doctype", "<!DOCTYPE html>"},
      {"20 000 nested items of every kind",
       "<svg>" + repeat("<g itemscope itemtype='https://schema.org/Product' itemprop=p typeof='schema.org/Person' "
                        "property=q class=hero style='color:red' data-src=x id=dynamic width=1 height=1>y",
                        20000)},
      {"megabyte attributes",
       [] {
         // The same megabyte fills eight attributes, and a megabyte of digits fills the width, so
         // this page is about 9 MB.
         const std::string big(MEGABYTE, 'a');
         return "<html><head><meta name=description content='" + big + "'><meta name=canonical content='http://" +
                big + "'><meta property='og:" + big + "' content=x><link rel=stylesheet href='" + big +
                "'><link rel=preload as=font href='" + big + "'></head><body><img src='" + big + "' style='color:" +
                big + "' width='" + std::string(MEGABYTE, '9') + "' height=2><script src='" + big +
                "'></script></body></html>";
       }()},
      {"invalid and deeply nested JSON-LD",
       "<script type='application/ld+json'>{\"@type\":</script><script type='application/ld+json'>" +
           std::string(100000, '[') + "</script><script type='application/ld+json'>" + repeat("{\"a\":", 100000) +
           "</script>"},
      {"NUL characters and replaced bytes in attributes and text",
       [] {
         using namespace std::string_literals;
         // The s suffix makes a std::string whose length comes from the literal. The embedded \0
         // bytes therefore stay in the page, instead of ending the text at the first one.
         return "<meta name=\"robots\0\" content=\"no\0index\"><img src=\"\xEF\xBF\xBD\0.png\" alt=\"\xEF\xBF\xBD\">"
                "<style>a\0{color:#fff}\n\xEF\xBF\xBD{}</style><p itemscope itemtype=\"schema.org/\0\">"s;
       }()},
      {"a 2 MB style element of rgb( and blanks", "<style>a{color:rgb(" + std::string(2 * MEGABYTE, ' ') + "}</style>"},
      {"a 2 MB style attribute of rgb( and blanks", "<p style='color:rgb(" + std::string(2 * MEGABYTE, ' ') + "'>"},
      {"style elements of hostile CSS",
       "<style>" + repeat("rgba(1 ,2 ,3 ,", 100000) + std::string(MEGABYTE, '1') + repeat(".1", 100000) +
           repeat("-webkit-", 100000) + "</style><style>" + repeat("a{\n", 100000) + "</style>"},
      {"a script of many megabytes", "<script>" + repeat("for(;;){while(1)document.write(x)}", 200000) + "</script>"},
      // Nesting that the parser's scope checks would walk at every tag.
      {"50 000 nested rb and div pairs", repeat("<rb><div>", 50000) + "x"},
      {"50 000 unclosed custom elements with end tags",
       repeat("<x-item class=c>", 50000) + "x" + repeat("</x-other>", 50000)},
      {"300 000 nested select and optgroup pairs", repeat("<select><optgroup>", 300000)},
      {"100 000 sections with headings in a table row",
       "<table><tr>" + repeat("<section><h1>Heading words", 100000) + "</table>"},
      {"100 000 resource and hint elements",
       repeat("<link rel=preconnect href=a><link rel=preload href=b as=font><img src=c width=1 height=1>"
              "<script src=d></script><link rel=stylesheet href=e>",
              20000)},
  };
  return pages;
}

// The test parameter is an index into hostile_pages().
class Robustness : public testing::AnalyzerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(Robustness, EveryAnalyzerReturnsFindings) {
  // The page is parsed once, and every analyzer gets the same document and the same fixed page
  // URL.
  const HostilePage& page = hostile_pages()[GetParam()];
  const html::Document document = html::Document::parse(page.html);
  // value() is taken on a constant URL that parses.
  const url::Url url = url::Url::parse("https://example.com/hostile").value();
  for (const AnalyzerFactory& factory : analyzer_factories()) {
    auto findings = factory.make()->analyze(document, url);
    // The assertion stops at the first analyzer that returns an error, and names both the analyzer
    // and the page.
    ASSERT_TRUE(findings.ok()) << factory.name << " on " << page.name << ": " << findings.error().text();
    // Every finding must carry message text; an empty message fails the page.
    for (const WarningOutput& finding : findings.value())
      ASSERT_FALSE(finding.message.empty()) << factory.name << " on " << page.name;
  }
}

// Range is half-open, so there is one instance per page, index 0 to size - 1.
INSTANTIATE_TEST_SUITE_P(HostilePages, Robustness, ::testing::Range<size_t>(0, hostile_pages().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_'; "1 MB of digits" becomes
                           // "1_MB_of_digits". Two page names that differ only in punctuation
                           // would give the same test name.
                           std::string name;
                           for (char c : std::string(hostile_pages()[info.param].name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

class RobustnessLimits : public testing::AnalyzerTest {};

// Nested content elements do not repeat their text: 500 sections around
// 100 kB of text give those 100 kB once. A page of more text than the
// content text holds is cut.
TEST_F(RobustnessLimits, DeepNestingCannotGrowTheContentTextWithoutBound) {
  // 20 000 copies of "word " give 100 000 bytes.
  const std::string text = repeat("word ", 20000);
  // The text sits inside 500 sections, so an extractor that took text from every content element
  // would hold it 500 times.
  const std::string html = nested("<section>", "</section>", 500, "<p>" + text + "</p>");
  const ContentText content = ContentAnalyzer::extract_content(html::Document::parse(html));
  // Exact equality shows the text is taken once, not once per enclosing section.
  EXPECT_EQ(content.text.size(), text.size() - 1);  // without the last space
  // A single paragraph, even though 500 elements enclose it.
  EXPECT_EQ(content.paragraphs.size(), 1u);

  // MAX_CONTENT_TEXT_BYTES / 4 copies of the 5-byte "word " make 1.25 times the limit, so the text
  // has to be cut.
  const std::string large = "<p>" + repeat("word ", ContentAnalyzer::MAX_CONTENT_TEXT_BYTES / 4) + "</p>";
  const ContentText cut = ContentAnalyzer::extract_content(html::Document::parse(large));
  // The cut must stay within the limit and keep more than half of it, so the text is shortened,
  // not dropped.
  EXPECT_LE(cut.text.size(), ContentAnalyzer::MAX_CONTENT_TEXT_BYTES);
  EXPECT_GT(cut.text.size(), ContentAnalyzer::MAX_CONTENT_TEXT_BYTES / 2);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
