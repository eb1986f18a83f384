#include "seo_analyzer/utils/html/attribute_index.h"

#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace {

using quenlow::seo_analyzer::html::AttributeIndex;
using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Node;
using quenlow::seo_analyzer::html::Selector;

Node by_id(const Document& doc, const char* id) { return doc.select_first(Selector::must(std::string("#") + id)); }

TEST(AttributeIndex, AnswersForTheSubtreeOnlyAndByExactValue) {
  const Document doc = Document::parse(R"(<html id=html><head id=head>
    <link id=l1 rel=preload href="/a.js"><link rel=stylesheet href="/s.css"></head>
    <body id=body><div id=outer><link id=l2 rel=preload href="/b.js"><div id=inner></div></div>
    <link rel=preload></body></html>)");
  const AttributeIndex index(doc, Selector::must("link[rel='preload']"), "href");
  struct Case {
    const char* root;
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {"html", "/a.js", true},   {"head", "/a.js", true},   {"body", "/a.js", false}, {"body", "/b.js", true},
      {"outer", "/b.js", true},  {"inner", "/b.js", false}, {"l2", "/b.js", true},  // the element itself counts
      {"html", "/s.css", false},                                                    // matches no selector
      {"html", "/A.js", false},                                                     // exact value
      {"html", "", false},  // a link without href is not indexed
  };
  for (const Case& c : cases)
    EXPECT_EQ(index.in_subtree(by_id(doc, c.root), c.value), c.expected) << c.root << " " << c.value;
  EXPECT_FALSE(index.in_subtree(Node(), "/a.js"));
}

TEST(AttributeIndex, BelowLeavesOutTheRootItself) {
  const Document doc = Document::parse(
      "<div id=item itemprop=name><p id=p itemprop=name><b id=b itemprop=price>x</b></p></div><i id=i itemprop=sku>");
  const AttributeIndex index(doc, Selector::must("[itemprop]"), "itemprop");
  EXPECT_TRUE(index.below(by_id(doc, "item"), "name"));
  EXPECT_FALSE(index.below(by_id(doc, "p"), "name"));  // only itself
  EXPECT_TRUE(index.in_subtree(by_id(doc, "p"), "name"));
  EXPECT_TRUE(index.below(by_id(doc, "p"), "price"));
  EXPECT_FALSE(index.below(by_id(doc, "b"), "price"));
  EXPECT_FALSE(index.below(by_id(doc, "item"), "sku"));  // a later sibling
  EXPECT_FALSE(index.below(Node(), "name"));
}

// Deep nesting: every question is a binary search, not a walk of the subtree.
TEST(AttributeIndex, DeepNestingAndManyElements) {
  std::string html = "<svg>";
  for (int i = 0; i < 20000; ++i) html += "<g itemprop=p" + std::to_string(i % 3) + ">";
  const Document doc = Document::parse(html);
  const AttributeIndex index(doc, Selector::must("[itemprop]"), "itemprop");
  const auto all = doc.select(Selector::must("g"));
  ASSERT_EQ(all.size(), 20000u);
  // The parser nests the groups 512 levels deep and makes the rest siblings
  // there: each of the nested ones has a g with p2 below it, none of the
  // siblings has, as a selection below each group finds.
  const Selector p2 = Selector::must("[itemprop=p2]");
  std::size_t with_p2_below = 0, expected = 0;
  for (const Node& g : all) {
    with_p2_below += index.below(g, "p2") ? 1 : 0;
    expected += g.select(p2).empty() ? 0 : 1;
  }
  EXPECT_EQ(with_p2_below, expected);
  EXPECT_GT(expected, 500u);
  EXPECT_LT(expected, 520u);
}

TEST(SelectFirst, StopsAtTheFirstMatchInDocumentOrder) {
  const Document doc =
      Document::parse("<div id=a><p id=p1></p><span id=s1></span></div><p id=p2></p><span id=s2></span>");
  EXPECT_EQ(doc.select_first(Selector::must("span, p")).attr("id"), "p1");
  EXPECT_EQ(by_id(doc, "a").select_first(Selector::must("span")).attr("id"), "s1");
  EXPECT_EQ(doc.select_first(Selector::must("[id=s2]")).attr("id"), "s2");
  EXPECT_FALSE(doc.select_first(Selector::must("table")));
  EXPECT_FALSE(by_id(doc, "a").select_first(Selector::must("#a")));  // never the element itself
}

}  // namespace
