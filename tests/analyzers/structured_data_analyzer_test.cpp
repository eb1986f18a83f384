/*
 * Checks what StructuredDataAnalyzer reports for JSON-LD script blocks, microdata itemscope
 * elements and RDFa typeof elements, and what it stores in json_ld_items, microdata_items,
 * rdfa_items and seen_types. Each test builds its analyzer with create(), feeds it a page through
 * run, and compares keys_of or messages_of lists, so the order of the findings is part of every
 * expectation. The tests cover the per-type property lists, what counts as present or missing, how
 * far arrays and nesting are unpacked, and the switches that turn off groups of checks.
 */
#include "seo_analyzer/analyzers/structured_data_analyzer.h"

#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/utils/html/selector.h"
#include "analyzers/analyzer_test_support.h"

namespace quenlow::seo_analyzer {
namespace {

using Keys = std::vector<std::string>;
using testing::keys_of;
using testing::messages_of;
using testing::run;

// Adds nothing of its own; all setup comes from testing::AnalyzerTest.
class StructuredDataAnalyzerTest : public testing::AnalyzerTest {};

// The JSON is pasted in unescaped, so an empty argument gives an empty script and unbalanced text
// stays unbalanced.
std::string json_ld(const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; }

// Finding keys that recur in the expectations below.
const char* REQUIRED = "structured_data.missing_required_property";
const char* RECOMMENDED = "structured_data.missing_recommended_property";
const char* DEPRECATED = "structured_data.deprecated_property_usage";
const char* MISSING_TYPE = "structured_data.json_ld_item_missing_type";

TEST_F(StructuredDataAnalyzerTest, FindingsPerSnippet) {
  struct Case {
    const char* name;
    std::string html;
    Keys keys;
  };
  // A BreadcrumbList that draws no findings by itself, so any finding in a case that embeds it
  // comes from what surrounds it.
  const std::string breadcrumbs = R"({"@type":"BreadcrumbList","itemListElement":[]})";
  // Read together, the Product cases fix the lists: name only misses four required and four
  // recommended properties, name and image in microdata miss three required ones, and the nested
  // test below misses only image and description when name, offers and brand are present. So the
  // required ones are name, image, description, offers and brand, and the other four keys are
  // recommended. Microdata items draw no recommended findings here. Any value, even null, empty or
  // false, counts as present, and type names are matched case-sensitively.
  const Case cases[] = {
      {"no structured data", "<p>x</p>", {}},
      {"a product with a name only",
       json_ld(R"({"@context":"https://schema.org","@type":"Product","name":"Tea"})"),
       {REQUIRED, REQUIRED, REQUIRED, REQUIRED, RECOMMENDED, RECOMMENDED, RECOMMENDED, RECOMMENDED}},
      {"present but null counts as present",
       json_ld(R"({"@type":"Product","name":"Tea","image":"","description":[],"offers":null,"brand":{},)"
               R"("sku":0,"mpn":false,"review":[],"aggregateRating":null})"),
       {}},
      {"a list of types counts as missing", json_ld(R"({"@type":["Product","Thing"],"name":"Tea"})"), {MISSING_TYPE}},
      {"an array with a complete item and one without a type",
       json_ld("[" + breadcrumbs + R"(,{"name":"x"}])"),
       {MISSING_TYPE}},
      {"a graph is not unpacked",
       json_ld(R"({"@context":"https://schema.org","@graph":[{"@type":"Product"}]})"),
       {MISSING_TYPE}},
      {"nested arrays are not unpacked", json_ld("[[" + breadcrumbs + "]]"), {MISSING_TYPE}},
      {"a number", json_ld("42"), {"structured_data.json_ld_not_an_object_or_array"}},
      {"an empty script", json_ld(""), {"structured_data.invalid_json_ld"}},
      {"nested 100 000 deep", json_ld(std::string(100000, '[')), {"structured_data.invalid_json_ld"}},
      {"deprecated properties",
       json_ld(R"({"@type":"Offer","map":1,"offers":{"usedCondition":1},"usedCondition":2})"),
       {DEPRECATED, DEPRECATED}},
      {"a type in no table", json_ld(R"({"@type":"WebPage"})"), {}},
      {"a lower-case type", json_ld(R"({"@type":"product"})"), {}},
      {"microdata product with name and image",
       "<div itemscope itemtype='https://schema.org/Product'><span itemprop=name>Tea</span>"
       "<img itemprop=image src=tea.png></div>",
       {REQUIRED, REQUIRED, REQUIRED}},
      {"microdata type ending in a slash", "<div itemscope itemtype='https://schema.org/'></div>", {}},
      {"microdata without itemtype", "<div itemscope><span itemprop=name>x</span></div>", {}},
      {"RDFa person",
       "<div vocab='https://schema.org/' typeof='https://schema.org/Person'>"
       "<span property=name>Ann</span><meta property=givenName content=Ann></div>",
       {REQUIRED}},
      {"RDFa with a prefixed type", "<div typeof='schema:Product'></div>", {}},
  };
  // A fresh analyzer per case keeps items and seen types from earlier snippets out of the result;
  // the case name tags any failure.
  for (const Case& c : cases) {
    auto analyzer = StructuredDataAnalyzer::create();
    EXPECT_EQ(keys_of(run(analyzer, c.html)), c.keys) << c.name;
  }
}

// Mixes a JSON-LD Organization with a microdata Event. The JSON-LD findings come first, in
// required, recommended, deprecated order, and the microdata ones follow; a schema.org type given
// over plain http is still recognised.
TEST_F(StructuredDataAnalyzerTest, FindingsNameThePropertyAndType) {
  auto analyzer = StructuredDataAnalyzer::create();
  const auto findings = run(analyzer, json_ld(R"({"@type":"Organization","name":"A","logo":"l","url":"u",)"
                                              R"("contactPoint":{},"refundType":"x"})") +
                                          "<p itemscope itemtype='http://schema.org/Event'>"
                                          "<time itemprop=startDate datetime=2024-01-01>Jan</time></p>");
  EXPECT_EQ(messages_of(findings),
            (Keys{"Missing required property 'address' for type 'Organization'.",
                  "Missing recommended property 'sameAs' for type 'Organization'.",
                  "structured_data.deprecated_property_usage", "Missing required property 'name' for type 'Event'.",
                  "Missing required property 'location' for type 'Event'."}));
  // The deprecated finding's message equals its key, which is why this one is also checked by key.
  EXPECT_EQ(findings[2].key, DEPRECATED);
  // Only the JSON-LD item lands in json_ld_items and seen_types. Its five properties are the keys
  // other than @type, and it carries the same three findings that were reported.
  ASSERT_EQ(analyzer.json_ld_items.size(), 1u);
  EXPECT_EQ(analyzer.json_ld_items[0].item_type, "Organization");
  EXPECT_EQ(analyzer.json_ld_items[0].properties.size(), 5u);
  EXPECT_EQ(keys_of(analyzer.json_ld_items[0].warnings), (Keys{REQUIRED, RECOMMENDED, DEPRECATED}));
  EXPECT_EQ(analyzer.seen_types, (std::set<std::string>{"Organization"}));
}

// An item of a type with no checks is still stored, but only with its name: the @id key and the
// empty key are dropped. The entry without @type is not stored, the microdata item with a
// non-schema.org type is kept, and a bare RDFa typeof word is stored as the type itself.
TEST_F(StructuredDataAnalyzerTest, ItemsAreStoredEvenWithoutChecks) {
  auto analyzer = StructuredDataAnalyzer::create();
  run(analyzer, json_ld(R"([{"@type":"WebPage","@id":"x","":1,"name":"n"},{"name":"no type"}])") +
                    "<div itemscope itemtype='https://example.org/Thing'></div><div typeof=Thing></div>");
  ASSERT_EQ(analyzer.json_ld_items.size(), 1u);
  EXPECT_EQ(analyzer.json_ld_items[0].properties, (std::map<std::string, nlohmann::json>{{"name", "n"}}));
  EXPECT_EQ(analyzer.seen_types, (std::set<std::string>{"WebPage"}));
  EXPECT_EQ(analyzer.microdata_items.size(), 1u);
  ASSERT_EQ(analyzer.rdfa_items.size(), 1u);
  EXPECT_EQ(analyzer.rdfa_items[0].item_type, "Thing");
}

// Each itemprop value is compared whole and case-sensitively: 'address name' counts as neither,
// Address is not address, a property outside the item does not count, and the item's own itemprop
// does not name it. So the first Organization misses name and address, while the second finds
// both, however deep below it they sit.
TEST_F(StructuredDataAnalyzerTest, MicrodataPropertiesAreWholeAttributeTextsBelowTheItem) {
  auto analyzer = StructuredDataAnalyzer::create();
  const auto findings = run(analyzer,
                            "<div itemscope itemtype='https://schema.org/Organization' itemprop=name>"
                            "<span itemprop='address name'>x</span><span itemprop=Address>y</span></div>"
                            "<span itemprop=address>outside</span>"
                            "<div itemscope itemtype='https://schema.org/Organization'><b><i itemprop=address></i></b>"
                            "<a itemprop=name href=/></a></div>");
  EXPECT_EQ(messages_of(findings), (Keys{"Missing required property 'name' for type 'Organization'.",
                                      "Missing required property 'address' for type 'Organization'."}));
}

TEST_F(StructuredDataAnalyzerTest, NestedMicrodataItemsAreVisitedOnce) {
  auto analyzer = StructuredDataAnalyzer::create();
  const auto findings = run(
      analyzer,
      "<div itemscope itemtype='https://schema.org/Product'><span itemprop=name>Tea</span>"
      "<div itemprop=offers itemscope itemtype='https://schema.org/Person'><span itemprop=brand>B</span></div></div>");
  // The outer item has the offer's properties too; the offer is an item of its own.
  EXPECT_EQ(messages_of(findings), (Keys{"Missing required property 'image' for type 'Product'.",
                                      "Missing required property 'description' for type 'Product'.",
                                      "Missing required property 'name' for type 'Person'.",
                                      "Missing required property 'givenName' for type 'Person'.",
                                      "Missing required property 'familyName' for type 'Person'."}));
  // Items are stored outer first, in document order, and the outer Product's two warnings are
  // image and description.
  ASSERT_EQ(analyzer.microdata_items.size(), 2u);
  EXPECT_EQ(keys_of(analyzer.microdata_items[0].warnings), (Keys{REQUIRED, REQUIRED}));
}

// Each item is read once, whatever the depth: listing the nested items in
// every item around them would take exponential time here.
TEST_F(StructuredDataAnalyzerTest, DeepChainOfNestedItems) {
  std::string html;
  // The divs are never closed, so each item holds every item opened after it.
  for (int i = 0; i < 60; ++i) html += "<div itemscope itemprop=name itemtype='https://schema.org/Person'>";
  html += "x";
  auto analyzer = StructuredDataAnalyzer::create();
  const auto findings = run(analyzer, html);
  // Every item but the innermost has a name below it; all lack givenName and familyName.
  EXPECT_EQ(findings.size(), 59u * 2 + 3);
  EXPECT_EQ(analyzer.microdata_items.size(), 60u);
}

// Turning off check_required_properties silences the recommended findings too, and the microdata
// and RDFa switches stop those items from being collected at all. What remains is the unparsable
// '{', the bare true, and the 1 inside an array, which counts as an item without a type.
TEST_F(StructuredDataAnalyzerTest, SwitchesOffLeaveOnlyTheReadabilityChecks) {
  auto analyzer = StructuredDataAnalyzer::create();
  analyzer.check_required_properties = false;
  analyzer.check_deprecated_properties = false;
  analyzer.check_microdata = false;
  analyzer.check_rdfa = false;
  const auto findings =
      run(analyzer, json_ld(R"({"@type":"Product","map":1})") + json_ld("{") + json_ld("true") + json_ld("[1]") +
                        "<div itemscope itemtype='https://schema.org/Product'></div>"
                        "<div typeof='https://schema.org/Product'></div>");
  EXPECT_EQ(keys_of(findings),
            (Keys{"structured_data.invalid_json_ld", "structured_data.json_ld_not_an_object_or_array", MISSING_TYPE}));
  // The Product is still stored even though none of its properties are checked.
  EXPECT_EQ(analyzer.json_ld_items.size(), 1u);
  EXPECT_TRUE(analyzer.microdata_items.empty());
  EXPECT_TRUE(analyzer.rdfa_items.empty());
}

}  // namespace
}  // namespace quenlow::seo_analyzer
