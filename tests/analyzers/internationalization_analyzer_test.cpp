/*
 * Drives InternationalizationAnalyzer over small HTML pages through the shared run helper and
 * checks the finding keys, their message texts and the public fields the analyzer fills while
 * scanning. The page builder yields a document that has a valid lang, an x-default alternate and a
 * UTF-8 charset. A case therefore adds only the markup for the check it targets, and any key in
 * its expected list comes from that markup. Findings are compared as ordered sequences, in the
 * order the analyzer's steps emit them.
 */
#include "seo_analyzer/analyzers/internationalization_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::keys_of;
using testing::messages_of;
using testing::run;

class InternationalizationAnalyzerTest : public testing::AnalyzerTest {};

// A page that passes every check, with room for more head and body markup.
std::string page(const std::string& head, const std::string& body, const std::string& html_attrs = "lang=\"en\"") {
  // html_attrs replaces the whole attribute list of <html>, so passing "" drops lang as well.
  return "<!DOCTYPE html><html " + html_attrs +
         "><head><meta charset=\"utf-8\"><link rel=\"alternate\" hreflang=\"x-default\" "
         "href=\"https://example.com/\">" +
         head + "</head><body>" + body + "</body></html>";
}

TEST_F(InternationalizationAnalyzerTest, LanguageCodes) {
  // Going by these sets, the code must start with exactly two lower-case ASCII letters, so
  // three-letter and upper-case primaries fail. After the hyphen, "us" and "Us" fail while "US",
  // "Hans", "419" and even an empty subtag pass.
  for (const char* valid : {"en", "en-US", "zh-Hans", "es-419", "en-US-x", "en-", "pt-BR-x-y"})
    EXPECT_TRUE(InternationalizationAnalyzer::is_valid_lang_code(valid)) << valid;
  for (const char* invalid : {"EN", "eng", "en-us", "e1", "", "-US", "en-Us", "é-US"})
    EXPECT_FALSE(InternationalizationAnalyzer::is_valid_lang_code(invalid)) << invalid;
}

TEST_F(InternationalizationAnalyzerTest, FindingsInStepOrder) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> keys;
  };
  // Alternate link for "en" with an absolute href, reused below. Pages written out without page()
  // lack the x-default link, which is why missing_x_default appears in those cases.
  const std::string en_alternate = "<link rel=\"alternate\" hreflang=\"en\" href=\"https://example.com/en/\">";
  // Points the cases pin down: a duplicate hreflang is reported instead of having its href
  // checked, and an x-default link counts even with a bad href. Charset and http-equiv compare
  // ignoring ASCII case, but content-language values do not. The first of repeated charset
  // declarations wins: the replace call turns page()'s own utf-8 into latin2, so the added utf-8
  // comes second. dir="rtl" anywhere satisfies an rtl lang or alternate, and three of the six time
  // elements are flagged.
  const Case cases[] = {
      {"a page that passes", page("", "<p>Hello</p>"), {}},
      {"nothing declared",
       "<html><body>x</body></html>",
       {"i18n.missing_lang", "i18n.missing_x_default", "i18n.missing_charset"}},
      {"content language without lang",
       page("<meta http-equiv=\"content-language\" content=\"en\">", "", ""),
       {"i18n.missing_lang", "i18n.mismatch_lang"}},
      {"content language agrees", page("<meta http-equiv=\"content-language\" content=\"en\">", ""), {}},
      {"content language differs in case",
       page("<meta http-equiv=\"content-language\" content=\"EN\">", ""),
       {"i18n.mismatch_lang"}},
      {"invalid lang", page("", "", "lang=\"en-us\""), {"i18n.invalid_lang_code"}},
      {"empty lang", page("", "", "lang=\"\""), {"i18n.invalid_lang_code"}},
      {"duplicate hreflang, its href not parsed",
       page(en_alternate + "<link rel=\"alternate\" hreflang=\"en\" href=\"relative\">", ""),
       {"i18n.duplicate_hreflang"}},
      {"relative hreflang URL",
       page("<link rel=\"alternate\" hreflang=\"es\" href=\"/es/\">", ""),
       {"i18n.invalid_url_hreflang"}},
      {"no x-default",
       "<html lang=\"en\"><head><meta charset=\"utf-8\">" + en_alternate + "</head></html>",
       {"i18n.missing_x_default"}},
      {"x-default with an invalid href still counts",
       "<html lang=\"en\"><head><meta charset=\"utf-8\"><link rel=\"alternate\" hreflang=\"x-default\" "
       "href=\"nowhere\"></head></html>",
       {"i18n.invalid_url_hreflang"}},
      {"charset in capitals",
       "<html lang=\"en\"><head><meta charset=\"UTF-8\">" + en_alternate + "</head></html>",
       {"i18n.missing_x_default"}},
      {"content-type without charset",
       "<html lang=\"en\"><head><meta http-equiv=\"Content-Type\" content=\"text/html\"></head></html>",
       {"i18n.missing_x_default"}},
      // http-equiv values compare ignoring ASCII case, as browsers read them.
      {"content-type in lower case",
       "<html lang=\"en\"><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head></html>",
       {"i18n.missing_x_default"}},
      {"content-type in capitals",
       "<html lang=\"en\"><head><meta http-equiv=\"CONTENT-TYPE\" content=\"text/html; charset=latin2\"></head></html>",
       {"i18n.missing_x_default", "i18n.non_standard_charset"}},
      {"content-type with a non-ASCII letter is no declaration",
       "<html lang=\"en\"><head><meta http-equiv=\"Content-Typ\u00C9\" content=\"text/html; charset=utf-8\">"
       "</head></html>",
       {"i18n.missing_x_default", "i18n.missing_charset"}},
      {"content language in mixed case differs",
       page("<meta http-equiv=\"Content-Language\" content=\"de\">", ""),
       {"i18n.mismatch_lang"}},
      {"content language in capitals agrees",
       page("<meta http-equiv=\"CONTENT-LANGUAGE\" content=\"en\">", ""),
       {}},
      {"repeated declarations: the first counts",
       page("<meta charset=\"utf-8\">", "").replace(page("", "").find("utf-8"), 5, "latin2"),
       {"i18n.non_standard_charset"}},
      {"arabic page without rtl", page("", "", "lang=\"ar\""), {"i18n.rtl_no_support"}},
      {"hebrew alternate without rtl",
       page("<link rel=\"alternate\" hreflang=\"he-IL\" href=\"https://e.com/he\">", ""),
       {"i18n.rtl_no_support"}},
      {"rtl anywhere", page("", "<p dir=\"rtl\">x</p>", "lang=\"ar\""), {}},
      {"two date formats", page("", "<p>2024-01-15 and 15/01/2024</p>"), {"i18n.multiple_date_formats"}},
      {"the same date twice", page("", "<p>2024-01-15 and 2024-01-15</p>"), {}},
      {"two dates of one format", page("", "<p>2024-01-15, 2024-01-16</p>"), {"i18n.multiple_date_formats"}},
      {"markers in marker order",
       page("", "<p>__init__ {{ name }}</p>"),
       {"i18n.untranslated_marker", "i18n.untranslated_marker"}},
      {"markers in scripts count", page("", "<script>var a = `${b}`</script>"), {"i18n.untranslated_marker"}},
      {"time elements",
       page("",
            "<time datetime=\"2024-01-15\">a</time><time datetime=\"10:00\">b</time><time datetime=\"\">c</time>"
            "<time>d</time><time datetime=\"10:00Z\">e</time><time datetime=\"10:00\">f</time>"),
       {"i18n.missing_timezone", "i18n.missing_timezone", "i18n.missing_timezone"}},
  };
  // The same date twice gives no finding, yet two different dates in one pattern do, so the date
  // check counts distinct date strings rather than distinct patterns.
  for (const Case& c : cases) {
    // A fresh analyzer per case, since it holds what it collected in public fields.
    InternationalizationAnalyzer analyzer;
    EXPECT_EQ(keys_of(run(analyzer, c.html)), c.keys) << c.name;
  }
}

TEST_F(InternationalizationAnalyzerTest, MessagesCarryTheirParameters) {
  InternationalizationAnalyzer analyzer;
  // The Content-Type value is lower-cased and the text between the first and second "charset=" is
  // kept, giving "latin-1; " with its separator. The quoted, backslash-escaped href is unwrapped
  // to "/fr/" before being judged relative.
  const std::string html =
      "<html lang=\"EN\"><head><meta http-equiv=\"Content-Type\" content=\"Text/HTML; Charset=Latin-1; charset=x\">"
      "<link rel=\"alternate\" hreflang=\"fr\" href='\"\\/fr\\/\"'>"
      "<link rel=\"alternate\" hreflang=\"fr\" href=\"https://example.com/fr/\"></head>"
      "<body><p>\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA0\xD9\xA1-\xD9\xA1\xD9\xA5 or 2024.1.15 TODO_TRANSLATE</p>"
      "<time datetime=\"\">x</time></body></html>";
  // Messages follow the step order of the keys: the first fr link's invalid URL comes before the
  // duplicate, date formats are joined with ", ", and the empty datetime leaves a message that
  // ends in nothing.
  const std::vector<std::string> expected = {
      "Invalid language code format: EN",
      "Invalid URL in hreflang alternate: /fr/",
      "Duplicate hreflang found: fr",
      "Missing x-default hreflang",
      "Non-standard character encoding: latin-1; ",
      "Multiple date formats detected: \xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA0\xD9\xA1-\xD9\xA1\xD9\xA5, 2024.1.15",
      "Found potential untranslated content marker: TODO_TRANSLATE",
      "Time element missing timezone information: ",
  };
  EXPECT_EQ(messages_of(run(analyzer, html)), expected);
  // lang is kept as written, upper case included, and languages holds it together with each
  // hreflang value, the duplicate collapsed.
  EXPECT_EQ(analyzer.lang, "EN");
  EXPECT_EQ(analyzer.charsets, (std::unordered_set<std::string>{"latin-1; "}));
  EXPECT_EQ(analyzer.languages, (std::unordered_set<std::string>{"EN", "fr"}));
}

TEST_F(InternationalizationAnalyzerTest, CollectsFormatsAndNoTranslateTexts) {
  InternationalizationAnalyzer analyzer;
  run(analyzer, page("",
                     "<p translate=\"no\"><b>Acme</b> Corp</p><p translate=\"yes\">x</p><p translate=no></p>"
                     "<p>1,234.50 USD and 99 \xE2\x82\xAC</p>"));
  // Only the first text under a translate="no" element is collected, "Acme" rather than "Acme
  // Corp"; translate="yes" and a translate=no element with no text add nothing.
  EXPECT_EQ(analyzer.no_translate_texts, std::vector<std::string>{"Acme"});
  // Numbers and currency tokens are collected as sets of the strings exactly as written.
  EXPECT_EQ(analyzer.number_formats, (std::unordered_set<std::string>{"1,234.50", "99"}));
  EXPECT_EQ(analyzer.currency_formats, (std::unordered_set<std::string>{"USD", "\xE2\x82\xAC"}));
  // The analyzer records the page URL that run supplies when the call passes none.
  EXPECT_EQ(analyzer.url, "https://example.com/page.html");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
