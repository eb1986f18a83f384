// Hostile pages through the security, URL and external-link analyzers:
// every one gives findings (or none), never a crash, a hang or a request
// that leaves the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/analyzers/external_link_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::keys_of;
using testing::repeat;
using testing::run;

// A site on an IP address: links to other addresses or without a host
// share its (empty) domain and are never requested.
constexpr const char* PAGE = "https://127.0.0.1/start/";

// Link texts that are not absolute URLs: they count as external and fail
// without a request.
const std::vector<std::string>& unparsable_links() {
  // Every entry must fail url::Url::parse, and the first test asserts this before it uses them. If
  // the parser began to accept one, that test stops there instead of letting the external-link
  // analyzer reach a real host.
  static const std::vector<std::string> links = {"https://a<b.example/",     "https://[::1/",
                                                 "https://exa%00mple.com/",  "https://xn--a.example/",
                                                 "https://a.example:99999/", "http://%zz.example/"};
  return links;
}

// Only selects English messages and resets them after each test; every analyzer is built inside
// the test that uses it.
class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(I18n::init("en").ok()); }
  void TearDown() override { I18n::reset_for_testing(); }
};

TEST_F(RobustnessTest, HostilePagesGiveFindingsAndEnd) {
  // Checks the premise stated above unparsable_links() before any hostile page is run.
  for (const auto& link : unparsable_links()) ASSERT_FALSE(url::Url::parse(link).ok()) << link;

  // The text mixes an SQL keyword pair, a data: prefix and the characters the URL checks treat as
  // unsafe. It is repeated 40 000 times, so the scanners must stay linear.
  const std::string js_code = repeat("var a = 'select x from y'; b = \"data:x\" | c ^ {d} \\ ", 40000);  // ~2.3 MB
  struct Case {
    const char* name;
    std::string html;
  };
  // Each case is a whole page, run in turn through all three analyzers below.
  const std::vector<Case> cases = {
      {"100 000 relative links", repeat("<a href=\"/p/x?q=%zz\"></a>", 100000)},
      {"100 000 absolute links on the site",
       repeat("<a href=\"https://127.0.0.1/Blog/Page/2/?utm_source=a\"></a>", 100000)},
      {"64 KB URLs", repeat("<a href=\"https://127.0.0.1/" + repeat("A'b|", 16000) + "?" + repeat("k=v&", 16000) + "#" +
                                repeat("{x}", 20000) + "\"></a>",
                            8)},
      {"invalid percent escapes",
       repeat("<a href=\"https://127.0.0.1/%zz%%/%C3%28/%E0%80?%ZZ=%G1&a=%FF#%%\"></a>", 100)},
      {"IDNA failures and broken hosts",
       [] {
         // One anchor per unparsable link, the same page the second test builds.
         std::string html;
         for (const auto& link : unparsable_links()) html += "<a href=\"" + link + "\"></a>";
         return html;
       }()},
      {"megabytes of javascript: link",
       "<a href=\"javascript:" + repeat("alert('x y'); if (a<b) {c|d^e} \\ `f` /g/ ", 60000) + "\"></a>"},
      {"megabytes of inline script", "<script>" + js_code + "</script>"},
      {"forms without actions",
       repeat("<form method=\"post\"><input name=\"password\"><input name=\"card_number\"></form>", 20000)},
      {"inline handlers on every element",
       repeat("<b onclick=\"x()\" onload=\"y()\" onmouseover=\"z()\"></b>", 200000)},
      {"deep nesting with handlers and long ids",
       repeat("<div id=\"" + std::string(1000, 'i') + "\" onclick=\"f()\">", 20000) +
           repeat("<i onclick=\"g()\"></i>", 1000)},
      {"resources everywhere",
       repeat("<script src=\"http://cdnjs.cloudflare.com/a.js\"></script>"
              "<link rel=stylesheet href=\"\\\"\\\\x\"><img src=\"http:x\"><iframe src=\"http:\">",
              20000)},
  };

  // SCOPED_TRACE names the case in any failure, and each analyzer is new for each case, so records
  // from one page never reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecurityAnalyzer security;
    run(security, c.html, PAGE);
    // Only the cap on issue records is checked here. The findings themselves may be anything.
    EXPECT_LE(security.issues.size(), MAX_SECURITY_ISSUE_RECORDS);
    URLAnalyzer url;
    // The URL analyzer is only required to finish, and its findings are not looked at.
    run(url, c.html, PAGE);
    ExternalLinkAnalyzer links;
    // Links on the IP-address page either share its empty domain and are skipped, or are
    // unparsable and fail before any request. So the only finding allowed below is a failed
    // access, and at most MAX_EXTERNAL_LINKS_CHECKED of them.
    const auto external = run(links, c.html, PAGE);
    EXPECT_LE(external.size(), MAX_EXTERNAL_LINKS_CHECKED);
    for (const auto& key : keys_of(external)) EXPECT_EQ(key, "external_link.access_failed");
  }
}

TEST_F(RobustnessTest, FindingsOfHostileLinksAreTheUsualOnes) {
  URLAnalyzer url;
  const std::string long_path = repeat("a", 70000);
  // A single 70 000-byte path segment must give exactly these three length findings, in this
  // order, with no character findings.
  const auto findings = run(url, "<a href=\"https://127.0.0.1/" + long_path + "\"></a>", PAGE);
  EXPECT_EQ(keys_of(findings), (std::vector<std::string>{"url.segment_too_long", "url.total_length_exceeded",
                                                         "url.path_length_exceeded"}));

  // A link of megabytes full of unsafe characters reports each one once.
  URLAnalyzer script_link;
  // 300 000 copies of the 10-byte call f('a b'); make about 3 MB. Yet only two unsafe-character
  // findings are expected, so each kind of character is reported once, not once per occurrence.
  const auto script_findings =
      run(script_link, "<a href=\"javascript:" + repeat("f('a b'); ", 300000) + "\"></a>", PAGE);
  EXPECT_EQ(keys_of(script_findings),
            (std::vector<std::string>{"url.segment_too_long", "url.unsafe_character", "url.unsafe_character",
                                      "url.total_length_exceeded", "url.path_length_exceeded"}));

  ExternalLinkAnalyzer links;
  std::string html;
  for (const auto& link : unparsable_links()) html += "<a href=\"" + link + "\"></a>";
  const auto external = run(links, html, PAGE);
  // One finding per link, in page order, so the messages can be matched by index.
  ASSERT_EQ(external.size(), unparsable_links().size());
  // Only the start of each message is compared, up to the fixed "not an absolute URL: " text;
  // whatever the parser error adds after it is free.
  for (std::size_t i = 0; i < external.size(); ++i)
    EXPECT_TRUE(external[i].message.starts_with("Failed to access external link: " + unparsable_links()[i] +
                                                ". Error: not an absolute URL: "))
        << external[i].message;
}

}  // namespace
}  // namespace quenlow::seo_analyzer
