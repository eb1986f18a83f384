/*
 * Runs JavaScriptAnalyzer over HTML snippets with the shared run helper. It compares ordered
 * finding keys and message texts, and checks the constructor switches and the page URL the
 * analyzer keeps. Each Case carries its own page URL, which defaults to a page on example.com, so
 * same-domain and foreign-domain checks are judged against that host unless a case overrides it.
 * Many cases prepend the preload_a head so the preload-hint finding is silenced and only the
 * targeted check remains.
 */
#include "seo_analyzer/analyzers/javascript_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::keys_of;
using testing::messages_of;
using testing::run;

class JavaScriptAnalyzerTest : public testing::AnalyzerTest {};

struct Case {
  const char* name;
  std::string html;
  std::vector<std::string> keys;
  // Page URL handed to run; only the IP-address case overrides it.
  const char* page_url = "https://example.com/page.html";
};

TEST_F(JavaScriptAnalyzerTest, FindingsInStepOrder) {
  // A relative preload link for /a.js; it silences the hint only for a script whose src is the
  // same relative string, not its absolute form.
  const std::string preload_a = "<head><link rel=preload href=\"/a.js\"></head>";
  const Case cases[] = {
      {"synchronous head script",
       "<head><script src=\"/a.js\"></script></head>",
       {"js.blocking_render", "js.missing_preload_hint", "js.sync_script_in_head"}},
      {"the same script in the body", "<body><script src=\"/a.js\"></script>", {"js.missing_preload_hint"}},
      {"preload link under the grandparent", preload_a + "<body><script src=\"/a.js\"></script>", {}},
      {"preload link outside the grandparent",
       preload_a + "<body><div><p><script src=\"/a.js\"></script></p></div>",
       {"js.missing_preload_hint"}},
      {"relative preload for an absolute src",
       preload_a + "<body><script src=\"https://example.com/a.js\"></script>",
       {"js.missing_preload_hint"}},
      {"async and defer", preload_a + "<body><script async defer src=\"/a.js\"></script>", {"js.redundant_attributes"}},
      {"module with defer only",
       preload_a + "<body><script type=module defer src=\"/a.js\"></script>",
       {"js.module_without_async"}},
      {"async module", preload_a + "<body><script type=module async src=\"/a.js\"></script>", {}},
      {"javascript type",
       preload_a + "<body><script type=\"text/javascript\" src=\"/a.js\"></script>",
       {"js.unnecessary_type"}},
      {"type in capitals",
       preload_a + "<body><script type=\"text/JavaScript\" src=\"/a.js\"></script>",
       {"js.unknown_script_type"}},
      {"empty type", preload_a + "<body><script type=\"\" src=\"/a.js\"></script>", {"js.unknown_script_type"}},
      {"plain http",
       "<head><link rel=preload href=\"http://example.com/a.js\"></head><body><script async "
       "src=\"http://example.com/a.js\"></script>",
       {"js.insecure_http"}},
      {"HTTP in capitals is not looked at",
       "<head><link rel=preload href=\"HTTP://example.com/a.js\"></head><body><script async "
       "src=\"HTTP://example.com/a.js\"></script>",
       {}},
      {"CDN script without integrity or crossorigin",
       "<body><script async src=\"https://cdn.jsdelivr.net/npm/x.js\"></script>",
       {"js.missing_preload_hint", "js.missing_integrity", "js.missing_crossorigin", "js.third_party_script_loaded"}},
      {"CDN script with empty integrity and crossorigin",
       "<body><script defer integrity=\"\" crossorigin src=\"https://code.jquery.com/jquery.js\"></script>",
       {"js.missing_preload_hint", "js.third_party_script_loaded"}},
      {"sub-domain of a CDN host is no CDN",
       "<body><script async crossorigin src=\"https://eu.unpkg.com/x.js\"></script>",
       {"js.missing_preload_hint", "js.third_party_script_loaded"}},
      {"scheme-relative src parses as no URL",
       "<body><script async src=\"//cdn.jsdelivr.net/x.js\"></script>",
       {"js.missing_preload_hint"}},
      {"www sub-domain of the page is another domain",
       "<head><link rel=preload href=\"https://www.example.com/a.js\"></head><body><script "
       "src=\"https://www.example.com/a.js\"></script>",
       {"js.missing_crossorigin", "js.third_party_script_blocking"}},
      {"script on an IP address is never foreign",
       "<head><link rel=preload href=\"https://192.0.2.1/a.js\"></head><body><script async "
       "src=\"https://192.0.2.1/a.js\"></script>",
       {"js.missing_crossorigin"}},
      {"page on an IP address: every named domain is foreign",
       "<head><link rel=preload href=\"https://example.com/a.js\"></head><body><script async crossorigin "
       "src=\"https://example.com/a.js\"></script>",
       {"js.third_party_script_loaded"},
       "http://192.0.2.1/"},
      {"same domain",
       preload_a + "<body><script async src=\"https://example.com/a.js\"></script>",
       {"js.missing_preload_hint"}},
      {"inline script of 5000 bytes", "<script>" + std::string(5000, 'x') + "</script>", {}},
      {"inline script of 5001 bytes", "<script>" + std::string(5001, 'x') + "</script>", {"js.large_inline_script"}},
      {"console.error", "<script>console.error(1)</script>", {"js.console_log"}},
      {"document.writeln", "<script>document.writeln('x')</script>", {"js.document_write", "js.deprecated_api"}},
      {"eval without word boundary", "<script>retrieval (x)</script>", {"js.eval_usage"}},
      {"unescape matches two rows", "<script>unescape(x)</script>", {"js.deprecated_api", "js.deprecated_api"}},
      {"handler assignment in a script",
       "<script>w.onload=f; b.onclick=g</script>",
       {"js.deprecated_api", "js.deprecated_api"}},
      {"src attribute makes a script external",
       "<body><script src=\"\">console.log(1)</script>",
       {"js.missing_preload_hint"}},
      {"two handlers of one selected element",
       "<div onclick=\"a()\" onmouseover=\"b()\"></div>",
       {"js.inline_event_handler", "js.inline_event_handler"}},
      {"an element with other handlers only is not selected", "<div onmouseover=\"b()\"></div>", {}},
      {"step order: external, inline, handlers, foreign",
       "<body onload=\"x()\"><script>eval(1)</script><script src=\"https://cdn.example.org/a.js\"></script>",
       {"js.missing_preload_hint", "js.missing_crossorigin", "js.eval_usage", "js.inline_event_handler",
        "js.third_party_script_blocking"}},
  };
  // The inline limit is strict: 5000 bytes pass and 5001 are flagged. API checks match substrings,
  // so "retrieval (" counts as eval and "unescape(" also hits the "escape(" row. Any src
  // attribute, even empty, makes a script external and its body is not scanned. Elements with only
  // unselected handlers are skipped, but a selected element reports every handler it has.
  for (const Case& c : cases) {
    // A new analyzer per case, since it keeps the first page URL it sees.
    JavaScriptAnalyzer analyzer;
    EXPECT_EQ(keys_of(run(analyzer, c.html, c.page_url)), c.keys) << c.name;
  }
}

TEST_F(JavaScriptAnalyzerTest, MessagesCarryTheirParameters) {
  JavaScriptAnalyzer analyzer;
  // A 6000-byte inline script exceeds the default limit and is reported in bytes; the text/babel
  // script with async=async counts as async, hence "loaded with async" for its foreign host.
  const auto findings = run(analyzer,
                            "<body><button onclick=\"go()\" onkeyup=\"k()\">b</button>"
                            "<script>" +
                                std::string(6000, 'a') +
                                "</script>"
                                "<script type=text/babel async=async src=\"https://cdn.skypack.dev/lib\"></script>"
                                "<script>unescape(x)</script>");
  // Messages follow step order: external-script checks, then inline size and the API rows (escape
  // before unescape, both from one unescape call), then each handler of the button, then the
  // foreign host.
  const std::vector<std::string> expected = {
      "Unknown script type: text/babel",
      "Consider adding preload hint for script: https://cdn.skypack.dev/lib",
      "CDN script missing Subresource Integrity hash: https://cdn.skypack.dev/lib",
      "External resource missing crossorigin attribute: https://cdn.skypack.dev/lib - Add crossorigin=\"anonymous\" "
      "or crossorigin=\"use-credentials\" attribute to enable proper CORS handling and error reporting",
      "Inline script exceeds recommended size: 6000 bytes",
      "Deprecated API escape( found. Use encodeURIComponent() instead",
      "Deprecated API unescape( found. Use decodeURIComponent() instead",
      "Inline event handler onclick found on button element. Consider using addEventListener",
      "Inline event handler onkeyup found on button element. Consider using addEventListener",
      "Third-party script from cdn.skypack.dev loaded with async",
  };
  EXPECT_EQ(messages_of(findings), expected);
}

TEST_F(JavaScriptAnalyzerTest, SwitchesAndTheFirstPageUrl) {
  const std::string html =
      "<body><script>document.write(1)</script><script src=\"https://other.example/a.js\"></script>";
  // Built with the default size limit and both switches false; for this page the expected list
  // holds no deprecated-API and no third-party finding, while document.write is still reported.
  JavaScriptAnalyzer quiet(JavaScriptAnalyzer::DEFAULT_MAX_INLINE_SCRIPT_SIZE, false, false);
  EXPECT_EQ(keys_of(run(quiet, html)),
            (std::vector<std::string>{"js.missing_preload_hint", "js.missing_crossorigin", "js.document_write"}));

  // The page URL of the first run stays: on a second page of that domain the
  // script is still foreign.
  JavaScriptAnalyzer analyzer;
  // An empty page, run only so the analyzer records this URL.
  run(analyzer, "", "https://first.example/");
  EXPECT_EQ(analyzer.page_url, "https://first.example/");
  const auto second =
      run(analyzer, "<body><script async crossorigin src=\"https://second.example/a.js\">", "https://second.example/");
  EXPECT_EQ(keys_of(second), (std::vector<std::string>{"js.missing_preload_hint", "js.third_party_script_loaded"}));
}

TEST_F(JavaScriptAnalyzerTest, QuotedAndEscapedSourcesAreCleaned) {
  JavaScriptAnalyzer analyzer;
  // The src is double-quoted inside single quotes and uses \/ escapes; the analyzer strips the
  // quotes and unescapes the slashes before reporting it and checking its scheme.
  const auto findings = run(analyzer, "<body><script async src='\"http:\\/\\/example.com\\/a.js\"'></script>");
  EXPECT_EQ(messages_of(findings)[0], "Consider adding preload hint for script: http://example.com/a.js");
  EXPECT_EQ(keys_of(findings), (std::vector<std::string>{"js.missing_preload_hint", "js.insecure_http"}));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
