#include "seo_analyzer/utils/html/dom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace {

using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Node;
using quenlow::seo_analyzer::html::NodeKind;
using quenlow::seo_analyzer::html::Selector;

Node first(const Document& doc, const char* selector) {
  auto found = doc.select(Selector::must(selector));
  return found.empty() ? Node() : found.front();
}

TEST(HtmlDocument, TreeShapeNamesAndKinds) {
  Document doc = Document::parse("<!DOCTYPE html><TITLE>T</TITLE><P>a<!--c-->b<BR></P>");
  ASSERT_TRUE(doc.document_element());
  EXPECT_EQ(doc.document_element().name(), "html");
  EXPECT_EQ(doc.head().name(), "head");
  EXPECT_EQ(doc.body().name(), "body");
  EXPECT_FALSE(doc.root().parent());
  EXPECT_EQ(doc.root().kind(), NodeKind::Other);
  EXPECT_EQ(doc.document_element().parent(), doc.root());

  Node p = first(doc, "p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p.parent(), doc.body());
  std::vector<Node> kids = p.children();
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0].kind(), NodeKind::Text);
  EXPECT_EQ(kids[0].text_data(), "a");
  EXPECT_EQ(kids[1].kind(), NodeKind::Other);  // the comment
  EXPECT_EQ(kids[1].name(), "");
  EXPECT_EQ(kids[2].text_data(), "b");
  EXPECT_EQ(kids[3].name(), "br");
  EXPECT_EQ(p.first_child(), kids[0]);
  EXPECT_EQ(kids[0].next_sibling(), kids[1]);
  EXPECT_FALSE(kids[3].next_sibling());
  EXPECT_EQ(kids[0].parent(), p);
}

TEST(HtmlDocument, AttributesInSourceOrderFirstDuplicateWins) {
  Document doc = Document::parse("<div data-z=1 ID=x class='' hidden data-a=\"2\" id=y CLASS=z>");
  Node div = first(doc, "div");
  ASSERT_TRUE(div);
  using Pair = std::pair<std::string_view, std::string_view>;
  std::vector<Pair> expected = {{"data-z", "1"}, {"id", "x"}, {"class", ""}, {"hidden", ""}, {"data-a", "2"}};
  EXPECT_EQ(div.attrs(), expected);
  EXPECT_EQ(div.attr("id"), "x");
  EXPECT_EQ(div.attr("ID"), "x");  // names compare ASCII case-insensitively
  ASSERT_TRUE(div.attr("hidden").has_value());
  EXPECT_EQ(*div.attr("hidden"), "");
  EXPECT_TRUE(div.has_attr("class"));
  EXPECT_FALSE(div.attr("title").has_value());
  EXPECT_FALSE(div.has_attr("title"));
}

TEST(HtmlDocument, TextJoinsAllTextBelowIncludingScriptAndStyle) {
  Document doc = Document::parse(
      "<body><h1> Hello <b>big</b>\n<i>World</i> </h1><script>var a = '<b>';</script><style>p{}</style>"
      "<template><p>tpl</p></template></body>");
  EXPECT_EQ(first(doc, "h1").text(), " Hello big\nWorld ");
  EXPECT_EQ(doc.body().text(), " Hello big\nWorld var a = '<b>';p{}tpl");
  Node text_node = first(doc, "h1").first_child();
  EXPECT_EQ(text_node.text(), " Hello ");
}

TEST(HtmlDocument, InnerHtmlOfRawTextElementsIsTheirSourceText) {
  const std::string js = "if (a < b && c > d) { x = \"&amp;\"; } // </p>";
  const std::string css = "a > b { content: \"&\"; }";
  Document doc = Document::parse("<script>" + js + "</script><style>" + css + "</style><noscript><p>x</p></noscript>");
  EXPECT_EQ(first(doc, "script").inner_html(), js);
  EXPECT_EQ(first(doc, "script").text(), js);
  EXPECT_EQ(first(doc, "style").inner_html(), css);
  // Scripting is on, as in a browser: noscript holds raw text.
  EXPECT_EQ(first(doc, "noscript").inner_html(), "<p>x</p>");
  EXPECT_TRUE(doc.select(Selector::must("noscript p")).empty());
}

struct SerializeCase {
  const char* input;
  const char* expected;
};

class HtmlSerialize : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(HtmlSerialize, DocumentHtml) {
  EXPECT_EQ(Document::parse(GetParam().input).html(), GetParam().expected);
}

const SerializeCase kSerializeCases[] = {
    {"", "<html><head></head><body></body></html>"},
    {"<!DOCTYPE html><p>x", "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>"},
    {"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>x",
     "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>"},
    // Text escapes &, <, > and no-break space; quotes stay.
    {"<p>a &amp; b &lt; c &gt; d&nbsp;e \"q\" 's'</p>",
     "<html><head></head><body><p>a &amp; b &lt; c &gt; d&nbsp;e \"q\" 's'</p></body></html>"},
    // Attribute values escape &, " and no-break space; < and > stay.
    {"<a title='&lt;x&gt; &amp; \"q\"&nbsp;' href=/a>l</a>",
     "<html><head></head><body><a title=\"<x> &amp; &quot;q&quot;&nbsp;\" href=\"/a\">l</a></body></html>"},
    {"<br><img src=x alt><input disabled><hr/>",
     "<html><head></head><body><br><img src=\"x\" alt=\"\"><input disabled=\"\"><hr></body></html>"},
    {"<script>a<b && c</script><style>p>q{}</style>",
     "<html><head><script>a<b && c</script><style>p>q{}</style></head><body></body></html>"},
    {"<body><textarea>a<b</textarea><xmp>x<y</xmp>",
     "<html><head></head><body><textarea>a&lt;b</textarea><xmp>x<y</xmp></body></html>"},
    {"<template><p>a</p></template>", "<html><head><template><p>a</p></template></head><body></body></html>"},
    {"<!--c1--><p><!-- x -->y", "<!--c1--><html><head></head><body><p><!-- x -->y</p></body></html>"},
    {"<svg viewBox='0 0 1 1'><use xlink:href='#a'/><foreignObject/></svg>",
     "<html><head></head><body><svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"></use>"
     "<foreignObject></foreignObject></svg></body></html>"},
    {"<table><tr><td>x</table>",
     "<html><head></head><body><table><tbody><tr><td>x</td></tr></tbody></table></body></html>"},
    {"<p>a<b>b<p>c</b>d",
     "<html><head></head><body><p>a<b>b</b></p><p><b>c</b>d</p></body></html>"},
    {"<p>line1\r\nline2\rline3</p>", "<html><head></head><body><p>line1\nline2\nline3</p></body></html>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HtmlSerialize, ::testing::ValuesIn(kSerializeCases));

TEST(HtmlDocument, OuterAndInnerHtml) {
  Document doc = Document::parse("<div id=a><p class=\"x\">t &amp; u</p><br></div>");
  Node div = first(doc, "div");
  EXPECT_EQ(div.inner_html(), "<p class=\"x\">t &amp; u</p><br>");
  EXPECT_EQ(div.outer_html(), "<div id=\"a\"><p class=\"x\">t &amp; u</p><br></div>");
  EXPECT_EQ(div.first_child().first_child().outer_html(), "t &amp; u");
}

TEST(HtmlDocument, FragmentBecomesTheBody) {
  Document doc = Document::parse_fragment("<title>t</title><p>x</p>text");
  ASSERT_TRUE(doc.body());
  ASSERT_TRUE(doc.head());
  EXPECT_FALSE(doc.head().first_child());
  EXPECT_EQ(doc.body().inner_html(), "<title>t</title><p>x</p>text");
  EXPECT_EQ(first(doc, "title").parent(), doc.body());
  EXPECT_EQ(doc.html(), "<html><head></head><body><title>t</title><p>x</p>text</body></html>");
}

TEST(HtmlDocument, ByteOrderMarkIsDroppedAndInvalidBytesBecomeReplacementCharacters) {
  Document bom = Document::parse("\xEF\xBB\xBF<title>t</title>");
  EXPECT_EQ(first(bom, "title").parent(), bom.head());
  EXPECT_EQ(bom.body().text(), "");

  Document bad = Document::parse("<p title=\"\xC3\">a\xFF\xFE b\xE2\x82</p>&#xD800;&#0;");
  const std::string html = bad.html();
  EXPECT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(html)) << html;
  EXPECT_EQ(first(bad, "p").text(), "a\xEF\xBF\xBD\xEF\xBF\xBD b\xEF\xBF\xBD");
  EXPECT_EQ(*first(bad, "p").attr("title"), "\xEF\xBF\xBD");
  EXPECT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(bad.body().text()));
}

// 100 000 levels of nesting: parsing, walking, serializing, selecting and
// destroying must all work without deep recursion.
TEST(HtmlDocument, DeepNestingDoesNotOverflowTheStack) {
  constexpr int kDepth = 100000;
  std::string html;
  html.reserve(kDepth * 6 + 16);
  for (int i = 0; i < kDepth; ++i) html += "<span>";
  html += "deep";
  Document doc = Document::parse(html);
  std::vector<Node> spans = doc.select(Selector::must("span"));
  ASSERT_EQ(spans.size(), static_cast<size_t>(kDepth));
  Node innermost = spans.back();
  int depth = 0;
  for (Node n = innermost; n; n = n.parent()) ++depth;
  EXPECT_EQ(depth, kDepth + 3);  // spans, body, html, document
  EXPECT_EQ(doc.body().text(), "deep");
  EXPECT_EQ(first(doc, "body > span").select(Selector::must("span span")).size(), static_cast<size_t>(kDepth - 1));
  const std::string out = doc.html();
  EXPECT_EQ(out.size(), std::string("<html><head></head><body></body></html>").size() + kDepth * 13 + 4);
  EXPECT_EQ(innermost.outer_html(), "<span>deep</span>");
  Document moved = std::move(doc);
  EXPECT_EQ(moved.body().text(), "deep");
}

TEST(HtmlDocument, ParsersPerThreadAndDocumentsOutliveTheirThread) {
  std::vector<std::thread> threads;
  std::vector<std::optional<Document>> slots(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &slots] {
      for (int i = 0; i < 50; ++i) {
        Document d = Document::parse("<p id=p" + std::to_string(t) + ">" + std::to_string(i) + "</p>");
        if (d.body().text() != std::to_string(i)) return;
        if (i == 49) slots[static_cast<size_t>(t)].emplace(std::move(d));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    ASSERT_TRUE(slots[static_cast<size_t>(t)].has_value());
    const Document& d = *slots[static_cast<size_t>(t)];
    EXPECT_EQ(d.body().text(), "49");
    EXPECT_EQ(*first(d, "p").attr("id"), "p" + std::to_string(t));
  }
}

}  // namespace
