// Every rule-based analyzer on hostile pages: it returns findings (never an
// error), does not crash and does not hang. Add each analyzer to the table
// of factories below; add a page to the table of pages when it breaks one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/css_analyzer.h"
#include "seo_analyzer/analyzers/metadata_analyzer.h"
#include "seo_analyzer/analyzers/structured_data_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "support/analyzer_run.h"

namespace quenlow::seo_analyzer {
namespace {

struct AnalyzerFactory {
  const char* name;
  std::function<std::unique_ptr<Analyzer>()> make;  // as the page driver builds it
};

const std::vector<AnalyzerFactory>& analyzer_factories() {
  static const std::vector<AnalyzerFactory> factories = {
      {"css", [] { return std::make_unique<CSSAnalyzer>(); }},
      {"metadata", [] { return std::make_unique<MetadataAnalyzer>(); }},
      {"structured data", [] { return std::make_unique<StructuredDataAnalyzer>(StructuredDataAnalyzer::create()); }},
      {"web vitals", [] { return std::make_unique<WebVitalsAnalyzer>(); }},
  };
  return factories;
}

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct HostilePage {
  const char* name;
  std::function<std::string()> html;
};

const std::vector<HostilePage>& hostile_pages() {
  static const std::vector<HostilePage> pages = {
      {"empty document", [] { return std::string(); }},
      {"no head and no body tags", [] { return std::string("<p style=color:red>x"); }},
      {"only a doctype", [] { return std::string("<!DOCTYPE html>"); }},
      {"200 000 nested elements", [] { return repeat("<div>", 200000) + "x"; }},
      {"20 000 nested items of every kind",
       [] {
         return "<svg>" +
                repeat(
                    "<g itemscope itemtype='https://schema.org/Product' itemprop=p typeof='schema.org/Person' "
                    "property=q class=hero style='color:red' data-src=x id=dynamic width=1 height=1>y",
                    20000);
       }},
      {"megabyte attributes",
       [] {
         const std::string big(1 << 20, 'a');
         return "<html><head><meta name=description content='" + big + "'><meta name=canonical content='http://" + big +
                "'><meta property='og:" + big + "' content=x><link rel=stylesheet href='" + big +
                "'><link rel=preload as=font href='" + big + "'></head><body><img src='" + big +
                "' style='color:" + big + "' width='" + std::string(1 << 20, '9') + "' height=2><script src='" + big +
                "'></script></body></html>";
       }},
      {"invalid and deeply nested JSON-LD",
       [] {
         return "<script type='application/ld+json'>{\"@type\":</script><script type='application/ld+json'>" +
                std::string(100000, '[') + "</script><script type='application/ld+json'>" + repeat("{\"a\":", 100000) +
                "</script>";
       }},
      {"NUL characters and replaced bytes in attributes and text",
       [] {
         using namespace std::string_literals;
         return "<meta name=\"robots\0\" content=\"no\0index\">"
                "<img src=\"\xEF\xBF\xBD\0.png\" alt=\"\xEF\xBF\xBD\">"
                "<style>a\0{color:#fff}\n\xEF\xBF\xBD{}</style><p itemscope itemtype=\"schema.org/\0\">"s;
       }},
      {"a 2 MB style element of rgb( and blanks",
       [] { return "<style>a{color:rgb(" + std::string(2 << 20, ' ') + "}</style>"; }},
      {"a 2 MB style attribute of rgb( and blanks",
       [] { return "<p style='color:rgb(" + std::string(2 << 20, ' ') + "'>"; }},
      {"style elements of hostile CSS",
       [] {
         return "<style>" + repeat("rgba(1 ,2 ,3 ,", 100000) + repeat("1", 1 << 20) + repeat(".1", 100000) +
                repeat("-webkit-", 100000) + "</style><style>" + repeat("a{\n", 100000) + "</style>";
       }},
      {"a script of many megabytes",
       [] { return "<script>" + repeat("for(;;){while(1)document.write(x)}", 200000) + "</script>"; }},
      {"100 000 resource and hint elements",
       [] {
         return repeat(
             "<link rel=preconnect href=a><link rel=preload href=b as=font><img src=c width=1 height=1>"
             "<script src=d></script><link rel=stylesheet href=e>",
             20000);
       }},
  };
  return pages;
}

class AnalyzerRobustnessTest : public quenlow::testing::AnalyzerTest {};

TEST_F(AnalyzerRobustnessTest, EveryAnalyzerGivesFindingsOnHostilePages) {
  const url::Url url = url::Url::parse(quenlow::testing::PAGE_URL).value();
  for (const HostilePage& page : hostile_pages()) {
    const html::Document document = html::Document::parse(page.html());
    for (const AnalyzerFactory& factory : analyzer_factories()) {
      auto analyzer = factory.make();
      auto findings = analyzer->analyze(document, url);
      EXPECT_TRUE(findings.ok()) << factory.name << " on " << page.name << ": "
                                 << (findings.ok() ? "" : findings.error().text());
    }
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
