/*
 * Checks the security analyzer on small snippets: which findings it reports and in what order, the
 * form, resource and issue records it keeps, the element location string, and the
 * suspicious-pattern scanners. The fixture installs an echo table, so each finding reads as its
 * key followed by the listed arguments, as in "security.missing_crossorigin url=/app.js". Each
 * test builds a new SecurityAnalyzer and runs it on snippets placed on PAGE. The pattern tests
 * compare every scanner with the regular expression it stands for, then feed the scanners megabyte
 * texts that hold no match.
 */
#include "seo_analyzer/analyzers/security_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/regex.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::echoed;
using testing::run;

// The page the snippets stand on.
constexpr const char* PAGE = "https://example.com/shop/";

class SecurityAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each key is listed with the names of the arguments to echo. A key with an empty list echoes
    // as the bare key, which is how most expected strings below are written.
    testing::use_echo_table({{"security.inline_script_no_nonce", {}},
                             {"security.form_missing_csrf", {}},
                             {"security.sensitive_field_autocomplete", {}},
                             {"security.credit_card_pattern", {}},
                             {"security.password_field_type", {}},
                             {"security.form_insecure_http", {}},
                             {"security.resource_insecure_http", {}},
                             {"security.cdn_missing_integrity", {}},
                             {"security.missing_crossorigin", {"url"}},
                             {"security.mixed_content", {"resource_type"}}});
  }
  // Puts the message tables back after each test.
  void TearDown() override { I18n::reset_for_testing(); }
};

TEST_F(SecurityAnalyzerTest, FindingsOfSnippets) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::string> findings;
  };
  // The cases pin down edge rules. An empty nonce or integrity attribute counts as present. A hash
  // exempts a script only at the very start of its text. Input names, URL schemes and autocomplete
  // values are compared case-sensitively. CDN hosts must match exactly, and a protocol-relative
  // src skips the CDN check.
  const Case cases[] = {
      {"two inline scripts without nonce",
       "<script>a()</script><script>b()</script>",
       {"security.inline_script_no_nonce", "security.inline_script_no_nonce"}},
      {"a hash at the very start", "<script>sha384-abc</script>", {}},
      {"a hash after a space", "<script> sha384-abc</script>", {"security.inline_script_no_nonce"}},
      {"an empty nonce counts", "<script nonce=\"\">a()</script>", {}},
      {"JSON-LD is an inline script too",
       "<script type=\"application/ld+json\">{}</script>",
       {"security.inline_script_no_nonce"}},
      {"POST form without token",
       "<form method=\"POST\" action=\"https://e.com/s\"></form>",
       {"security.form_missing_csrf"}},
      {"GET form", "<form method=\"get\" action=\"https://e.com/s\"></form>", {}},
      {"form without method or action", "<form></form>", {"security.form_insecure_http"}},
      {"token anywhere inside the form",
       "<form method=\"post\" action=\"https://e.com/s\"><div><input name=\"csrf_token\" type=\"text\"></div></form>",
       {}},
      {"relative action", "<form action=\"/subscribe\"></form>", {"security.form_insecure_http"}},
      {"action in capitals", "<form action=\"HTTPS://e.com/s\"></form>", {"security.form_insecure_http"}},
      {"safe password field",
       "<form action=\"https://e.com/s\"><input name=\"password\" type=\"password\" autocomplete=\"off\"></form>",
       {}},
      {"password as text with autocomplete",
       "<form action=\"https://e.com/s\"><input name=\"password\" type=\"text\"></form>",
       {"security.sensitive_field_autocomplete", "security.password_field_type"}},
      {"autocomplete OFF is still on",
       "<form action=\"https://e.com/s\"><input name=\"password\" type=\"password\" autocomplete=\"OFF\"></form>",
       {"security.sensitive_field_autocomplete"}},
      {"card number with a pattern",
       "<form action=\"https://e.com/s\"><input name=\"card_number\" pattern=\"\\d+\" autocomplete=\"off\"></form>",
       {}},
      {"card number without a pattern",
       "<form action=\"https://e.com/s\"><input name=\"credit_card\" autocomplete=\"off\"></form>",
       {"security.credit_card_pattern"}},
      {"other sensitive names get the autocomplete check only",
       "<form action=\"https://e.com/s\"><input name=\"cvv\" type=\"text\"><input name=\"token\"></form>",
       {"security.sensitive_field_autocomplete", "security.sensitive_field_autocomplete"}},
      {"names are case-sensitive", "<form action=\"https://e.com/s\"><input name=\"Password\"></form>", {}},
      {"inputs outside forms are not looked at", "<input name=\"password\">", {}},
      {"plain-HTTP script without crossorigin",
       "<script src=\"http://cdn.example/x.js\"></script>",
       {"security.resource_insecure_http", "security.missing_crossorigin url=http://cdn.example/x.js",
        "security.mixed_content resource_type=script"}},
      {"CDN script with empty integrity and crossorigin",
       "<script src=\"https://cdn.jsdelivr.net/npm/a.js\" integrity=\"\" crossorigin></script>",
       {}},
      {"CDN script without integrity",
       "<script src=\"https://unpkg.com/a.js\" crossorigin=\"anonymous\"></script>",
       {"security.cdn_missing_integrity"}},
      {"CDN compared by exact host",
       "<script src=\"https://x.unpkg.com/a.js\" crossorigin=\"anonymous\"></script>",
       {}},
      {"protocol-relative CDN URL skips the CDN check",
       "<script src=\"//cdnjs.cloudflare.com/a.js\" crossorigin></script>",
       {}},
      {"relative script without crossorigin",
       "<script src=\"/app.js\"></script>",
       {"security.missing_crossorigin url=/app.js"}},
      {"src is cleaned, not resolved",
       "<script src='\"\\/js\\/a.js\"'></script>",
       {"security.missing_crossorigin url=/js/a.js"}},
      {"stylesheet without href is skipped", "<link rel=\"stylesheet\">", {}},
      {"mixed-content image", "<img src=\"http://e.com/a.png\">", {"security.mixed_content resource_type=image"}},
      {"the selector is case-sensitive", "<img src=\"HTTP://e.com/a.png\">", {}},
      {"any link rel counts as a stylesheet",
       "<link rel=\"icon\" href=\"http://e.com/i.ico\">",
       {"security.mixed_content resource_type=stylesheet"}},
      {"mixed-content iframe",
       "<iframe src=\"http://e.com/\"></iframe>",
       {"security.mixed_content resource_type=iframe"}},
      {"inline handlers are recorded, not reported", "<div onclick=\"a()\" onmouseover=\"b()\"></div>", {}},
  };
  // A new analyzer per case keeps one case's records out of the next.
  for (const auto& c : cases) {
    SecurityAnalyzer analyzer;
    // The findings must match exactly, in order; an empty list means none.
    EXPECT_EQ(echoed(run(analyzer, c.html, PAGE)), c.findings) << c.name;
  }
}

TEST_F(SecurityAnalyzerTest, FindingsComeInStepOrder) {
  // Written in the reverse of the report order.
  const char* html =
      "<img src=\"http://e.com/a.png\">"
      "<link rel=\"stylesheet\" href=\"/site.css\">"
      "<script src=\"/app.js\"></script>"
      "<form method=\"post\" action=\"https://e.com/s\"><input name=\"ssn\"></form>"
      "<form id=\"second\"></form>"
      "<script>init()</script>";
  SecurityAnalyzer analyzer;
  // The order follows the analyzer's steps: inline scripts, then forms, then cross-origin checks
  // of resources, then mixed content. The second form gives only the insecure-HTTP finding,
  // because it is recorded with method "get" and so needs no CSRF token.
  const std::vector<std::string> expected = {
      "security.inline_script_no_nonce",
      "security.form_missing_csrf",
      "security.sensitive_field_autocomplete",
      "security.form_insecure_http",
      "security.missing_crossorigin url=/app.js",
      "security.missing_crossorigin url=/site.css",
      "security.mixed_content resource_type=image",
  };
  EXPECT_EQ(echoed(run(analyzer, html, PAGE)), expected);

  // Forms are recorded in page order. A form with no id gets "unknown", and a missing method is
  // recorded as "get" with an empty action.
  ASSERT_EQ(analyzer.forms.size(), 2u);
  EXPECT_EQ(analyzer.forms[0].id, "unknown");
  EXPECT_EQ(analyzer.forms[0].method, "post");
  EXPECT_EQ(analyzer.forms[0].sensitive_fields, std::vector<std::string>{"ssn"});
  // The first form holds two warnings, matching the two findings it produced above.
  EXPECT_EQ(analyzer.forms[0].warnings.size(), 2u);
  EXPECT_EQ(analyzer.forms[1].id, "second");
  EXPECT_EQ(analyzer.forms[1].method, "get");
  EXPECT_EQ(analyzer.forms[1].action, "");
  // Only the script and the stylesheet are external resources; the plain-HTTP image appears only
  // in mixed_content_urls.
  ASSERT_EQ(analyzer.external_resources.size(), 2u);
  EXPECT_EQ(analyzer.external_resources[0].resource_type, "script");
  EXPECT_EQ(analyzer.external_resources[1].resource_type, "stylesheet");
  EXPECT_EQ(analyzer.mixed_content_urls, std::vector<std::string>{"http://e.com/a.png"});
  // The analyzer keeps the page URL it was run with.
  ASSERT_TRUE(analyzer.url);
  EXPECT_EQ(analyzer.url->href(), "https://example.com/shop/");
}

TEST_F(SecurityAnalyzerTest, InlineScriptsAndHandlersLeaveIssueRecords) {
  // The script holds a javascript: URI and, later, an SQL keyword pair split by a newline and
  // blanks. The button has two handlers and one data attribute.
  const char* html =
      "<body><div id=\"main\"><script>location = 'javascript:void(0)'; q = \"SELECT name\\n  FROM users\";"
      "</script></div><p><button onclick=\"go()\" onmouseover=\"hover()\" data-x=\"1\">Go</button></p></body>";
  SecurityAnalyzer analyzer;
  run(analyzer, html, PAGE);
  // Four records: two patterns from the one script and two handlers; data-x is not counted.
  ASSERT_EQ(analyzer.issues.size(), 4u);
  // sql_injection comes first, although javascript: appears earlier in the script. Records
  // therefore follow the pattern list, not the position in the text.
  EXPECT_EQ(analyzer.issues[0].description, "Dangerous pattern 'sql_injection' found in inline script.");
  // The location is the script's ancestor path; the script itself is not part of it.
  EXPECT_EQ(analyzer.issues[0].location, "html > body > div#main");
  EXPECT_EQ(analyzer.issues[0].recommendation, "Remove potentially unsafe content from inline scripts.");
  EXPECT_EQ(analyzer.issues[0].severity, SecuritySeverity::High);
  EXPECT_EQ(analyzer.issues[0].issue_type, "Content Security");
  EXPECT_EQ(analyzer.issues[1].description, "Dangerous pattern 'javascript_uri' found in inline script.");
  // A handler's location is likewise its element's parent path, here the paragraph around the
  // button.
  EXPECT_EQ(analyzer.issues[2].description, "Inline event handler 'onclick' found.");
  EXPECT_EQ(analyzer.issues[2].location, "html > body > p");
  EXPECT_EQ(analyzer.issues[2].severity, SecuritySeverity::Medium);
  EXPECT_EQ(analyzer.issues[3].description, "Inline event handler 'onmouseover' found.");
  EXPECT_EQ(analyzer.issues[3].recommendation, "Use addEventListener for event handling.");
}

TEST_F(SecurityAnalyzerTest, ElementLocation) {
  const auto document =
      html::Document::parse("<body><div id=\"main\"><span id=\"\"><b>x</b></span><script>1</script></div></body>");
  auto first = [&](const char* selector) { return document.select(html::Selector::must(selector)).front(); };
  // The path runs from html down to the element's parent, adding "#id" whenever an id attribute
  // exists.
  EXPECT_EQ(SecurityAnalyzer::get_element_location(first("script")), "html > body > div#main");
  // An empty id still adds "#", giving "span#".
  EXPECT_EQ(SecurityAnalyzer::get_element_location(first("b")), "html > body > div#main > span#");
  // An element with no parent element gets an empty location.
  EXPECT_EQ(SecurityAnalyzer::get_element_location(first("html")), "");
}

TEST_F(SecurityAnalyzerTest, IssueRecordsStayBoundedOnHostilePages) {
  // Handlers on every element of a deep tree, each ancestor with a long id.
  const std::string id(300, 'i');
  // The 300 divs are never closed, so each nests inside the previous one. Their ids alone make a
  // location of about 90 kB for anything inside them.
  std::string html = "<body>";
  for (int i = 0; i < 300; ++i) html += "<div id=\"" + id + "\" onclick=\"f()\" onload=\"g()\">";
  // 5 000 handlers on anchors inside the innermost div, plus 600 on the divs, are well above the
  // record cap.
  for (int i = 0; i < 5000; ++i) html += "<a onclick=\"f()\">x</a>";
  SecurityAnalyzer analyzer;
  // Handlers leave only issue records, never findings.
  EXPECT_TRUE(run(analyzer, html, PAGE).empty());
  // Recording stops exactly at the cap.
  ASSERT_EQ(analyzer.issues.size(), MAX_SECURITY_ISSUE_RECORDS);
  // Three bytes are allowed beyond MAX_ISSUE_LOCATION_BYTES for the three-byte marker that starts
  // a shortened location, checked below.
  for (const auto& issue : analyzer.issues) EXPECT_LE(issue.location.size(), MAX_ISSUE_LOCATION_BYTES + 3);
  // The innermost ancestors are kept.
  EXPECT_TRUE(analyzer.issues.back().location.ends_with("div#" + id)) << analyzer.issues.back().location;
  EXPECT_TRUE(analyzer.issues.back().location.starts_with("\xE2\x80\xA6"));
}

// The linear scanners answer as the regular expressions they stand for.
TEST(SuspiciousPatterns, ScannersMatchTheirExpressions) {
  // The texts probe the limits noted beside them: case, line crossing, empty or missing blanks,
  // word boundaries and the base64 form.
  const std::vector<std::string> texts = {
      "",
      "SELECT name FROM users",
      "select name from users",
      "SELECT\n\n  name FROM t",  // the white space may cross lines
      "SELECT x\nFROM t",         // ".*" may not
      "SELECT\t\nx\nFROM t",
      "DROP FROM",         // ".*" may be empty
      "DROPFROM",          // "\\s+" may not
      "DELETE x FROMAGE",  // FROM must be a word
      "DELETE x _FROM",
      "UPDATE x é FROM",
      "reselect  a from b",  // no boundary before the keyword
      "insert x\n select y from z",
      "SELECT a\nselect b FROM c",
      "FROM x SELECT y",
      "update\n",
      "go('javascript:void(0)')",
      "javascript :",
      "img = 'data:image/png;base64,AAAA'",
      "data:;base64,",  // "[^;]+" needs a character
      "data:text/plain;charset=utf-8;base64,QQ==",
      "data:data:x;base64,",
      "data:x\ny;base64,",
      "data:abc",
      "DATA:x;base64,",
  };
  // For every pattern and every text, the hand-written scanner must give the same answer as
  // Regex::is_match on its expression. A change to one therefore needs the same change in the
  // other.
  for (const SuspiciousPattern& pattern : SUSPICIOUS_PATTERNS) {
    const text::Regex expression = text::Regex::must(pattern.expression);
    for (const auto& t : texts) EXPECT_EQ(pattern.matches(t), expression.is_match(t)) << pattern.name << ": " << t;
  }
}

// Both texts are long and never complete a match: 150 000 "select " make 1.05 MB with no "from",
// and 150 000 "data:" make 750 kB with no base64 part.
TEST(SuspiciousPatterns, LongScriptsWithoutAMatchAreScannedQuickly) {
  // Each of these makes the backtracking expressions quadratic.
  std::string keywords;
  for (int i = 0; i < 150000; ++i) keywords += "select ";
  std::string data;
  for (int i = 0; i < 150000; ++i) data += "data:";
  for (const SuspiciousPattern& pattern : SUSPICIOUS_PATTERNS) {
    EXPECT_FALSE(pattern.matches(keywords)) << pattern.name;
    EXPECT_FALSE(pattern.matches(data)) << pattern.name;
  }
  // Appending "from" completes a match for the first pattern. This shows the long text is scanned
  // to its end, not refused for its length.
  EXPECT_TRUE(SUSPICIOUS_PATTERNS[0].matches(keywords + "from"));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
