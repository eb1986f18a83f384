/*
 * Drives MetadataAnalyzer over HTML snippets through the shared run helper and checks the finding
 * keys and messages, in order, plus the records it keeps in meta_tags, open_graph, twitter_cards
 * and schema_org. Most cases wrap their snippet in with_basics, a head that raises nothing, so
 * each case's keys come from the snippet alone. Each case builds a new analyzer and so starts from
 * empty records. The fixture captures log lines so a test can see which translation keys had no
 * text.
 */
#include "seo_analyzer/analyzers/metadata_analyzer.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/logging.h"

namespace quenlow::seo_analyzer {
namespace {

using Keys = std::vector<std::string>;
using testing::keys_of;
using testing::messages_of;
using testing::run;

class MetadataAnalyzerTest : public testing::AnalyzerTest {
 protected:
  void SetUp() override {
    AnalyzerTest::SetUp();
    // The sink collects every log line into this fixture; TearDown must reset it, because the
    // lambda holds this fixture's pointer and would write into a destroyed vector in later tests.
    logging::set_sink_for_testing([this](logging::Level, std::string_view line) { log_lines.emplace_back(line); });
  }
  void TearDown() override { logging::reset_for_testing(); }

  std::vector<std::string> log_lines;
};

// Fifty bytes is the shortest description with no length finding: the cases below show that 49
// bytes is too short and 160 is the longest accepted.
const std::string DESCRIPTION_OF_50_BYTES(50, 'd');

// A head that raises nothing, followed by the snippet.
std::string with_basics(const std::string& extra) {
  // Each essential name appears once with valid content, plus one og: and one twitter: property,
  // so neither the missing-essential nor the no-OpenGraph and no-Twitter findings fire; the
  // viewport carries both width and initial-scale and the canonical is https with no query or
  // fragment.
  return "<head><meta name=description content='" + DESCRIPTION_OF_50_BYTES +
         "'><meta name=viewport content='width=device-width, initial-scale=1'>"
         "<meta name=robots content='index, follow'><meta name=author content='Ann Author'>"
         "<meta name=canonical content='https://example.com/page'>"
         "<meta property='og:title' content=T><meta name='twitter:title' content=T>" +
         extra + "</head>";
}

std::string meta(const std::string& name, const std::string& content) {
  // Double quotes around both values let content hold spaces and commas; an empty content becomes
  // content="".
  return "<meta name=\"" + name + "\" content=\"" + content + "\">";
}

TEST_F(MetadataAnalyzerTest, FindingsPerSnippet) {
  // Keys are compared as an ordered list, so the order findings are raised in is part of each
  // case, and a repeated key counts once per occurrence.
  struct Case {
    const char* name;
    std::string html;
    Keys keys;
  };
  // Worked points: the bare page lacks all five essential names, giving five missing_essential
  // keys before the two no-metadata keys; robots directives match regardless of case and
  // surrounding spaces, so "NoIndex, Index" conflicts; user-scalable=no forbids zoom while =0 does
  // not; "?#" still counts as a query and a fragment though both are empty; content of two quote
  // characters is too short and no valid canonical; a property attribute names the element just as
  // name does.
  const Case cases[] = {
      {"bare page",
       "<p>x</p>",
       {"meta.missing_essential", "meta.missing_essential", "meta.missing_essential", "meta.missing_essential",
        "meta.missing_essential", "meta.no_opengraph", "meta.no_twitter_card"}},
      {"basics raise nothing", with_basics(""), {}},
      {"empty description",
       with_basics(meta("description", "")),
       {"meta.missing_content", "meta.empty_essential", "meta.description_too_short"}},
      {"description of 160 bytes", with_basics(meta("description", std::string(160, 'd'))), {}},
      {"description of 49 bytes",
       with_basics(meta("description", std::string(49, 'd'))),
       {"meta.description_too_short"}},
      {"description of 161 bytes",
       with_basics(meta("description", std::string(161, 'd'))),
       {"meta.description_too_long"}},
      {"description of 4 bytes",
       with_basics(meta("description", "abcd")),
       {"meta.content_too_short", "meta.description_too_short"}},
      {"author of 4 bytes", with_basics(meta("author", "Anne")), {"meta.content_too_short"}},
      {"author of 5 bytes", with_basics(meta("author", "Annie")), {}},
      {"a property attribute names the element",
       with_basics("<meta property=author content=Anne>"),
       {"meta.content_too_short"}},
      {"robots with both index directives",
       with_basics(meta("robots", "NoIndex, Index")),
       {"meta.robots_conflicting_index", "meta.robots_nofollow_suggestion"}},
      {"robots with both follow directives",
       with_basics(meta("robots", " follow ,NOFOLLOW")),
       {"meta.robots_conflicting_follow"}},
      {"noindex with nofollow", with_basics(meta("robots", "noindex,nofollow")), {}},
      {"viewport without width", with_basics(meta("viewport", "initial-scale=1")), {"meta.viewport_missing_width"}},
      {"viewport without scale, no zoom",
       with_basics(meta("viewport", "width=100, user-scalable=no")),
       {"meta.viewport_missing_scale", "meta.viewport_no_zoom"}},
      {"user-scalable=0 allows zoom", with_basics(meta("viewport", "width=100, initial-scale=1, user-scalable=0")), {}},
      {"canonical with query, fragment and plain scheme",
       with_basics(meta("canonical", "http://example.com/a?b=1#top")),
       {"meta.canonical_has_fragment", "meta.canonical_has_query", "meta.canonical_not_https"}},
      {"canonical with empty query and fragment",
       with_basics(meta("canonical", "https://example.com/a?#")),
       {"meta.canonical_has_fragment", "meta.canonical_has_query"}},
      {"relative canonical", with_basics(meta("canonical", "/page")), {"meta.canonical_invalid_format"}},
      {"canonical of quotes only",
       with_basics("<meta name=canonical content='\"\"'>"),
       {"meta.content_too_short", "meta.canonical_invalid_format"}},
      {"empty canonical",
       with_basics(meta("canonical", "")),
       {"meta.missing_content", "meta.empty_essential", "meta.canonical_empty"}},
      {"Open Graph article without its properties",
       with_basics("<meta property='og:type' content=article>"),
       {"meta.og_missing_property", "meta.og_missing_property", "meta.og_missing_property"}},
      {"Open Graph website", with_basics("<meta property='og:type' content=website>"), {}},
      {"Twitter summary without description",
       with_basics("<meta name='twitter:card' content=summary>"),
       {"meta.twitter_missing_field"}},
  };
  for (const Case& c : cases) {
    // A new analyzer per case keeps one case's records out of the next.
    MetadataAnalyzer analyzer;
    EXPECT_EQ(keys_of(run(analyzer, c.html)), c.keys) << c.name;
  }
}

TEST_F(MetadataAnalyzerTest, MissingEssentialNamesComeInListedOrderWithTheirTexts) {
  MetadataAnalyzer analyzer;
  // Name matching is exact, so "Description" does not supply description, and a link with
  // rel=canonical is no canonical meta; the missing names come out in the table's order, skipping
  // robots, which is present.
  const auto findings = run(analyzer, "<head><meta name=Description content='" + DESCRIPTION_OF_50_BYTES +
                                          "'><link rel=canonical href='https://example.com/'>" +
                                          meta("robots", "index, follow") + "</head>");
  EXPECT_EQ(messages_of(findings), (Keys{"Missing essential meta tag: description", "Missing essential meta tag: viewport",
                                      "Missing essential meta tag: author", "Missing essential meta tag: canonical",
                                      "No OpenGraph metadata found", "No Twitter Card metadata found"}));
  // Only the two meta elements are recorded, not the link; the capitalised name is kept as written
  // and has no issues of its own.
  ASSERT_EQ(analyzer.meta_tags.size(), 2u);
  EXPECT_EQ(analyzer.meta_tags[0].name, "Description");
  EXPECT_TRUE(analyzer.meta_tags[0].issues.empty());
}

TEST_F(MetadataAnalyzerTest, FindingsCarryTheirParameters) {
  MetadataAnalyzer analyzer;
  const auto findings = run(analyzer, with_basics(meta("author", "") + "<meta property='og:type' content=article>"
                                                                       "<meta name='twitter:card' content=summary>"));
  EXPECT_EQ(messages_of(findings), (Keys{"Missing content for author", "Empty content for essential meta tag: author",
                                      "Missing required OpenGraph property for type article: published_time",
                                      "Missing required OpenGraph property for type article: modified_time",
                                      "Missing required OpenGraph property for type article: author",
                                      "Missing required Twitter Card field for type summary: description"}));
  // Only the element's own issues are in its record; "missing content" is a page finding.
  EXPECT_EQ(keys_of(analyzer.meta_tags.back().issues), Keys{});
  // The seven basics fill meta_tags 0 to 6, so the empty author is at 7, followed by og:type and
  // twitter:card; the missing Twitter field is not in the last element's record.
  EXPECT_EQ(keys_of(analyzer.meta_tags[7].issues), (Keys{"meta.empty_essential"}));
}

TEST_F(MetadataAnalyzerTest, KeysWithoutTextShowTheKey) {
  MetadataAnalyzer analyzer;
  const auto findings = run(analyzer, with_basics(meta("canonical", "/page")));
  // A key with no translation in any locale becomes its own message, and one log line says so.
  EXPECT_EQ(messages_of(findings), (Keys{"meta.canonical_invalid_format"}));
  EXPECT_EQ(log_lines,
            (std::vector<std::string>{"Translation for key 'meta.canonical_invalid_format' not found in any locale"}));
}

TEST_F(MetadataAnalyzerTest, OpenGraphAndTwitterRecords) {
  MetadataAnalyzer analyzer;
  run(analyzer,
      "<meta property='og:og:image' content=a.png><meta property='og:type' content=book>"
      "<meta property='og:type' content=website><meta property='og:title'>"
      "<meta name='twitter:title' content=T><meta name='twitter:site'>");
  // All og: properties form one record: og:og:image still yields the key "image", the later
  // og:type website replaces book, and og:title without content is left out.
  ASSERT_EQ(analyzer.open_graph.size(), 1u);
  EXPECT_EQ(analyzer.open_graph[0].og_type, "website");
  EXPECT_EQ(analyzer.open_graph[0].properties,
            (std::map<std::string, std::string>{{"image", "a.png"}, {"type", "website"}}));
  // The twitter: fields likewise form one record; with no twitter:card its card_type is empty and
  // it carries no issues, and twitter:site, lacking content, is dropped.
  ASSERT_EQ(analyzer.twitter_cards.size(), 1u);
  EXPECT_EQ(analyzer.twitter_cards[0].card_type, "");
  EXPECT_EQ(analyzer.twitter_cards[0].fields, (std::map<std::string, std::string>{{"title", "T"}}));
  EXPECT_TRUE(analyzer.twitter_cards[0].issues.empty());
}

// The meta elements are the document tree's, in its order: those in light
// children that slots show in the other order are read as they stand in
// the document (a later og:type replaces an earlier one), and one in a
// shadow root is none of the document's.
TEST_F(MetadataAnalyzerTest, MetaElementsAreTheDocumentTreesInItsOrder) {
  MetadataAnalyzer analyzer;
  const auto findings =
      run(analyzer,
          "<!DOCTYPE html><body><div><template shadowrootmode=\"open\"><meta name=\"canonical\" content=\"\">"
          "<slot name=\"b\"></slot><slot name=\"a\"></slot></template><section slot=\"a\"><meta name=\"canonical\" "
          "content=\"http://example.com/a\"><meta property=\"og:type\" content=\"article\"></section><section "
          "slot=\"b\"><meta name=\"canonical\" content=\"https://example.com/b?q\"><meta property=\"og:type\" "
          "content=\"website\"></section></div>");
  // Four elements in source order: section a's canonical and og:type at 0 and 1, section b's at 2
  // and 3; the shadow root's empty canonical is not among them.
  ASSERT_EQ(analyzer.meta_tags.size(), 4u);
  EXPECT_EQ(analyzer.meta_tags[0].content, "http://example.com/a");
  EXPECT_EQ(keys_of(analyzer.meta_tags[0].issues), (Keys{"meta.canonical_not_https"}));
  EXPECT_EQ(analyzer.meta_tags[2].content, "https://example.com/b?q");
  EXPECT_EQ(keys_of(analyzer.meta_tags[2].issues), (Keys{"meta.canonical_has_query"}));
  ASSERT_EQ(analyzer.open_graph.size(), 1u);
  EXPECT_EQ(analyzer.open_graph[0].og_type, "website");
  // An empty canonical would raise this key, so its absence shows that the template's meta was
  // never read.
  for (const auto& finding : findings) EXPECT_NE(finding.key, "meta.canonical_empty");
}

TEST_F(MetadataAnalyzerTest, SchemaOrgJsonLdAndMicrodata) {
  struct Case {
    const char* name;
    std::string extra;
    Keys keys;
  };
  // Two schema.org items, one written with https and one with http, so both schemes count as
  // schema.org microdata.
  const std::string microdata =
      "<div itemscope itemtype='https://schema.org/Product'><span itemprop=name>Tea</span></div>"
      "<div itemscope itemtype='http://schema.org/Offer'><span itemprop=price>3</span></div>";
  auto script = [](const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; };
  // An array at the top level or a list of types leaves no usable @type; an empty script fails to
  // parse like malformed text; a type without a table entry needs no properties. Microdata beside
  // valid JSON-LD raises nothing, but beside a malformed block each schema.org item raises
  // using_microdata, and an item of another vocabulary raises nothing. An unclosed nesting 100 000
  // deep ends in the same invalid-JSON finding as any malformed script.
  const Case cases[] = {
      {"an array", script(R"([{"@type":"Product"}])"), {"meta.schema_missing_type"}},
      {"a type list", script(R"({"@type":["Product","Thing"]})"), {"meta.schema_missing_type"}},
      {"malformed", script(R"({"@type":)"), {"meta.schema_invalid_json"}},
      {"an empty script", script(""), {"meta.schema_invalid_json"}},
      {"a product without offers and brand",
       script(R"({"@context":"https://schema.org","@type":"Product","name":"Tea","description":"Green"})"),
       {"meta.schema_missing_property", "meta.schema_missing_property"}},
      {"a type without a table entry", script(R"({"@type":"WebPage"})"), {}},
      {"JSON-LD and microdata", script(R"({"@type":"WebPage"})") + microdata, {}},
      {"malformed JSON-LD and microdata",
       script("{") + microdata,
       {"meta.schema_invalid_json", "meta.schema_using_microdata", "meta.schema_using_microdata"}},
      {"microdata of another vocabulary", "<div itemscope itemtype='https://example.org/Thing'></div>", {}},
      {"JSON-LD nested 100 000 deep", script(std::string(100000, '[')), {"meta.schema_invalid_json"}},
  };
  for (const Case& c : cases) {
    MetadataAnalyzer analyzer;
    // with_basics places the script in the head, so any key here is a schema finding.
    EXPECT_EQ(keys_of(run(analyzer, with_basics(c.extra))), c.keys) << c.name;
  }
}

TEST_F(MetadataAnalyzerTest, SchemaOrgRecords) {
  MetadataAnalyzer analyzer;
  const auto findings =
      run(analyzer, with_basics(R"(<script type='application/ld+json'>{"@type":"Event","@context":"x",)"
                                R"("name":null,"startDate":"2024"}</script><script type='application/ld+json'>)"
                                R"({"@type":}</script>)"));
  // Two findings: the Event lacks location, and the second script fails to parse; the message
  // carries the JSON library's own error, where column 10 is the "}" after "@type":.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].message, "Missing required Schema.org property for type Event: location");
  EXPECT_EQ(findings[1].message,
            "Invalid Schema.org JSON-LD: parse error at line 1, column 10: syntax error while parsing value - "
            "unexpected '}'; expected '[', '{', or a literal");
  // Only the parsed script yields a record; its properties leave out @type and @context and keep a
  // null value as null.
  ASSERT_EQ(analyzer.schema_org.size(), 1u);
  EXPECT_EQ(analyzer.schema_org[0].schema_type, "Event");
  EXPECT_EQ(analyzer.schema_org[0].properties,
            (std::map<std::string, nlohmann::json>{{"name", nullptr}, {"startDate", "2024"}}));

  MetadataAnalyzer micro;
  run(micro,
      "<div itemscope itemtype=Product><b itemprop=name>A</b></div>"
      "<p itemtype='https://schema.org/'></p><p itemtype='schema.org'></p>");
  // Of the three itemtype values, two give records: one with an empty type and one whose type is
  // the bare text schema.org, which alone carries using_microdata.
  ASSERT_EQ(micro.schema_org.size(), 2u);
  EXPECT_EQ(micro.schema_org[0].schema_type, "");
  EXPECT_EQ(micro.schema_org[1].schema_type, "schema.org");
  EXPECT_EQ(keys_of(micro.schema_org[1].issues), (Keys{"meta.schema_using_microdata"}));
}

TEST_F(MetadataAnalyzerTest, SwitchesTurnOffTheirChecks) {
  const std::string html = with_basics(
      "<meta property='og:type' content=article><meta name='twitter:card' content=app>"
      R"(<script type='application/ld+json'>{"@type":"Person"}</script>)");
  MetadataAnalyzer no_required;
  no_required.check_required_properties = false;
  // With required properties off, the article without its og: properties, the app card and the
  // Person all raise nothing.
  EXPECT_EQ(keys_of(run(no_required, html)), Keys{});

  MetadataAnalyzer none;
  none.check_json_ld = none.check_open_graph = none.check_twitter = false;
  // With the three checks off, only the five missing essential names remain: no OpenGraph or
  // Twitter absence findings, and the malformed script is not parsed, so it raises nothing and
  // leaves no record.
  EXPECT_EQ(keys_of(run(none, "<script type='application/ld+json'>{</script>")),
            (Keys{"meta.missing_essential", "meta.missing_essential", "meta.missing_essential",
                  "meta.missing_essential", "meta.missing_essential"}));
  EXPECT_TRUE(none.schema_org.empty());
}

}  // namespace
}  // namespace quenlow::seo_analyzer
