// The page section of the HTML report: the view model's decisions and the
// rendered fragment.
#include "seo_analyzer/page/formatters/html.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "page/sample_outputs.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"
#include "support/html_safety.h"

namespace quenlow::seo_analyzer::formatters::html {
namespace {

namespace dom = seo_analyzer::html;

using testing::minimal_output;
using testing::rich_output;

// Loads the English strings that labels such as "Page Analysis Report" are compared against, and
// drops log output. TearDown restores the default logging so later tests are unaffected.
class HtmlFragmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([](logging::Level, std::string_view) {});
  }
  void TearDown() override { logging::reset_for_testing(); }
};

// Selector::must takes a selector known to be valid; the count of matching nodes is returned.
std::size_t count(const dom::Document& doc, std::string_view selector) {
  return doc.select(dom::Selector::must(selector)).size();
}

std::string text_of(const dom::Document& doc, std::string_view selector) {
  auto nodes = doc.select(dom::Selector::must(selector));
  return nodes.empty() ? std::string("<none>") : nodes.front().text();
}

TEST(HtmlFormatterHelpers, RoundNumber) {
  const struct {
    double value;
    int decimals;
    std::string expected;
  } cases[] = {
      {2.3456, 2, "2.35"}, {2.0, 2, "2"},       {0.123456, 4, "0.1235"}, {85.04, 1, "85"},
      {0.0, 2, "0"},       {-0.0001, 2, "0"},   {1e-7, 4, "0"},          {1234.5, 1, "1234.5"},
      {0.5, 0, "0"},       {2.675, 2, "2.67"},  // rounding from the exact binary value
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_number(c.value, c.decimals), c.expected) << c.value;
}

TEST(HtmlFormatterHelpers, WebHrefOnlyForHttpAndHttps) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"HTTP://Example.COM", "http://example.com/"},
      {"javascript:alert(1)", std::nullopt},
      {" JavaScript:alert(1)", std::nullopt},
      {"java\tscript:alert(1)", std::nullopt},
      {"data:text/html,<script>alert(1)</script>", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
      {"https://x.example/\"><script>", "https://x.example/%22%3E%3Cscript%3E"},
      // Plain addresses are kept as written; anything else goes through the parser.
      {"https://example.com:8443/a/../b?q=1#f", "https://example.com:8443/a/../b?q=1#f"},
      {"http://example.com", "http://example.com"},
      {"https://Example.com/", "https://example.com/"},
      {"https://example.com:99999/", std::nullopt},
      {"http://ex ample.com/", std::nullopt},
      {"https://example.com/a%2", "https://example.com/a%2"},
      {"https://example.com/a'b", "https://example.com/a'b"},
      {"https:///example.com/x", "https://example.com/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(web_href(in), out) << in;
}

TEST(HtmlFormatterHelpers, CssImageUrlCannotLeaveItsString) {
  // Quote and parentheses become %27, %28 and %29, and the backslash becomes a slash, so the value
  // cannot close the CSS string it is placed in.
  EXPECT_EQ(css_image_url("https://x.example/a'b(c)\\d.png?q='x'"),
            "https://x.example/a%27b%28c%29/d.png?q=%27x%27");
  EXPECT_EQ(css_image_url("javascript:alert(1)"), std::nullopt);
}

// The part before the first dot picks the area. Because the whole segment must match, "cssx" is
// not CSS; an unknown or missing key gives "General".
TEST(HtmlFormatterHelpers, FindingArea) {
  EXPECT_EQ(finding_area(std::string("css.important_usage")), "CSS");
  EXPECT_EQ(finding_area(std::string("structured_data.missing_context")), "Structured Data");
  EXPECT_EQ(finding_area(std::string("web_vitals.no_critical_css")), "Web Vitals");
  EXPECT_EQ(finding_area(std::string("cssx.thing")), "General");
  EXPECT_EQ(finding_area(std::nullopt), "General");
}

TEST_F(HtmlFragmentTest, SocialCardsAndTheirFallBacks) {
  // Only an empty og_title: the heading shows, no card.
  PageOutput empty_og = minimal_output();
  // A present but empty og_title is enough to show the social heading, yet no card is built from
  // it.
  empty_og.og_title = "";
  PageView v = PageView::from_output(empty_og);
  EXPECT_TRUE(v.has_social_media);
  EXPECT_TRUE(v.social_cards.empty());

  EXPECT_FALSE(PageView::from_output(minimal_output()).has_social_media);

  // An og_image but no og_title and no title: an empty title line.
  PageOutput image_only = minimal_output();
  image_only.og_image = "https://example.com/i.png";
  v = PageView::from_output(image_only);
  ASSERT_EQ(v.social_cards.size(), 1u);
  EXPECT_EQ(v.social_cards[0].label, "Facebook / Open Graph");
  EXPECT_EQ(v.social_cards[0].title, "");
  EXPECT_EQ(v.social_cards[0].image_url, "https://example.com/i.png");
  // With no hostname, the card shows PLACEHOLDER_HOST.
  EXPECT_EQ(v.social_cards[0].host, PLACEHOLDER_HOST);

  // The Twitter card falls back to the title and description; an image
  // address that is not http(s) is shown as text, never as a background.
  PageOutput twitter = minimal_output();
  twitter.title = "Page title";
  twitter.description = "Page description";
  twitter.hostname = "example.com";
  twitter.twitter_image = "javascript:alert(1)";
  twitter.og_description = "";  // present but empty: no Open Graph card
  v = PageView::from_output(twitter);
  ASSERT_EQ(v.social_cards.size(), 1u);
  EXPECT_EQ(v.social_cards[0].label, "Twitter");
  EXPECT_EQ(v.social_cards[0].title, "Page title");
  EXPECT_EQ(v.social_cards[0].description, "Page description");
  EXPECT_EQ(v.social_cards[0].host, "example.com");
  // A non-web image address gets no image_url; it is kept verbatim in image_text and shown only as
  // text.
  EXPECT_EQ(v.social_cards[0].image_url, std::nullopt);
  EXPECT_EQ(v.social_cards[0].image_text, "javascript:alert(1)");

  // A present but empty og_title wins over the title (no second fall-back).
  PageOutput both = twitter;
  // The Open Graph card comes first. Its present but empty fields stay empty rather than falling
  // back to the page title and description.
  both.og_title = "";
  both.og_image = "https://example.com/o.png";
  v = PageView::from_output(both);
  ASSERT_EQ(v.social_cards.size(), 2u);
  EXPECT_EQ(v.social_cards[0].title, "");
  EXPECT_EQ(v.social_cards[0].description, "");
}

TEST_F(HtmlFragmentTest, SummaryFiguresAndDefaults) {
  PageView v = PageView::from_output(rich_output());
  EXPECT_EQ(v.result_title, *rich_output().title);
  EXPECT_EQ(v.result_description, "N/A");  // present but empty
  EXPECT_EQ(v.result_author, "Zoë O'Brien");
  EXPECT_EQ(v.total_words, 1234u);
  EXPECT_EQ(v.internal_links, 2u);
  EXPECT_EQ(v.external_links, 2u);
  EXPECT_EQ(v.ssl_expiration_date, "2030-01-01 00:00:00 UTC");
  // With a non-empty title, the link text is the title.
  EXPECT_EQ(v.link_text, *rich_output().title);

  PageOutput m = minimal_output();
  // Empty strings are treated like missing ones: the title shows "N/A", the SSL date becomes
  // nullopt and the link text falls back to the URL.
  m.ssl_expiration_date = "";
  m.title = "";
  v = PageView::from_output(m);
  EXPECT_EQ(v.result_title, "N/A");
  EXPECT_EQ(v.result_author, "N/A");
  EXPECT_EQ(v.ssl_expiration_date, std::nullopt);
  EXPECT_EQ(v.link_text, m.url);  // a link needs a text
  EXPECT_FALSE(v.has_anthropic_analysis);
}

TEST_F(HtmlFragmentTest, WebVitalsShowOnlyForAScoreOtherThanZero) {
  PageOutput o = minimal_output();
  // Recommendations alone do not show the section; only a non-zero score does.
  o.web_vitals_recommendations = {"Reduce JavaScript"};
  EXPECT_FALSE(PageView::from_output(o).has_web_vitals);
  const struct {
    double score;
    std::string text;
    std::string rating;
  } cases[] = {{85.04, "85", "average"}, {89.96, "90", "good"}, {49.9, "49.9", "poor"}, {100.0, "100", "good"}};
  for (const auto& c : cases) {
    o.web_vitals_score = c.score;
    PageView v = PageView::from_output(o);
    EXPECT_TRUE(v.has_web_vitals);
    EXPECT_EQ(v.web_vitals_score, c.text);
    EXPECT_EQ(v.web_vitals_rating, c.rating) << c.score;
  }
}

TEST_F(HtmlFragmentTest, KeywordsAreTheFirstFiftyRounded) {
  PageOutput o = minimal_output();
  // Sixty keywords with falling scores are given, but only the first PAGE_KEYWORD_ROWS are kept,
  // in input order.
  for (int i = 0; i < 60; ++i) o.keyword_analysis.push_back({"k" + std::to_string(i), 1.0 / (i + 1)});
  // Shown rounded to four decimals as "0.1235"; the bar is the share of the top score 1.0, so 12.
  o.keyword_analysis[1].score = 0.123456;
  PageView v = PageView::from_output(o);
  ASSERT_EQ(v.keywords.size(), PAGE_KEYWORD_ROWS);
  EXPECT_EQ(v.keywords[0].keyword, "k0");
  EXPECT_EQ(v.keywords[0].score, "1");
  EXPECT_EQ(v.keywords[0].bar, 100);
  EXPECT_EQ(v.keywords[1].score, "0.1235");
  EXPECT_EQ(v.keywords[1].bar, 12);
  EXPECT_EQ(v.keywords[49].keyword, "k49");

  // Scores that are not numbers neither crash nor stretch the bars.
  o.keyword_analysis = {{"a", std::nan("")}, {"b", 0.5}};
  v = PageView::from_output(o);
  EXPECT_EQ(v.keywords[0].bar, 0);
  EXPECT_EQ(v.keywords[1].bar, 100);
}

TEST_F(HtmlFragmentTest, FindingsGetTheHelpLinkOfTheirKey) {
  PageOutput o = minimal_output();
  // Only a key that has a help link gets one; an unknown key and a missing key both get none, and
  // a missing key's area is "General".
  o.warnings = {{"Uses !important", std::string("css.important_usage")},
                {"No link for this key", std::string("no.such_key")},
                {"Certificate check failed", std::nullopt}};
  PageView v = PageView::from_output(o);
  ASSERT_EQ(v.warnings.size(), 3u);
  EXPECT_EQ(v.warnings[0].message, "Uses !important");
  ASSERT_TRUE(v.warnings[0].help_link.has_value());
  EXPECT_TRUE(v.warnings[0].help_link->starts_with("https://"));
  EXPECT_EQ(v.warnings[0].area, "CSS");
  EXPECT_EQ(v.warnings[1].help_link, std::nullopt);
  EXPECT_EQ(v.warnings[2].help_link, std::nullopt);
  EXPECT_EQ(v.warnings[2].area, "General");
}

TEST_F(HtmlFragmentTest, ResourceGroupsKeepTheirOrderAndSkipEmptyLists) {
  PageOutput o = minimal_output();
  // Groups come in a fixed order (Internal Links, Scripts, Images), and empty lists such as
  // external links and stylesheets are skipped. Entries keep their input order, and non-web
  // addresses get no href.
  o.images = {"https://example.com/b.png", "javascript:alert(1)"};
  o.internal_links = {"https://example.com/z", "https://example.com/a"};
  o.scripts = {"/relative.js"};
  PageView v = PageView::from_output(o);
  ASSERT_EQ(v.resources.size(), 3u);
  EXPECT_EQ(v.resources[0].heading, "Internal Links");
  EXPECT_EQ(v.resources[0].links[0].text, "https://example.com/z");  // not sorted
  EXPECT_EQ(v.resources[1].heading, "Scripts");
  EXPECT_EQ(v.resources[1].links[0].href, std::nullopt);
  EXPECT_EQ(v.resources[2].heading, "Images");
  EXPECT_EQ(v.resources[2].links[0].href, "https://example.com/b.png");
  EXPECT_EQ(v.resources[2].links[1].href, std::nullopt);
}

TEST_F(HtmlFragmentTest, RenderedSectionsFollowTheRecord) {
  // The counts below follow what rich_output holds: two social cards, two findings, four table
  // rows, one AI block and five resource groups.
  auto rich = to_html(rich_output());
  ASSERT_TRUE(rich) << rich.error().text();
  const auto doc = dom::Document::parse(*rich);
  EXPECT_EQ(text_of(doc, ".qa-report-title"), "Page Analysis Report");
  EXPECT_EQ(count(doc, ".qa-social-card"), 2u);
  EXPECT_EQ(count(doc, ".qa-finding"), 2u);
  EXPECT_EQ(count(doc, "a.qa-learn-more"), 0u);  // image.missing_alt has no help link
  EXPECT_EQ(count(doc, ".qa-table tbody tr"), 4u);
  EXPECT_EQ(text_of(doc, ".qa-score-value"), "85");
  EXPECT_EQ(count(doc, ".qa-ai"), 1u);
  EXPECT_EQ(text_of(doc, ".qa-raw"), "1. Add a meta description\n2.");
  EXPECT_EQ(count(doc, "details.qa-resources"), 5u);
  // mailto: is listed as text, the others as links.
  EXPECT_EQ(count(doc, ".qa-plain-address"), 1u);
  EXPECT_EQ(text_of(doc, ".qa-plain-address"), "mailto:someone@example.org");
  // Every link that opens a new tab must carry rel="noopener noreferrer".
  for (const auto& a : doc.select(dom::Selector::must("a[target=_blank]"))) {
    EXPECT_EQ(a.attr("rel"), "noopener noreferrer");
  }

  auto minimal = to_html(minimal_output());
  ASSERT_TRUE(minimal);
  const auto mdoc = dom::Document::parse(*minimal);
  EXPECT_EQ(text_of(mdoc, ".qa-empty"), "No keyword analysis data available.");
  EXPECT_EQ(count(mdoc, ".qa-social-card"), 0u);
  EXPECT_EQ(count(mdoc, ".qa-finding"), 0u);
  EXPECT_EQ(count(mdoc, ".qa-score"), 0u);
  EXPECT_EQ(count(mdoc, ".qa-ai"), 0u);
  // With nothing optional present, only the three always-present h3 headings remain.
  EXPECT_EQ(mdoc.select(dom::Selector::must("h3")).size(), 3u);  // Summary, Keyword Analysis, Resources
}

TEST_F(HtmlFragmentTest, NothingFromThePageOrAServiceRuns) {
  // The payload tries to close an attribute and a tag, then inject a script element and an event
  // handler. It is placed into every field that reaches the fragment.
  const std::string payload = "\"'><script>alert(1)</script><img src=x onerror=alert(2)>";
  PageOutput o = minimal_output();
  o.url = "https://example.com/?q=" + payload;
  o.title = "</title><script>alert(3)</script>";
  o.description = payload;
  o.author = payload;
  o.hostname = payload;
  o.og_title = payload;
  // Tries to end the CSS url() string and start a second url with a javascript: address.
  o.og_image = "https://example.com/x.png'); background: url(javascript:alert(4)";
  o.twitter_image = "javascript:alert(5)";
  o.keyword_analysis = {{payload, 1.0}};
  o.warnings = {{payload, std::string("css.important_usage")}, {"<svg onload=alert(6)>", std::nullopt}};
  o.internal_links = {"javascript:alert(7)", "https://example.com/" + payload};
  o.external_links = {" javascript:alert(8)", "data:text/html,<script>alert(9)</script>"};
  o.images = {"https://example.com/a.png\" onerror=\"alert(10)"};
  o.scripts = {"vbscript:msgbox(11)"};
  o.web_vitals_score = 50.0;
  o.web_vitals_recommendations = {payload};
  o.ssl_expiration_date = payload;
  // The raw AI text starts with "</pre>" to try to end its preformatted block early.
  o.anthropic_analysis = AnthropicAnalysisResult{{payload}, "</pre>" + payload};

  auto fragment = to_html(o);
  ASSERT_TRUE(fragment) << fragment.error().text();
  // live_script_findings must report no place in the fragment where script could run.
  EXPECT_EQ(quenlow::testing::live_script_findings(*fragment), std::vector<std::string>{}) << *fragment;
  // The texts are still shown, as text.
  const auto doc = dom::Document::parse(*fragment);
  // The texts are still shown verbatim: reading DOM text gives back the exact payload, so each one
  // was escaped, not stripped.
  EXPECT_EQ(text_of(doc, ".qa-finding-message"), payload);
  EXPECT_EQ(text_of(doc, ".qa-raw"), "</pre>" + payload);
  EXPECT_EQ(text_of(doc, ".qa-serp-title"), *o.title);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::formatters::html
