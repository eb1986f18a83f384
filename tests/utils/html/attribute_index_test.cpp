#include "seo_analyzer/utils/html/attribute_index.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::seo_analyzer::html {
namespace {

Node by_id(const Document& doc, const std::string& id) { return doc.select(Selector::must("#" + id)).at(0); }

TEST(AttributeIndex, ElementsBelowAnAncestorByAttributeText) {
  const Document doc = Document::parse(
      "<div id=a link=x><p id=b><link id=c rel=preload href=x.css></p><link rel=preload href=''></div>"
      "<div id=d><link rel=stylesheet href=y.css></div><link rel=preload href=y.css><link rel=preload>");
  const AttributeIndex index(doc, Selector::must("link[rel='preload']"), "href");
  EXPECT_TRUE(index.has_below(by_id(doc, "a"), "x.css"));
  EXPECT_TRUE(index.has_below(by_id(doc, "b"), "x.css"));
  EXPECT_TRUE(index.has_below(by_id(doc, "a"), ""));
  EXPECT_FALSE(index.has_below(by_id(doc, "c"), "x.css"));  // never the element itself
  EXPECT_FALSE(index.has_below(by_id(doc, "a"), "X.css"));
  EXPECT_FALSE(index.has_below(by_id(doc, "d"), "y.css"));  // not a preload link
  EXPECT_TRUE(index.has_below(doc.body(), "y.css"));
  EXPECT_FALSE(index.has_below(by_id(doc, "d"), "z.css"));
  EXPECT_FALSE(index.has_below(Node(), "x.css"));
}

TEST(AttributeIndex, DeepNestingAndManyElements) {
  std::string html = "<svg>";
  for (int i = 0; i < 20000; ++i) html += "<g itemprop=p" + std::to_string(i % 3) + ">";
  const Document doc = Document::parse(html);
  const AttributeIndex index(doc, Selector::must("[itemprop]"), "itemprop");
  const auto all = doc.select(Selector::must("g"));
  std::size_t with_p2_below = 0;
  for (const Node& g : all) with_p2_below += index.has_below(g, "p2") ? 1 : 0;
  // Every g has a deeper g with p2 but the last three (p2, p0, p1).
  EXPECT_EQ(with_p2_below, all.size() - 3);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::html
