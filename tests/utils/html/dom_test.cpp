#include "seo_analyzer/utils/html/dom.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <mycore/utils/mchar_async.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "seo_analyzer/utils/html/parser_mends.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace {

using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Node;
using quenlow::seo_analyzer::html::NodeKind;
using quenlow::seo_analyzer::html::Scripting;
using quenlow::seo_analyzer::html::Selector;

Node first(const Document& doc, const char* selector) {
  auto found = doc.select(Selector::must(selector));
  return found.empty() ? Node() : found.front();
}

// The depth of the deepest element below the document node, found without
// recursion.
size_t tree_depth(const Document& doc) {
  size_t depth = 0, deepest = 0;
  quenlow::seo_analyzer::html::walk(
      doc.root(),
      [&](const Node& n) {
        if (!n.is_element()) return false;
        deepest = std::max(deepest, ++depth);
        return true;
      },
      [&](const Node&) { --depth; });
  return deepest;
}

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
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

// Character references stay as written in raw text, also after an end tag
// of another element inside it (where the parser library would decode them).
TEST(HtmlDocument, RawTextKeepsCharacterReferences) {
  struct Case {
    const char* html;
    const char* selector;
    const char* text;
  };
  const Case cases[] = {
      {"<style>a{} </b> b::after{content:'&amp;'}</style>", "style", "a{} </b> b::after{content:'&amp;'}"},
      {"<style>x{} &amp; </b>\r\ny&lt;</style>", "style", "x{} &amp; </b>\ny&lt;"},
      {"<body><noscript><a>x</a><img src='?a=1&amp;b=2'></noscript>", "noscript",
       "<a>x</a><img src='?a=1&amp;b=2'>"},
      {"<body><iframe></math>&lt;</iframe>", "iframe", "</math>&lt;"},
      {"<script>if (a</b) x = '&amp;';</script>", "script", "if (a</b) x = '&amp;';"},
      {"<body><xmp></i>&copy;</xmp>", "xmp", "</i>&copy;"},
      {"<title>&amp;</title>", "title", "&"},                  // RCDATA decodes
      {"<body><textarea></b>&amp;</textarea>", "textarea", "</b>&"},
  };
  for (const Case& c : cases) {
    Document doc = Document::parse(c.html);
    Node n = first(doc, c.selector);
    ASSERT_TRUE(n) << c.html;
    EXPECT_EQ(n.text(), c.text) << c.html;
  }
  Document doc = Document::parse(std::string("<style>\0</b>&amp;</style>", 25));
  EXPECT_EQ(first(doc, "style").inner_html(), "\xEF\xBF\xBD</b>&amp;");
}

TEST(HtmlDocument, NullHandleGivesEmptyResults) {
  Node null;
  EXPECT_FALSE(null);
  EXPECT_EQ(null.kind(), NodeKind::Other);
  EXPECT_EQ(null.name(), "");
  EXPECT_FALSE(null.attr("id").has_value());
  EXPECT_TRUE(null.attrs().empty());
  EXPECT_EQ(null.text_data(), "");
  EXPECT_FALSE(null.parent());
  EXPECT_TRUE(null.children().empty());
  EXPECT_FALSE(null.first_child());
  EXPECT_FALSE(null.next_sibling());
  EXPECT_EQ(null.text(), "");
  EXPECT_EQ(null.trimmed_text(), "");
  EXPECT_EQ(null.inner_html(), "");
  EXPECT_EQ(null.outer_html(), "");
  EXPECT_TRUE(null.select(Selector::must("*")).empty());
  EXPECT_FALSE(null.matches(Selector::must("*")));
  // A frameset document has no body.
  Document doc = Document::parse("<frameset><frame src=a></frameset>");
  EXPECT_FALSE(doc.body());
  EXPECT_EQ(doc.body().text(), "");
}

TEST(HtmlDocument, NamespacedAttributesKeepTheirPrefix) {
  Document doc = Document::parse(
      "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><a xlink:href='#x' href='#y' xml:lang='en'/></svg>");
  Node a = first(doc, "svg > a");
  ASSERT_TRUE(a);
  using Pair = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(a.attrs(), (std::vector<Pair>{{"xlink:href", "#x"}, {"href", "#y"}, {"xml:lang", "en"}}));
  EXPECT_EQ(*a.attr("href"), "#y");
  EXPECT_EQ(*a.attr("xlink:href"), "#x");
  EXPECT_EQ(*first(doc, "svg").attr("xmlns:xlink"), "http://www.w3.org/1999/xlink");
}

TEST(HtmlDocument, ManyAttributesWithRepeats) {
  std::string html = "<p";
  for (int i = 0; i < 100; ++i) html += " a" + std::to_string(i) + "=" + std::to_string(i);
  for (int i = 0; i < 100; i += 7) html += " a" + std::to_string(i) + "=dup";
  html += ">";
  Document doc = Document::parse(html);
  Node p = first(doc, "p");
  auto attrs = p.attrs();
  ASSERT_EQ(attrs.size(), 100u);
  EXPECT_EQ(attrs[99].first, "a99");
  EXPECT_EQ(*p.attr("a63"), "63");
}

TEST(HtmlDocument, NullCharacters) {
  const std::string html("<p title='x\0y'>a\0b</p><script>c\0d</script>", 42);
  Document doc = Document::parse(html);
  EXPECT_EQ(first(doc, "p").text(), "ab");  // dropped from body text, as browsers do
  EXPECT_EQ(*first(doc, "p").attr("title"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(first(doc, "script").text(), "c\xEF\xBF\xBD" "d");
}

// NUL characters wherever a page may hold them, in runs and beside
// multi-byte characters. As the HTML Standard and Chromium read them: a NUL
// in text that the insertion modes take (body, table, select, the HTML and
// MathML text integration points of foreign content) is dropped, and text
// of nothing but NULs is no text at all (Chromium skips them before the
// tree builder); everywhere else a NUL is U+FFFD (attribute values,
// RCDATA, raw text, comments, plaintext, SVG text, CDATA sections). The
// newline that a pre or listing drops from the start of its text is looked
// for after the NULs are dropped, and after NULs alone in the next text, as
// in Chromium.
TEST(HtmlDocument, NullCharactersReadAsInABrowser) {
  enum Read { TEXT, TITLE_ATTRIBUTE, INNER_HTML };
  struct Case {
    const char* name;
    std::string html;
    const char* selector;
    Read read;
    std::string expected;
  };
  const std::string N(1, '\0'), NN = N + N, NNN = NN + N;
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const std::string E = "\xC3\xA9", Y = "\xC3\xBF";                    // two bytes
  const std::string EURO = "\xE2\x82\xAC", SMILE = "\xF0\x9F\x98\x80";  // three and four
  const Case cases[] = {
      {"a heading: runs of three and of one", "<h1>ab" + NNN + "cd" + N + "ef" + N + "gh</h1>", "h1", TEXT,
       "abcdefgh"},
      {"a paragraph: a run, then one", "<p>x" + NN + "y" + N + "z</p>", "p", TEXT, "xyz"},
      {"runs at both ends", "<p>" + NNN + "a" + NN + "</p>", "p", TEXT, "a"},
      {"runs between two-byte characters", "<p>" + NN + Y + N + Y + "</p>", "p", TEXT, Y + Y},
      {"runs between three- and four-byte characters", "<p>" + EURO + NN + SMILE + NNN + E + "</p>", "p", TEXT,
       EURO + SMILE + E},
      {"beside character references", "<p>a" + NN + "&amp;" + N + "b&#0;c</p>", "p", TEXT, "a&b" + R + "c"},
      {"nothing but NULs", "<div>" + NNN + "</div>", "div", INNER_HTML, ""},
      {"table text and a cell", "<table>a" + NN + "b" + N + "c<tr><td>d" + NNN + "e" + N + "f</td></tr></table>",
       "body", TEXT, "abcdef"},
      {"an option", "<select><option>a" + NN + "b" + N + "c</select>", "option", TEXT, "abc"},
      {"an SVG integration point", "<svg><desc>a" + NN + "b" + N + "c</desc></svg>", "desc", TEXT, "abc"},
      {"a template's contents", "<template>a" + NN + "b" + N + "c</template>", "template", INNER_HTML, "abc"},
      {"a MathML text integration point", "<math><mi>" + E + NN + E + N + E + "</mi></math>", "mi", TEXT, E + E + E},
      {"nothing but NULs before the doctype", NN + "<!DOCTYPE html><p>a<table>x", "body", INNER_HTML,
       "<p>a</p>x<table></table>"},
      {"nothing but NULs in the head", "<head>" + NN + "<meta charset=utf-8><title>t</title></head><p>x", "head",
       INNER_HTML, "<meta charset=\"utf-8\"><title>t</title>"},
      {"white space left in a table", "<table>" + NN + " <tr><td>x</td></tr></table>", "table", INNER_HTML,
       " <tbody><tr><td>x</td></tr></tbody>"},
      {"white space left in an element", "<p><b> " + N + " </b>x</p>", "b", TEXT, "  "},
      {"an attribute value", "<p title='a" + NN + "b" + N + E + "'>t</p>", "p", TITLE_ATTRIBUTE,
       "a" + R + R + "b" + R + E},
      {"a title", "<title>a" + NN + E + "</title>", "title", TEXT, "a" + R + R + E},
      {"a textarea", "<textarea>a" + NN + "b</textarea>", "textarea", TEXT, "a" + R + R + "b"},
      {"a style", "<style>a" + NN + "b</style>", "style", TEXT, "a" + R + R + "b"},
      {"a script", "<script>a" + NN + "b</script>", "script", TEXT, "a" + R + R + "b"},
      {"a comment", "<p><!--a" + NN + "b--></p>", "p", INNER_HTML, "<!--a" + R + R + "b-->"},
      {"plaintext", "<plaintext>a" + NN + "b", "plaintext", TEXT, "a" + R + R + "b"},
      {"SVG text", "<svg><text>a" + NN + E + "</text></svg>", "text", TEXT, "a" + R + R + E},
      {"SVG, then white space", "<svg>" + NN + " </svg>", "svg", TEXT, R + R + " "},
      {"a CDATA section", "<svg><![CDATA[a" + NN + "b]]></svg>", "svg", TEXT, "a" + R + R + "b"},
      {"a pre's first newline, after a NUL", "<pre>" + N + "\nx</pre>", "pre", TEXT, "x"},
      {"a pre's first newline, after a run", "<pre>" + NN + "\n\ny</pre>", "pre", TEXT, "\ny"},
      {"a listing's first newline, after a NUL", "<listing>" + N + "\nz</listing>", "listing", TEXT, "z"},
      {"a pre's first newline, then a NUL", "<pre>\n" + N + "\nx</pre>", "pre", TEXT, "\nx"},
      {"a pre's first newline, a reference after a NUL", "<pre>" + N + "&#10;x</pre>", "pre", TEXT, "x"},
      {"a pre's first newline, CR LF after a NUL", "<pre>" + N + "\r\nx</pre>", "pre", TEXT, "x"},
      {"a pre's first newline and NULs alone", "<pre>" + NN + "\n</pre>x", "body", TEXT, "x"},
      {"a pre's NUL, then a space", "<pre>" + N + " \nx</pre>", "pre", TEXT, " \nx"},
      {"a pre's NUL, then a comment", "<pre>" + N + "<!---->\nx</pre>", "pre", TEXT, "\nx"},
      {"a textarea's NUL before its first newline", "<textarea>" + N + "\nw</textarea>", "textarea", TEXT, R + "\nw"},
      {"a pre's NUL inside a b", "<pre><b>" + N + "\nx</b></pre>", "pre", TEXT, "\nx"},
      // "</>" is nothing, and the text after it is the pre's first.
      {"a pre's first newline after a NUL and </>", "<pre>" + N + "</>\nx</pre>", "pre", TEXT, "x"},
      {"a listing's first newline after a NUL and </>", "<listing>" + N + "</>\nx</listing>", "listing", TEXT, "x"},
      {"a pre's first newline after runs of NULs and </>", "<pre>" + NN + "</>" + N + "</>\nx</pre>", "pre", TEXT,
       "x"},
      {"a pre's first newline as a reference after a NUL and </>", "<pre>" + N + "</>&#10;x</pre>", "pre", TEXT, "x"},
      {"a pre's first newline after a NUL and </> in a table", "<table><pre>" + N + "</>\nx</pre></table>", "pre",
       TEXT, "x"},
      {"a pre's NUL, then an end tag", "<pre>" + N + "</x>\nx</pre>", "pre", TEXT, "\nx"},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse(c.html);
    const Node node = first(doc, c.selector);
    ASSERT_TRUE(node) << c.name;
    const std::string read = c.read == TEXT              ? node.text()
                             : c.read == TITLE_ATTRIBUTE ? std::string(node.attr("title").value_or("(none)"))
                                                         : node.inner_html();
    EXPECT_EQ(read, c.expected) << c.name;
    const std::string html = doc.html();
    EXPECT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(html)) << c.name;
    EXPECT_EQ(html.find('\0'), std::string::npos) << c.name;
  }
}

// Every place where a NUL becomes U+FFFD, each NUL beside what the parser
// library also rewrites there: a CR LF or a lone CR (both become LF), a
// character reference, a name in upper case. As Chromium reads them.
TEST(HtmlDocument, NullCharactersBecomeReplacementCharactersInEveryPlace) {
  enum Read { TEXT, ATTRIBUTES, INNER_HTML, FIRST_NODE };
  struct Case {
    const char* name;
    std::string html;
    const char* selector;  // for FIRST_NODE: none, the document's first node
    Read read;
    std::string expected;
  };
  const std::string N(1, '\0'), NN = N + N;
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"an attribute value in single quotes", "<p title='a" + NN + "b\r\nc" + N + "\rd" + N + "'>t</p>", "p", ATTRIBUTES,
       "title=a" + R + R + "b\nc" + R + "\nd" + R},
      {"an attribute value in double quotes, with references",
       "<p title=\"" + N + "&amp;" + N + "&#0;e\r\n\r" + N + "\">t</p>", "p", ATTRIBUTES,
       "title=" + R + "&" + R + R + "e\n\n" + R},
      {"an unquoted attribute value", "<p title=a" + N + "b" + NN + ">t</p>", "p", ATTRIBUTES,
       "title=a" + R + "b" + R + R},
      {"attribute names", "<p d" + N + "A" + NN + "x=1 " + N + "a=2 b" + N + ">t</p>", "p", ATTRIBUTES,
       "d" + R + "a" + R + R + "x=1 " + R + "a=2 b" + R + "="},
      {"a comment", "<p><!--a" + NN + "b\r\nc" + N + "\r--></p>", "p", INNER_HTML,
       "<!--a" + R + R + "b\nc" + R + "\n-->"},
      {"a bogus comment", "<p><?a" + N + "b" + N + "></p>", "p", INNER_HTML, "<!--?a" + R + "b" + R + "-->"},
      {"the doctype's name", "<!DOCTYPE h" + N + "T" + NN + "ml><p>x", nullptr, FIRST_NODE,
       "<!DOCTYPE h" + R + "t" + R + R + "ml>"},
      {"the doctype's identifiers", "<!DOCTYPE html PUBLIC \"a" + N + "\r\nb\" 'c" + N + "\rd'><p>x", nullptr,
       FIRST_NODE, "<!DOCTYPE html PUBLIC \"a" + R + "\nb\" \"c" + R + "\nd\">"},
      {"a tag name", "<b" + N + "A" + NN + ">x</b" + N + "a" + NN + ">y", "body", INNER_HTML,
       "<b" + R + "a" + R + R + ">x</b" + R + "a" + R + R + ">y"},
      // An element of that name, no p: a div inside it does not close it,
      // an end tag with U+FFFD does.
      {"an element of a tag name", "<p" + N + ">a<div>b</div><span>c</p" + R + ">d", "body", INNER_HTML,
       "<p" + R + ">a<div>b</div><span>c</span></p" + R + ">d"},
      {"an SVG tag name", "<svg><g" + N + ">x</g" + N + ">y</svg>", "body", INNER_HTML,
       "<svg><g" + R + ">x</g" + R + ">y</svg>"},
      {"a tag name in a template", "<template><p" + N + ">x</p" + N + "></template>", "template", INNER_HTML,
       "<p" + R + ">x</p" + R + ">"},
      {"a title", "<title>a" + NN + "&amp;" + N + "b\r\n" + N + "</title>", "title", TEXT,
       "a" + R + R + "&" + R + "b\n" + R},
      {"a textarea", "<textarea>a" + NN + "&lt;" + N + "\r" + N + "</textarea>", "textarea", TEXT,
       "a" + R + R + "<" + R + "\n" + R},
      {"a style", "<style>a" + NN + "&amp;" + N + "\r\nb</style>", "style", TEXT, "a" + R + R + "&amp;" + R + "\nb"},
      {"a script", "<script>a" + NN + "<!--" + N + "\rb</script>", "script", TEXT, "a" + R + R + "<!--" + R + "\nb"},
      {"plaintext", "<plaintext>a" + NN + "&amp;" + N + "\r\nb" + N, "plaintext", TEXT,
       "a" + R + R + "&amp;" + R + "\nb" + R},
      {"SVG text", "<svg><text>a" + NN + "&amp;" + N + "\r\nb" + N + "</text></svg>", "text", TEXT,
       "a" + R + R + "&" + R + "\nb" + R},
      {"MathML text", "<math>a" + NN + "&amp;" + N + "\rb" + N + "</math>", "math", TEXT,
       "a" + R + R + "&" + R + "\nb" + R},
      {"text in a MathML mrow", "<math><mrow>" + N + "x" + NN + "</mrow></math>", "mrow", TEXT, R + "x" + R + R},
      {"a CDATA section in SVG", "<svg><![CDATA[a" + NN + "b\r\n" + N + "c" + N + "]]></svg>", "svg", TEXT,
       "a" + R + R + "b\n" + R + "c" + R},
      {"a CDATA section in MathML", "<math><![CDATA[" + N + "x" + N + "]]></math>", "math", TEXT, R + "x" + R},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse(c.html);
    const Node node = c.selector ? first(doc, c.selector) : doc.root().first_child();
    ASSERT_TRUE(node) << c.name;
    std::string read;
    switch (c.read) {
      case TEXT: read = node.text(); break;
      case ATTRIBUTES:
        for (const auto& [name, value] : node.attrs())
          read += (read.empty() ? "" : " ") + std::string(name) + "=" + std::string(value);
        break;
      case INNER_HTML: read = node.inner_html(); break;
      case FIRST_NODE: read = node.outer_html(); break;
    }
    EXPECT_EQ(read, c.expected) << c.name;
  }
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

// As a browser's textContent: script and style text counts, the contents
// of a template (a fragment of their own) do not.
TEST(HtmlDocument, TextJoinsAllTextBelowIncludingScriptAndStyle) {
  Document doc = Document::parse(
      "<body><h1> Hello <b>big</b>\n<i>World</i> </h1><script>var a = '<b>';</script><style>p{}</style>"
      "<template><p>tpl</p></template></body>");
  EXPECT_EQ(first(doc, "h1").text(), " Hello big\nWorld ");
  EXPECT_EQ(doc.body().text(), " Hello big\nWorld var a = '<b>';p{}");
  Node text_node = first(doc, "h1").first_child();
  EXPECT_EQ(text_node.text(), " Hello ");
}

// As in a browser, a template's contents are a fragment of their own: not
// its children, not in any text, never selected; only serialized.
TEST(HtmlDocument, TemplateContentsAreNoPartOfThePage) {
  Document doc = Document::parse(
      "<head><template><title>T</title></template></head><body><template id=t><h1>H</h1>"
      "<a href=/x>x<template><p>in</p></template></a></template><p>page</p></body>");
  Node tpl = first(doc, "#t");
  ASSERT_TRUE(tpl);
  EXPECT_FALSE(tpl.first_child());
  EXPECT_TRUE(tpl.children().empty());
  EXPECT_EQ(tpl.text(), "");
  EXPECT_TRUE(tpl.select(Selector::must("*")).empty());
  EXPECT_EQ(doc.select(Selector::must("title, h1, a, p")).size(), 1u);  // the page's own p
  EXPECT_EQ(doc.select(Selector::must("template")).size(), 2u);
  EXPECT_EQ(doc.select(Selector::must("[href]")).size(), 0u);
  EXPECT_EQ(doc.root().text(), "page");
  size_t walked = 0;
  quenlow::seo_analyzer::html::walk(
      doc.root(), [&](const Node& n) { return n.is_element() && ++walked; }, [](const Node&) {});
  EXPECT_EQ(walked, doc.select(Selector::must("*")).size());
  EXPECT_EQ(tpl.inner_html(), "<h1>H</h1><a href=\"/x\">x<template><p>in</p></template></a>");
  EXPECT_EQ(doc.html(),
            "<html><head><template><title>T</title></template></head><body><template id=\"t\"><h1>H</h1>"
            "<a href=\"/x\">x<template><p>in</p></template></a></template><p>page</p></body></html>");
}

// A template with a shadowrootmode is the shadow root of the element it
// stands in, and a page is read as a browser shows it: the shadow root's
// content in its host, each slot holding the host's children assigned to
// it (or its own content when none is), and the children no shown slot
// takes after that. Each expected tree is Chromium's (a page navigated
// to, its flat tree walked through the open shadow roots and slots), with
// the light children that no shown slot takes after the shadow root's
// content.
TEST(HtmlDocument, ShadowRootsAreReadWhereABrowserShowsThem) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // the body's children, serialized
  };
  const Case cases[] = {
      {"an open shadow root and its unnamed slot",
       "<nav-bar><template shadowrootmode=\"open\"><nav><a href=\"/about.html\">About</a></nav><slot></slot>"
       "</template><span>light text</span></nav-bar>",
       "<nav-bar><nav><a href=\"/about.html\">About</a></nav><slot><span>light text</span></slot></nav-bar>"},
      {"a closed one", "<x-c><template shadowrootmode=\"closed\"><p>closed <slot name=\"n\"></slot></p></template>"
       "<b slot=\"n\">named</b></x-c>",
       "<x-c><p>closed <slot name=\"n\"><b slot=\"n\">named</b></slot></p></x-c>"},
      {"named slots, their own content where nothing is assigned, and children no slot takes read after",
       "<x-a><template shadowrootmode=\"open\"><header><slot name=\"top\">no top</slot></header><slot></slot>"
       "<footer><slot name=\"end\">no end</slot></footer></template>one<h2 slot=\"top\">Top</h2>"
       "<em slot=\"nowhere\">lost?</em><p>two</p></x-a>",
       "<x-a><header><slot name=\"top\"><h2 slot=\"top\">Top</h2></slot></header><slot>one<p>two</p></slot>"
       "<footer><slot name=\"end\">no end</slot></footer><em slot=\"nowhere\">lost?</em></x-a>"},
      {"the first slot of a name takes them all, in order, and names are compared as written",
       "<span><template shadowrootmode=\"open\"><slot name=\"a\"></slot><slot name=\"a\">second</slot></template>"
       "<b slot=\"a\">A1</b><b slot=\"A\">A2</b><b slot=\"a\">A3</b></span>",
       "<span><slot name=\"a\"><b slot=\"a\">A1</b><b slot=\"a\">A3</b></slot><slot name=\"a\">second</slot>"
       "<b slot=\"A\">A2</b></span>"},
      {"text, white space and elements go to the unnamed slot, comments to none",
       "<x-a><template shadowrootmode=\"open\"><slot></slot>+<slot></slot></template> L <!--c--> <i>M</i></x-a>",
       "<x-a><slot> L  <i>M</i></slot>+<slot></slot><!--c--></x-a>"},
      {"the text on both sides of the template is one text",
       "<div>a<template shadowrootmode=\"open\">S<slot></slot>E</template>b</div>", "<div>S<slot>ab</slot>E</div>"},
      {"a host has one shadow root: a second template stays a template",
       "<x-y><template shadowrootmode=\"open\">1</template><template shadowrootmode=\"open\">2</template>L</x-y>",
       "<x-y>1<template shadowrootmode=\"open\">2</template>L</x-y>"},
      {"only elements that may have one are hosts, and only open or closed in any case is a mode",
       "<label><template shadowrootmode=\"open\">S</template>L</label><x_y><template shadowrootmode=\"open\">S"
       "</template>L</x_y><font-face><template shadowrootmode=\"open\">S</template>L</font-face><x-b>"
       "<template shadowrootmode=\"bogus\">S</template>L</x-b><x-c><template shadowrootmode=\"OPEN\">S</template>L"
       "</x-c><x-é><template shadowrootmode=\"open\">S</template>L</x-é><h3><template shadowrootmode=\"open\">S"
       "</template>L</h3>",
       "<label><template shadowrootmode=\"open\">S</template>L</label><x_y><template shadowrootmode=\"open\">S"
       "</template>L</x_y><font-face><template shadowrootmode=\"open\">S</template>L</font-face><x-b>"
       "<template shadowrootmode=\"bogus\">S</template>L</x-b><x-c>SL</x-c><x-é>SL</x-é><h3>SL</h3>"},
      {"nor a table or an SVG element",
       "<table><template shadowrootmode=\"open\">S</template></table><p><svg><template shadowrootmode=\"open\">S"
       "</template></svg></p>",
       "<table><template shadowrootmode=\"open\">S</template></table><p><svg><template shadowrootmode=\"open\">S"
       "</template></svg></p>"},
      {"the body may be a host",
       "<template shadowrootmode=\"open\"><h1>Shadow</h1><slot></slot></template><p>light</p>",
       "<h1>Shadow</h1><slot><p>light</p></slot>"},
      {"shadow roots nest, and a slot may be assigned to a slot",
       "<x-a><template shadowrootmode=\"open\"><x-b><template shadowrootmode=\"open\">inner<slot></slot></template>"
       "<slot></slot></x-b></template>outer-light</x-a>",
       "<x-a><x-b>inner<slot><slot>outer-light</slot></slot></x-b></x-a>"},
      {"what a slot in a slot's unshown content takes is read after the shadow root's content",
       "<x-a><template shadowrootmode=\"open\"><slot name=\"o\">fallback<slot name=\"i\"></slot></slot>|<slot>"
       "</slot></template><b slot=\"o\">O</b><i slot=\"i\">I</i>D</x-a>",
       "<x-a><slot name=\"o\"><b slot=\"o\">O</b></slot>|<slot>D</slot><i slot=\"i\">I</i></x-a>"},
      {"a misnested end tag that moves the template leaves the shadow root with its host",
       "<i><h1><template shadowrootmode=\"open\">S<slot></slot></template>L</i>", "<i></i><h1>S<slot><i>L</i></slot></h1>"},
      // Each misnested end tag wraps the host's children, the template
      // among them, in one more copy of a formatting element.
      {"four misnested formatting elements around a div",
       "<b><i><u><s><div><template shadowrootmode=\"open\"><a href=\"/s.html\">S</a> shadow words<slot></slot>"
       "</template>x</s></u></i></b></div>",
       "<b><i><u><s></s></u></i></b><div><a href=\"/s.html\">S</a> shadow words<slot><b><i><u><s>x</s></u></i></b>"
       "</slot></div>"},
      {"seven around a p",
       "<b><i><u><s><em><strong><code><p><template shadowrootmode=\"open\">S<slot></slot>E</template>x</code>"
       "</strong></em></s></u></i></b>y</p>",
       "<b><i><u><s><em><strong><code></code></strong></em></s></u></i></b><p>S<slot><b><i><u><s><em><strong><code>"
       "x</code></strong></em></s></u></i></b>y</slot>E</p>"},
      {"five around a section, closed in another order",
       "<em><b><i><u><s><section><template shadowrootmode=\"open\">S[<slot></slot>]</template>x</em></b></i></u>"
       "</s>y</section>",
       "<em><b><i><u><s></s></u></i></b></em><i><u><s></s></u></i><u><s></s></u><s></s><section>S[<slot><s><u><i><em>"
       "x</em></i></u></s>y</slot>]</section>"},
      {"six around a blockquote, its named child wrapped away from the named slot",
       "<a href=\"/a\"><b><i><u><s><tt><blockquote><template shadowrootmode=\"open\"><h2>T</h2><slot name=\"n\">"
       "</slot></template><span slot=\"n\">n</span>x</tt></s></u></i></b></a></blockquote>",
       "<a href=\"/a\"><b><i><u><s><tt></tt></s></u></i></b></a><blockquote><h2>T</h2><slot name=\"n\"></slot>"
       "<a href=\"/a\"><b><i><u><s><tt><span slot=\"n\">n</span>x</tt></s></u></i></b></a></blockquote>"},
      {"four around an article with a named slot",
       "<font><big><small><nobr><article><template shadowrootmode=\"open\">A<slot name=\"z\"></slot>B<slot></slot>"
       "</template><i slot=\"z\">Z</i>x</nobr></small></big></font></article>",
       "<font><big><small><nobr></nobr></small></big></font><article>A<slot name=\"z\"></slot>B<slot><font><big>"
       "<small><nobr><i slot=\"z\">Z</i>x</nobr></small></big></font></slot></article>"},
      {"five around an h2",
       "<strike><b><i><u><s><h2><template shadowrootmode=\"open\">H<slot></slot></template>x</s></u></i></b></strike>"
       "</h2>",
       "<strike><b><i><u><s></s></u></i></b></strike><h2>H<slot><strike><b><i><u><s>x</s></u></i></b></strike></slot>"
       "</h2>"},
      {"a root that assigns its slots by hand shows their own content, its children after it",
       "<div><template shadowrootmode=\"open\" shadowrootslotassignment=\"manual\">[<slot name=\"a\">FALLBACK</slot>]"
       "</template><span slot=\"a\">LIGHT</span></div><x-m><template shadowrootmode=\"open\" "
       "shadowrootslotassignment=\"MANUAL\"><slot>fb</slot></template>light</x-m><x-n><template "
       "shadowrootmode=\"open\" shadowrootslotassignment=\"bogus\"><slot>fb</slot></template>light</x-n>",
       "<div>[<slot name=\"a\">FALLBACK</slot>]<span slot=\"a\">LIGHT</span></div><x-m><slot>fb</slot>light</x-m>"
       "<x-n><slot>light</slot></x-n>"},
      {"a template's contents stay no part of the page, shadow roots in them attached",
       "<template><p><template shadowrootmode=\"open\">S</template>L</p></template>", "<template><p>SL</p></template>"},
      {"a select's copy of a host has its shadow root only where it is clonable",
       "<select><button><selectedcontent></selectedcontent></button><option><x-a><template shadowrootmode=\"open\">"
       "S<slot></slot></template>L</x-a></option></select><select><button><selectedcontent></selectedcontent>"
       "</button><option><x-a><template shadowrootmode=\"open\" shadowrootclonable>S<slot></slot></template>L</x-a>"
       "</option></select>",
       "<select><button><selectedcontent><x-a>L</x-a></selectedcontent></button><option><x-a>S<slot>L</slot></x-a>"
       "</option></select><select><button><selectedcontent><x-a>S<slot>L</slot></x-a></selectedcontent></button>"
       "<option><x-a>S<slot>L</slot></x-a></option></select>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Document::parse(std::string("<!DOCTYPE html><body>") + c.body).body().inner_html(), c.expected)
        << c.name;
  // A fragment parse has no shadow roots.
  EXPECT_EQ(Document::parse_fragment("<div><template shadowrootmode=\"open\">S</template>L</div>").body().inner_html(),
            "<div><template shadowrootmode=\"open\">S</template>L</div>");
}

std::string names(const std::vector<Node>& nodes) {
  std::string out;
  for (const Node& n : nodes) out += std::string(n.name()) + " ";
  return out;
}

// What a shadow root holds is read as the page's: its text, links,
// headings and images are found and walked in its host, and the links that
// load something for the page (stylesheets, preloads), which a browser
// fetches from a shadow tree too. The document's title, metadata, base URL
// and the links that describe it come from its own tree: a title, meta or
// base element in a shadow root, or a canonical or icon link, is none of
// them.
TEST(HtmlDocument, ShadowRootContentIsPartOfThePageButNotOfItsMetadata) {
  const Document doc = Document::parse(
      "<!DOCTYPE html><head><title>Page</title></head><body><site-nav><template shadowrootmode=\"closed\">"
      "<title>Shadow title</title><meta name=\"description\" content=\"shadow\"><link rel=\"stylesheet\" "
      "href=\"/shadow.css\"><base href=\"/shadow/\"><style>nav{}</style><nav><h2>Menu</h2><a href=\"/shop.html\">"
      "Shop</a><img src=\"/logo.png\"></nav><slot></slot></template><a href=\"/light.html\">Light</a></site-nav>"
      "<p>After</p><x-links><template shadowrootmode=\"open\"><link rel=\"canonical\" href=\"/c\"><link "
      "rel=\"icon\" href=\"/i.png\"><link rel=\"alternate\" hreflang=\"fr\" href=\"/fr/\"><link "
      "rel=\"Preload\" as=\"font\" href=\"/f.woff2\"><link rel=\"alternate stylesheet\" href=\"/alt.css\"><link "
      "rel=\"prefetch\" href=\"/next.html\"></template></x-links></body>");
  EXPECT_EQ(names(doc.select(Selector::must("title, meta, base"))), "title ");
  std::string links;
  for (const Node& link : doc.select(Selector::must("link"))) links += std::string(*link.attr("href")) + " ";
  EXPECT_EQ(links, "/shadow.css /f.woff2 /alt.css /next.html ");
  EXPECT_EQ(first(doc, "title").text(), "Page");
  EXPECT_EQ(names(doc.select(Selector::must("a[href], h2, img, style"))), "style h2 a img a ");
  EXPECT_EQ(names(doc.select(Selector::must("site-nav > nav > a, body a"))), "a a ");
  const Node shop = first(doc, "nav a");
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop.parent().name(), "nav");
  EXPECT_EQ(shop.parent().parent().name(), "site-nav");
  EXPECT_EQ(doc.body().text(), "Shadow titlenav{}MenuShopLightAfter");
  EXPECT_EQ(first(doc, "site-nav").trimmed_text(), "Shadow titlenav{}MenuShopLight");
  std::string walked;
  quenlow::seo_analyzer::html::walk(
      doc.body(),
      [&](const Node& n) {
        if (n.is_element()) walked += std::string(n.name()) + " ";
        return true;
      },
      [](const Node&) {});
  EXPECT_EQ(walked, "site-nav title meta link base style nav h2 a img slot a p x-links link link link link link link ");
}

// A template declares a shadow root for the element it was opened in,
// however deep: past the nesting cap, where the parse attaches elements
// beside the current one, the root still goes to that element. Each
// expected text is Chromium's flat tree: 256 hosts nested in shadow
// content show every root and the word at the bottom; hosts nested
// through their light children keep their roots past the cap too, the
// hosts there beside each other with no light children (the text at the
// bottom stays in the last).
TEST(HtmlDocument, HostsNestedPastTheNestingCapKeepTheirRoots) {
  const int IN_SHADOW = 256;
  std::string page = "<!DOCTYPE html><body>", expected;
  for (int i = 0; i < IN_SHADOW; ++i) {
    page += "<div><template shadowrootmode=\"open\">h" + std::to_string(i) + " ";
    expected += "h" + std::to_string(i) + " ";
  }
  page += "bottom" + repeat("</template></div>", IN_SHADOW);
  Document doc = Document::parse(page);
  EXPECT_EQ(doc.body().text(), expected + "bottom");
  EXPECT_TRUE(doc.select(Selector::must("template")).empty());

  // The body is at depth 2, so the hosts from the 511th on are past the cap.
  const int IN_LIGHT = 520, BEFORE_CAP = 510;
  page = "<!DOCTYPE html><body>";
  expected.clear();
  for (int i = 0; i < IN_LIGHT; ++i) {
    page += "<div><template shadowrootmode=\"open\">[" + std::to_string(i) + "<slot></slot>]</template>";
    expected += "[" + std::to_string(i) + (i >= BEFORE_CAP && i + 1 < IN_LIGHT ? "]" : "");
  }
  page += "bottom" + repeat("</div>", IN_LIGHT);
  doc = Document::parse(page);
  EXPECT_EQ(doc.body().text(), expected + "bottom]" + repeat("]", BEFORE_CAP));
  EXPECT_TRUE(doc.select(Selector::must("template")).empty());
}

// The document's metadata is its own tree's in its tree order, whatever
// order the page is shown in: a title, base, meta or link in light
// children that slots show in another order, or that no slot takes, is
// found where it stands in the document (as document.title, the base URL
// and the meta and link readers of Chromium take them), and a select_first
// finds the first in tree order. Other elements stay in the order shown,
// but where a selection names metadata beside them.
TEST(HtmlDocument, TheDocumentsMetadataIsFoundInTreeOrder) {
  const Document doc = Document::parse(
      "<!DOCTYPE html><body><div><template shadowrootmode=\"open\"><slot name=\"c\"></slot><slot name=\"b\">"
      "</slot><slot name=\"a\"></slot></template><section slot=\"a\"><title>Alpha</title><base href=\"/A/\"><meta "
      "name=\"description\" content=\"a\"><link rel=\"canonical\" href=\"/a\"><h2>A</h2></section>"
      "<section slot=\"none\"><title>Unassigned</title><meta name=\"description\" content=\"u\"><h2>U</h2>"
      "</section><section slot=\"b\"><title>Bravo</title><base href=\"/B/\"><meta name=\"description\" "
      "content=\"b\"><link rel=\"canonical\" href=\"/b\"><h2>B</h2></section><section slot=\"c\"><h2>C</h2>"
      "</section></div>");
  auto values = [&](const char* selector, const char* attribute) {
    std::string out;
    for (const Node& n : doc.select(Selector::must(selector)))
      out += std::string(attribute ? n.attr(attribute).value_or("-") : n.text()) + " ";
    return out;
  };
  EXPECT_EQ(values("title", nullptr), "Alpha Unassigned Bravo ");
  EXPECT_EQ(first(doc, "title").text(), "Alpha");
  EXPECT_EQ(first(doc, "base[href]").attr("href"), "/A/");
  EXPECT_EQ(values("meta[name=description]", "content"), "a u b ");
  EXPECT_EQ(values("link[rel=canonical]", "href"), "/a /b ");
  EXPECT_EQ(values("h2", nullptr), "C B A U ");
  EXPECT_EQ(values("h2, title", nullptr), "Alpha A Unassigned U Bravo B C ");
  EXPECT_EQ(values("div title", nullptr), "Alpha Unassigned Bravo ");
}

// The document's metadata and resources are HTML elements: an SVG or
// MathML element named title, meta, link or base is no metadata, and its
// src loads nothing (Chromium fetches neither <svg><link rel=stylesheet>
// nor <svg><script src>, and keeps the page's base URL beside
// <svg><base href>). Other selections find them as any element.
TEST(HtmlDocument, OnlyHtmlElementsAreTheDocumentsMetadataAndResources) {
  const Document doc = Document::parse(
      "<!DOCTYPE html><body><svg><title>Icon</title><base href=\"/b/\"></base><link rel=\"stylesheet\" "
      "href=\"/svg.css\"></link><script src=\"/svg.js\">run()</script><iframe src=\"/f.html\"></iframe></svg>"
      "<math><base href=\"/m/\"></base><link rel=\"stylesheet\" href=\"/math.css\"></link><mi>x</mi></math>"
      "<script src=\"/page.js\"></script><iframe src=\"/page.html\"></iframe></body>");
  EXPECT_EQ(names(doc.select(Selector::must("title, meta, link, base"))), "");
  EXPECT_EQ(names(doc.select(Selector::must("[src]"))), "script iframe ");
  EXPECT_EQ(names(doc.select(Selector::must("script:not([src])"))), "script ");
  EXPECT_EQ(names(doc.select(Selector::must("svg > *"))), "title base link script iframe ");
  EXPECT_EQ(names(doc.select(Selector::must("[href]"))), "base link base link ");
}

// Nested shadow trees whose slots stand deep in each may nest the page
// deeper than the parse lets it; records past the cap are attached as
// siblings at the cap, and the page keeps every node in its order.
TEST(HtmlDocument, NestedShadowTreesStayWithinTheNestingCap) {
  const int HOSTS = 8, DEPTH = 500;
  std::string page = "<!DOCTYPE html><body>";
  for (int h = 0; h < HOSTS; ++h)
    page += "<x-h><template shadowrootmode=\"open\">" + repeat("<div>", DEPTH) + "<slot></slot>" +
            repeat("</div>", DEPTH) + "</template>" + std::to_string(h);
  page += "<b>end</b>";
  const Document doc = Document::parse(page);
  EXPECT_LE(tree_depth(doc), 2048u);
  EXPECT_GT(tree_depth(doc), 1024u);
  EXPECT_EQ(doc.body().text(), "01234567end");
  EXPECT_EQ(doc.select(Selector::must("div")).size(), size_t{HOSTS} * DEPTH);
}

// The text of a large subtree is read from the document's text at once; it
// must be what joining its text nodes gives, for every element of a page
// with subtrees of every size, raw text, comments and templates included.
TEST(HtmlDocument, TextOfEveryElementIsItsTextNodesJoined) {
  std::string html = "<!DOCTYPE html><title>T &amp; t</title><style>a{}</style><body>";
  for (int i = 0; i < 40; ++i) {
    html += "<section id=s" + std::to_string(i) + "><h2>Part " + std::to_string(i) + "</h2><!-- c --><p>x<b>y</b>";
    if (i % 3 == 0) html += "<script>s()</script><template><i>t</i></template>";
  }
  html += "<table><tr><td>cell</table>tail";
  const Document doc = Document::parse(html);
  size_t large = 0;
  for (const Node& element : doc.select(Selector::must("*"))) {
    std::string joined;
    size_t nodes = 0;
    quenlow::seo_analyzer::html::walk(
        element,
        [&](const Node& n) {
          ++nodes;
          if (n.is_text()) joined += n.text_data();
          return true;
        },
        [](const Node&) {});
    EXPECT_EQ(element.text(), joined) << element.name();
    if (nodes > 100) ++large;
  }
  EXPECT_GT(large, 20u);
  EXPECT_EQ(doc.root().text(), doc.document_element().text());
}

// The trimmed text of a node is read from the document's text, stepping
// over long white space: for every node of a page of nested elements
// around long and short white space (ASCII and wider), with raw text,
// comments and templates, and for every bound, it must be text() trimmed,
// cut to the bound and trimmed again.
TEST(HtmlDocument, TrimmedTextOfEveryNodeIsItsTextTrimmed) {
  const std::string wide = "\xE3\x80\x80\xC2\xA0\xE2\x80\xA8";  // ideographic space, no-break space, line separator
  std::string html = "<!DOCTYPE html><title>  T  </title><body>" + repeat(" ", 100);
  for (int i = 0; i < 90; ++i) {
    html += "<mark>" + (i % 2 == 0 ? repeat(wide, 12) : std::string(" \n")) + "w" + std::to_string(i) + "<!-- c -->";
    if (i % 7 == 0) html += "<script> s() </script><template> t </template>" + repeat("\t", 70);
    if (i % 11 == 0) html += "<em>" + repeat(" ", 200) + "</em>";
  }
  html += "x\xC3\xA9" + repeat(" ", 300) + "y" + repeat(wide, 30);
  const Document doc = Document::parse(html);
  std::vector<Node> nodes = doc.select(Selector::must("*"));
  nodes.push_back(doc.root());
  nodes.push_back(first(doc, "title").first_child());
  for (const Node& node : nodes) {
    const std::string text = node.text();
    for (const std::size_t bound : {std::string_view::npos, std::size_t{0}, std::size_t{1}, std::size_t{2},
                                    std::size_t{3}, std::size_t{4}, std::size_t{70}, std::size_t{400},
                                    std::size_t{1000}}) {
      std::string_view expected = quenlow::seo_analyzer::text::trim(text);
      if (expected.size() > bound)
        expected = quenlow::seo_analyzer::text::trim(
            expected.substr(0, quenlow::seo_analyzer::text::floor_char_boundary(expected, bound)));
      ASSERT_EQ(node.trimmed_text(bound), expected) << node.name() << " bound " << bound;
    }
  }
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

// Parsed without scripting (a crawler that runs no script), noscript holds
// markup: its links and images are elements, its text is text, and in the
// head it keeps only what a head may hold: there the white space that
// starts a text stays in the noscript, and the rest of the text closes it
// (as in Chromium). With scripting (a browser) the same content is one raw
// text.
TEST(HtmlDocument, NoscriptHoldsMarkupWithoutScripting) {
  struct Case {
    std::string html;
    const char* without_scripting;  // the document re-serialized
    std::vector<std::string> urls;  // of links, images and stylesheets, without scripting
  };
  const Case cases[] = {
      {"<body><noscript><img src=\"pixel.gif\"><a href=\"/x\">link</a></noscript>after",
       "<html><head></head><body><noscript><img src=\"pixel.gif\"><a href=\"/x\">link</a></noscript>after</body></html>",
       {"pixel.gif", "/x"}},
      // In the head: a stylesheet stays, a paragraph ends the head.
      {"<head><noscript><link rel=stylesheet href=a.css><p>x</p></noscript></head><body>b",
       "<html><head><noscript><link rel=\"stylesheet\" href=\"a.css\"></noscript></head><body><p>x</p>b</body></html>",
       {"a.css"}},
      // Nested in the head: the inner start tag is ignored.
      {"<noscript><noscript><a href=/y>y</a></noscript>z",
       "<html><head><noscript></noscript></head><body><a href=\"/y\">y</a>z</body></html>", {"/y"}},
      // Nested in the body: an element like any other.
      {"<body><noscript><noscript><img src=i.png></noscript></noscript>",
       "<html><head></head><body><noscript><noscript><img src=\"i.png\"></noscript></noscript></body></html>",
       {"i.png"}},
      {"<table><noscript><tr><td><a href=/c>cell</a></td></tr></noscript></table>",
       "<html><head></head><body><noscript></noscript><table><tbody><tr><td><a href=\"/c\">cell</a></td></tr></tbody>"
       "</table></body></html>",
       {"/c"}},
      {"<body><noscript><a href=/u>unclosed",
       "<html><head></head><body><noscript><a href=\"/u\">unclosed</a></noscript></body></html>", {"/u"}},
      {"<body><noscript>a &amp; b &lt;c&gt;</noscript>",
       "<html><head></head><body><noscript>a &amp; b &lt;c&gt;</noscript></body></html>", {}},
      // In the head, text: its white space first, then the rest.
      {"<html><head><noscript> x</noscript></head><body>y</body>",
       "<html><head><noscript> </noscript></head><body>xy</body></html>", {}},
      {"<noscript> \n\t x y</noscript>z", "<html><head><noscript> \n\t </noscript></head><body>x yz</body></html>", {}},
      {"<noscript>\n<link rel=stylesheet href=a.css>x",
       "<html><head><noscript>\n<link rel=\"stylesheet\" href=\"a.css\"></noscript></head><body>x</body></html>",
       {"a.css"}},
      {"<noscript> <!--c--> x", "<html><head><noscript> <!--c--> </noscript></head><body>x</body></html>", {}},
      {"<noscript> <meta name=a> <p>x",
       "<html><head><noscript> <meta name=\"a\"> </noscript></head><body><p>x</p></body></html>", {}},
      {std::string("<noscript> \0x", 13), "<html><head><noscript> </noscript></head><body>x</body></html>", {}},
      {"<noscript>  \n</noscript>x", "<html><head><noscript>  \n</noscript></head><body>x</body></html>", {}},
      {"<noscript>x </noscript>y", "<html><head><noscript></noscript></head><body>x y</body></html>", {}},
  };
  const Selector resources = Selector::must("a[href], img[src], link[href]");
  for (const Case& c : cases) {
    const Document doc = Document::parse(c.html, Scripting::Disabled);
    EXPECT_EQ(doc.html(), c.without_scripting) << c.html;
    std::vector<std::string> urls;
    for (const Node& n : doc.select(resources)) urls.emplace_back(*(n.attr("href") ? n.attr("href") : n.attr("src")));
    EXPECT_EQ(urls, c.urls) << c.html;
    // With scripting nothing inside noscript is an element.
    EXPECT_TRUE(Document::parse(c.html, Scripting::Enabled).select(Selector::must("noscript *")).empty()) << c.html;
  }
  EXPECT_EQ(Document::parse("<body><noscript>a &amp; b &lt;c&gt;</noscript>", Scripting::Disabled).body().text(),
            "a & b <c>");
  EXPECT_EQ(Document::parse("<body><noscript>a &amp; b &lt;c&gt;</noscript>", Scripting::Enabled).body().text(),
            "a &amp; b &lt;c&gt;");
}

struct SerializeCase {
  const char* input;
  const char* expected;
};

class HtmlSerialize : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(HtmlSerialize, DocumentHtml) {
  EXPECT_EQ(Document::parse(GetParam().input).html(), GetParam().expected);
}

const SerializeCase SERIALIZE_CASES[] = {
    {"", "<html><head></head><body></body></html>"},
    {"<!DOCTYPE html><p>x", "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>"},
    // The doctype keeps its identifiers as the page has them, in double
    // quotes; an empty one is not written, nor is a doctype without a name.
    {"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>x",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head></head><body><p>x</p></body></html>"},
    {"<!DoCtYpE HtMl pUbLiC 'a\"b' \"c'd\"><p>x",
     "<!DOCTYPE html PUBLIC \"a\"b\" \"c'd\"><html><head></head><body><p>x</p></body></html>"},
    {"<!DOCTYPE html SYSTEM \"about:legacy-compat\"><p>x",
     "<!DOCTYPE html SYSTEM \"about:legacy-compat\"><html><head></head><body><p>x</p></body></html>"},
    {"<!DOCTYPE html PUBLIC \"\" \"b\"><p>x",
     "<!DOCTYPE html SYSTEM \"b\"><html><head></head><body><p>x</p></body></html>"},
    {"<!DOCTYPE><p>x", "<html><head></head><body><p>x</p></body></html>"},
    {"<!DOCTYPE html PUBLIC \"a&amp;b\" \"c&#65;\"><p>x",
     "<!DOCTYPE html PUBLIC \"a&amp;b\" \"c&#65;\"><html><head></head><body><p>x</p></body></html>"},
    {"<!DOCTYPE html PUBLIC \"a\" \"b", "<!DOCTYPE html PUBLIC \"a\" \"b\"><html><head></head><body></body></html>"},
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
    {"<body><foreignObject><clipPath></clipPath></foreignObject><svg><clipPath/></svg>",
     "<html><head></head><body><foreignobject><clippath></clippath></foreignobject>"
     "<svg><clipPath></clipPath></svg></body></html>"},
    {"<input type=text autofocus /><p a b=1 c / d>x",
     "<html><head></head><body><input type=\"text\" autofocus=\"\"><p a=\"\" b=\"1\" c=\"\" d=\"\">x</p></body></html>"},
    {"<p =x>y", "<html><head></head><body><p =x=\"\">y</p></body></html>"},
    // Only a tag that ends with "/>" is self-closing; it matters in SVG.
    {"<svg / >x</svg><svg><g a='/>' / >y</g><path d=1 />z</svg>",
     "<html><head></head><body><svg>x</svg><svg><g a=\"/>\">y</g><path d=\"1\"></path>z</svg></body></html>"},
    {"<svg><g d=a/>x</g><g d='a'/>y</svg>",
     "<html><head></head><body><svg><g d=\"a/\">x</g><g d=\"a\"></g>y</svg></body></html>"},
    // "</p>" and "</br>" leave SVG and MathML content, but not from within
    // an integration point.
    {"<p>a<svg><path></p>b", "<html><head></head><body><p>a<svg><path></path></svg></p>b</body></html>"},
    {"<math><mi></br>c</mi></math>", "<html><head></head><body><math><mi><br>c</mi></math></body></html>"},
    {"<svg><foreignObject><p>d</p></foreignObject></svg>",
     "<html><head></head><body><svg><foreignObject><p>d</p></foreignObject></svg></body></html>"},
    {"<table><tr><td>x</table>",
     "<html><head></head><body><table><tbody><tr><td>x</td></tr></tbody></table></body></html>"},
    {"<p>a<b>b<p>c</b>d",
     "<html><head></head><body><p>a<b>b</b></p><p><b>c</b>d</p></body></html>"},
    {"<p>line1\r\nline2\rline3</p>", "<html><head></head><body><p>line1\nline2\nline3</p></body></html>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HtmlSerialize, ::testing::ValuesIn(SERIALIZE_CASES));

// A select's content is built as the content of any other element ("in
// body", as browsers build it since customizable select): options hold
// markup, a select holds divs, headings and links, and a select left open
// keeps the rest of the page. A select bounds the scopes (a p or a
// formatting element outside it is out of reach); a select, an input or
// the end of a cell closes it. Every expected body is Chromium's.
TEST(HtmlDocument, SelectContentIsBuiltAsOtherContent) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"markup in an option", "<select><option><b>bold</b> text</option></select>",
       "<select><option><b>bold</b> text</option></select>"},
      {"an unclosed select keeps the rest of the page",
       "<p>Before text</p><select><option>x</option><p>para words</p><h1>Title here</h1>"
       "<a href=\"/next.html\">next page</a><img src=\"/pic.png\">",
       "<p>Before text</p><select><option>x</option><p>para words</p><h1>Title here</h1>"
       "<a href=\"/next.html\">next page</a><img src=\"/pic.png\"></select>"},
      {"hr closes the option", "<select><option>a<hr><option>b</select>",
       "<select><option>a</option><hr><option>b</option></select>"},
      {"an optgroup closes the one before",
       "<select><optgroup label=g><option>a<optgroup label=h><option>b</select>",
       "<select><optgroup label=\"g\"><option>a</option></optgroup><optgroup label=\"h\"><option>b</option>"
       "</optgroup></select>"},
      {"a select in a select closes it and is dropped", "<select><option>a<select><option>b</select>x",
       "<select><option>a</option></select><option>bx</option>"},
      {"an input closes the select", "<select><option>a<input name=q>b",
       "<select><option>a</option></select><input name=\"q\">b"},
      {"a textarea does not", "<select><textarea>z</textarea></select><p>after</p>",
       "<select><textarea>z</textarea></select><p>after</p>"},
      {"nor a keygen", "<select><option>a</option><keygen><p>k</p></select>",
       "<select><option>a</option><keygen><p>k</p></select>"},
      {"a p outside the select is out of scope", "<p><select><option>x<p>y</select>z",
       "<p><select><option>x<p>y</p></option></select>z</p>"},
      {"an end tag of a p outside it makes an empty p", "<p><select></p>x", "<p><select><p></p>x</select></p>"},
      {"a formatting element outside it is out of reach", "<i><select><option><b>x</i>y</select>",
       "<i><select><option><b>xy</b></option></select></i>"},
      {"formatting elements closed with the select are reopened", "<b>1<select><option>2<b>3</select>4",
       "<b>1<select><option>2<b>3</b></option></select><b>4</b></b>"},
      {"a table in an option", "<select><option>a<table><tr><td>b</table>c</select>d",
       "<select><option>a<table><tbody><tr><td>b</td></tr></tbody></table>c</option></select>d"},
      {"a new row closes the cell and its select", "<table><tr><td>c<select><option>a<tr><td>d</table>",
       "<table><tbody><tr><td>c<select><option>a</option></select></td></tr><tr><td>d</td></tr></tbody></table>"},
      {"a select in a table is put before it", "<table><select><option>a</option></select><tr><td>x</table>",
       "<select><option>a</option></select><table><tbody><tr><td>x</td></tr></tbody></table>"},
      {"MathML text bounds the scope",
       "<select><math><mi><select><option>x<select>y</select></select>z",
       "<select><math><mi><select><option>x</option></select>yz</mi></math></select>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.body).body().inner_html(), c.expected) << c.name;
}

// Misnested formatting elements nest as the adoption agency algorithm
// builds them, a search element is a block as section is (but not one of
// the "special" elements), and menuitem is an ordinary element.
TEST(HtmlDocument, MisnestedFormattingAndNewerElementsNestAsInABrowser) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      // The inner loop: a formatting element met after its counter passes
      // three leaves the list of active formatting elements, and so the
      // stack of open elements.
      {"a formatting element dropped in the inner loop closes",
       "<b><s class=\"ads\"><em><span><i><div>C</b>D</em></div></i>E more words",
       "<b><s class=\"ads\"><em><span><i></i></span></em></s></b><em><i></i></em><i><div><em><b>C</b>D</em></div>"
       "</i>E more words"},
      {"so does the fourth of four", "<b><i><u><s><em><div>x</b>y</div></em></s></u>z",
       "<b><i><u><s><em></em></s></u></i></b><u><s><em><div><b>x</b>y</div></em></s></u>z"},
      {"the third stays", "<b><i><u><s><div>x</b>y</div></s></u></i>z",
       "<b><i><u><s></s></u></i></b><i><u><s><div><b>x</b>y</div></s></u></i>z"},
      // An a start tag inside an open a: the a left open after eight
      // rounds of the algorithm stays open.
      {"an a after eight blocks in an a", "<a>1<div>2<div>3<div>4<div>5<div>6<div>7<div>8<div>9<a>10",
       "<a>1</a><div><a>2</a><div><a>3</a><div><a>4</a><div><a>5</a><div><a>6</a><div><a>7</a><div><a>8</a>"
       "<div><a>9<a>10</a></a></div></div></div></div></div></div></div></div>"},
      // A marker left in the list (a marquee closed with its table) comes
      // before the formatting element: "any other end tag".
      {"a nobr start tag past a marker", "<nobr><table><marquee></table><nobr>",
       "<nobr><marquee></marquee><table></table></nobr><nobr></nobr>"},
      {"a nobr end tag past a marker", "<nobr><table><marquee></table></nobr>X",
       "<nobr><marquee></marquee><table></table></nobr>X"},
      {"a b end tag past a marker", "<b><table><marquee></table></b>X",
       "<b><marquee></marquee><table></table></b>X"},
      {"a search start tag closes a p", "<p>foo<search>bar<p>baz", "<p>foo</p><search>bar<p>baz</p></search>"},
      {"in capitals too", "<p>a<SEARCH>b</Search>c", "<p>a</p><search>b</search>c"},
      {"a search end tag closes a p in it", "<search><p>a</search>b", "<search><p>a</p></search>b"},
      {"a search is no furthest block", "<b><search>x</b>y", "<b><search>x</search></b>y"},
      {"nor does it stop a list item's end", "<li>a<search><li>b", "<li>a<search></search></li><li>b</li>"},
      {"an hr in a menuitem", "<menuitem>A<hr>B", "<menuitem>A<hr>B</menuitem>"},
      {"a menuitem in a menuitem", "<menuitem>a<menuitem>b", "<menuitem>a<menuitem>b</menuitem></menuitem>"},
      {"a menu in a menuitem", "<menuitem>a<menu>b", "<menuitem>a<menu>b</menu></menuitem>"},
      {"a menuitem has no implied end tag", "<ruby><menuitem>a<rb>b</ruby>",
       "<ruby><menuitem>a<rb>b</rb></menuitem></ruby>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.body).body().inner_html(), c.expected) << c.name;
}

// A marquee (object, applet) closed by its table's end tag leaves its
// marker in the list of active formatting elements. Misnested end tags, an
// a in an a and a nobr in a nobr beside such markers, before and after
// them, on reopened elements and on the copies that misnested end tags
// leave open, in cells and templates, build the tree Chromium builds
// (every expected body is Chromium's).
TEST(HtmlDocument, MisnestedFormattingBesideMarkersOfClosedTablesNestsAsInChromium) {
  const std::string marker = "<table><marquee></table>";
  const std::string marker_read = "<marquee></marquee><table></table>";
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      // Four nested b: the list keeps the last three, and the fourth end
      // tag closes the first b, which is in no entry.
      {"a b end tag for a b not in the list", repeat(marker, 2) + "<b><b><b><b>x</b>y</b>z</b>w</b>v",
       repeat(marker_read, 2) + "<b><b><b><b>x</b>y</b>z</b>w</b>v"},
      {"a b around a div", repeat(marker, 2) + "<b><span><div>x</b>y</div>z",
       repeat(marker_read, 2) + "<b><span></span></b><div><b>x</b>y</div>z"},
      {"a font around a div", repeat(marker, 2) + "<font color=red><span><div>x</font>y</div>z",
       repeat(marker_read, 2) + "<font color=\"red\"><span></span></font><div><font color=\"red\">x</font>y</div>z"},
      {"formatting elements dropped in the inner loop",
       repeat(marker, 3) + "<b><i><u><s><em><div>x</b>y</div></em></s></u>z",
       repeat(marker_read, 3) + "<b><i><u><s><em></em></s></u></i></b><u><s><em><div><b>x</b>y</div></em></s></u>z"},
      {"a b before a marker and one after it", "<b>1" + marker + "<b>2</b>3</b>4",
       "<b>1" + marker_read + "<b>2</b>3</b>4"},
      {"three b are kept after the marker only", "<b>1<b>2" + marker + "<b>3<b>4<b>5<b>6</b>a</b>b</b>c</b>d",
       "<b>1<b>2" + marker_read + "<b>3<b>4<b>5<b>6</b>a</b>b</b>c</b>d</b></b>"},
      {"a b reopened, then misnested", marker + "<p><b>1</p>2<div>3</b>4</div>5",
       marker_read + "<p><b>1</b></p><b>2</b><div><b>3</b>4</div>5"},
      {"the copy of a b left open in a list item, closed", marker + "<b>1<div>2<li>3</b>4</b>5",
       marker_read + "<b>1</b><div><b>2</b><li><b>3</b>45</li></div>"},
      {"a b misnested with a p inside an i before a marker", "<i>1" + marker + "<b>2<p>3</b>4</i>5",
       "<i>1" + marker_read + "<b>2</b><p><b>3</b>45</p></i>"},
      {"a b misnested with an i after a marker", "<b id=1>" + marker + "<i>x<div>y</b>z</i>w",
       "<b id=\"1\">" + marker_read + "<i>x</i><div><i>yz</i>w</div></b>"},
      {"an a in an a", "<table><object></table><a>1<b>2<a>3",
       "<object></object><table></table><a>1<b>2</b></a><b><a>3</a></b>"},
      {"an a in an a around a div", marker + "<a href=x>1<div>2<a href=y>3</div>4",
       marker_read + "<a href=\"x\">1</a><div><a href=\"x\">2</a><a href=\"y\">3</a></div><a href=\"y\">4</a>"},
      {"a nobr in a nobr", marker + "<nobr>1<nobr>2</nobr>3", marker_read + "<nobr>1</nobr><nobr>2</nobr>3"},
      {"a b closed by a p", "<p><b class=x>1" + marker + "</p>2",
       "<p><b class=\"x\">1" + marker_read + "</b></p>2"},
      {"a b in a cell", "<table><tr><td><b>1" + marker + "</b>2</td></tr></table>3",
       "<table><tbody><tr><td><b>1" + marker_read + "</b>2</td></tr></tbody></table><b>3</b>"},
      {"a b in an object", "<object><b>1</object>2" + marker + "<b>3</b>",
       "<object><b>1</b></object>2" + marker_read + "<b>3</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.body).body().inner_html(), c.expected) << c.name;
  // In a template too.
  EXPECT_EQ(Document::parse("<template><b>1" + marker + "</b>2</template>3").html(),
            "<html><head><template><b>1" + marker_read + "</b>2</template></head><body><b>3</b></body></html>");
}

// The list of active formatting elements has room for 4 096 entries, then
// twice as many, and so on; the markers of closed tables fill it. Taking an
// entry out of a full list moved one entry more than the list holds, from
// past its end (AddressSanitizer stops there): an a in an a that the
// adoption agency algorithm leaves open, which is then removed, and one
// that it closes.
TEST(HtmlDocument, EntriesLeaveAListOfActiveFormattingElementsFullToItsRoom) {
  const std::string marker = "<table><marquee></table>";
  const std::string marker_read = "<marquee></marquee><table></table>";
  struct Case {
    const char* name;
    const char* tail;
    const char* expected;
  };
  const Case cases[] = {
      {"an a in an a, in a table", "<a>x<table><a>y", "<a>x<a>y</a><table></table></a>"},
      {"an a in an a, around a b", "<a>x<b>y<a>z", "<a>x<b>y</b></a><b><a>z</a></b>"},
  };
  for (const Case& c : cases) {
    for (size_t room : {4096u, 8192u}) {
      for (size_t markers = room - 6; markers <= room + 2; ++markers) {
        EXPECT_EQ(Document::parse(repeat(marker, markers) + c.tail).body().inner_html(),
                  repeat(marker_read, markers) + c.expected)
            << c.name << ", after " << markers << " markers";
      }
    }
  }
}

// Misnested end tags move elements within the stack of open elements: the
// adoption agency algorithm takes the formatting element out and puts its
// copy after the furthest block, removes the nodes between them or puts
// copies in their places, and a form's end tag takes the form out from
// under the elements opened in it. The elements keep their places in the
// stack, and whether one is in scope is read from counts kept beside it: an
// end tag for a moved element or a copy, a start tag that closes a p beside
// a scope boundary that moved or that SVG or MathML gave its namespace after
// it was pushed, and 300 distinct b with misnested end tags, build the tree
// Chromium builds (every expected body is Chromium's).
TEST(HtmlDocument, ElementsMovedInTheStackOfOpenElementsKeepTheirPlacesAsInChromium) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  std::string deep, deep_read;
  for (int i = 0; i < 300; ++i) deep += "<b id=" + std::to_string(i) + ">";
  for (int i = 0; i < 300; ++i) deep_read += "<b id=\"" + std::to_string(i) + "\">";
  const std::string last_three = "<b id=\"297\"><b id=\"298\"><b id=\"299\">";
  const Case cases[] = {
      {"a span removed and an i copied in the inner loop, then the i's end tag",
       "<b><i><span><div>1</b>2</i>3</div>4", "<b><i><span></span></i></b><i></i><div><i><b>1</b>2</i>3</div>4"},
      {"an a moved, then a b's end tag", "<a><b><div><p>1</a>2</b>3</p>4",
       "<a><b></b></a><b></b><div><b><a></a></b><p><b><a>1</a>2</b>3</p>4</div>"},
      {"a b moved past an i, then the i's end tag", "<b>1<div>2<i>3<div>4</b>5</i>6</div>7",
       "<b>1</b><div><b>2<i>3</i></b><i></i><div><i><b>4</b>5</i>6</div>7</div>"},
      {"three formatting elements moved, then a p", "<i>1<b>2<u>3<div>4</b>5</u>6</i>7<p>8",
       "<i>1<b>2<u>3</u></b><u></u></i><div><i><u><b>4</b>5</u>6</i>7<p>8</p></div>"},
      {"a form taken out from under a b and a div", "<form>1<b>2<div>3</form>4</b>5</div>6",
       "<form>1<b>2</b></form><div><b>34</b>5</div>6"},
      {"a form out of scope stays", "<form>1<object>2</form>3</object>4", "<form>1<object>23</object>4</form>"},
      {"a button as the furthest block keeps the p out of button scope",
       "<p><b>1<button>2</b>3<div>4</div></button>5",
       "<p><b>1</b><button><b>2</b>3<div>4</div></button>5</p>"},
      {"and once it is closed, a div closes the p", "<p><b>1<button>2</b>3</button><div>4</div>5",
       "<p><b>1</b><button><b>2</b>3</button></p><div>4</div>5"},
      {"a b moved past a p and a button", "<b>1<p>2<i>3<button>4</b>5</i>6<div>7",
       "<b>1</b><p><b>2<i>3</i></b><i></i><button><i><b>4</b>5</i>6<div>7</div></button></p>"},
      {"a b moved in a cell", "<table><tr><td><p>1<b>2<div>3</b>4</td></tr></table><div>5",
       "<table><tbody><tr><td><p>1<b>2</b></p><div><b>3</b>4</div></td></tr></tbody></table><div>5</div>"},
      {"a b moved in a marquee", "<p>1<marquee>2<b>3<div>4</b>5</marquee>6<div>7",
       "<p>1<marquee>2<b>3</b><div><b>4</b>5</div></marquee>6</p><div>7</div>"},
      {"a button bounds the button scope", "<p>1<button>2<div>3</div></button>4",
       "<p>1<button>2<div>3</div></button>4</p>"},
      {"and once it is closed, it does not", "<p>1<button>2</button><div>3</div>4",
       "<p>1<button>2</button></p><div>3</div>4"},
      {"an object bounds it", "<p>1<object>2<div>3</div></object>4", "<p>1<object>2<div>3</div></object>4</p>"},
      {"an SVG desc bounds it", "<p>1<svg><desc>2<div>3</div></desc></svg>4",
       "<p>1<svg><desc>2<div>3</div></desc></svg>4</p>"},
      {"and once it is closed, it does not", "<p>1<svg><desc>2</desc></svg><div>3</div>4",
       "<p>1<svg><desc>2</desc></svg></p><div>3</div>4"},
      {"an SVG foreignObject bounds it", "<p>1<svg><foreignObject>2<p>3</p></foreignObject></svg>4",
       "<p>1<svg><foreignObject>2<p>3</p></foreignObject></svg>4</p>"},
      {"a MathML mi bounds it", "<p>1<math><mi>2<div>3</div></mi></math>4",
       "<p>1<math><mi>2<div>3</div></mi></math>4</p>"},
      {"a MathML annotation-xml bounds it",
       "<p>1<math><annotation-xml encoding=text/html>2<div>3</div></annotation-xml></math>4",
       "<p>1<math><annotation-xml encoding=\"text/html\">2<div>3</div></annotation-xml></math>4</p>"},
      {"a b out of scope beyond an SVG desc", "<b><p>1<svg><desc><i>2</b>3</i></desc></svg>4",
       "<b><p>1<svg><desc><i>23</i></desc></svg>4</p></b>"},
      {"300 distinct b, then <div>x</b> three times", deep + repeat("<div>x</b>", 3) + "y",
       deep_read + "</b></b></b><div>" + last_three + "x</b></b></b><div><b id=\"297\"><b id=\"298\">x</b></b>"
           "<div><b id=\"297\">x</b>y</div></div></div>" + repeat("</b>", 297)},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.body).body().inner_html(), c.expected) << c.name;
}

// The parser library's memory pool keeps the pieces freed in it and hands
// each request the smallest of them that is long enough, found in a
// balanced tree of their sizes. After rounds of requests and frees of many
// sizes (each size many times over, in no order), every request gets that
// piece, or new room where no freed piece is long enough: no piece is handed
// out twice or lost, none overlaps another in use or is shorter than asked,
// and the pieces in use keep what was written in them.
TEST(HtmlParserPool, EveryRequestTakesTheSmallestFreedPieceLongEnough) {
  mchar_async_t* pool = mchar_async_create();
  ASSERT_NE(pool, nullptr);
  // One chunk holds every piece: no chunk's tail joins the freed pieces.
  ASSERT_EQ(mchar_async_init(pool, 4, 64u << 20), MyCORE_STATUS_OK);
  mystatus_t status = MyCORE_STATUS_ERROR;
  const size_t node = mchar_async_node_add(pool, &status);
  ASSERT_EQ(status, MyCORE_STATUS_OK);

  std::mt19937 random(56);
  std::map<size_t, std::set<char*>> freed;  // by size
  std::map<char*, size_t> used;             // each piece in use and its size
  std::map<char*, char> written;            // the byte each piece in use holds
  auto take = [&](size_t size) {
    char* piece = mchar_async_malloc(pool, node, size);
    ASSERT_NE(piece, nullptr);
    auto fit = freed.lower_bound(size);
    if (fit != freed.end()) {
      ASSERT_EQ(fit->second.erase(piece), 1u) << "a request of " << size << " took no freed piece of " << fit->first;
      ASSERT_EQ(mchar_async_get_size_by_data(piece), fit->first);
      if (fit->second.empty()) freed.erase(fit);
    } else {
      ASSERT_EQ(mchar_async_get_size_by_data(piece), size);
    }
    const size_t length = mchar_async_get_size_by_data(piece);
    auto after = used.lower_bound(piece);
    ASSERT_TRUE(after == used.end() || piece + length <= after->first) << "overlaps the piece after it";
    ASSERT_TRUE(after == used.begin() || std::prev(after)->first + std::prev(after)->second <= piece)
        << "overlaps the piece before it";
    used.emplace(piece, length);
    const char byte = static_cast<char>('a' + random() % 26);
    std::memset(piece, byte, length);
    written[piece] = byte;
  };
  auto size_of_request = [&] {
    // Half of them short, from few sizes; half from thousands of sizes.
    return random() % 2 ? 1 + random() % 48 : 1 + random() % 4000;
  };
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 3000; ++i) {
      take(size_of_request());
      if (HasFatalFailure()) return;
    }
    for (const auto& [piece, length] : used)
      ASSERT_EQ(std::string(piece, length), std::string(length, written[piece])) << "a piece in use was written over";
    for (auto it = used.begin(); it != used.end();) {
      if (random() % 5 < 3) {
        mchar_async_free(pool, node, it->first);
        freed[it->second].insert(it->first);
        written.erase(it->first);
        it = used.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Every piece freed, then requests of just their sizes in another order:
  // each takes a piece of its own size, and none is left.
  std::vector<size_t> sizes;
  for (const auto& [piece, length] : used) {
    mchar_async_free(pool, node, piece);
    freed[length].insert(piece);
  }
  used.clear();
  for (const auto& [length, pieces] : freed) sizes.insert(sizes.end(), pieces.size(), length);
  std::shuffle(sizes.begin(), sizes.end(), random);
  for (size_t size : sizes) {
    take(size);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(pool->nodes[node].cache.count, 0u);
  mchar_async_destroy(pool, true);
}

// Markup declarations ("<!") shape the tree as in Chromium. The doctype
// sets the document's mode, and in quirks mode a table does not close an
// open p: a doctype not named html, one with the force-quirks flag (a
// missing identifier), and the public and system identifiers of old pages
// (compared without regard to case, an empty one as missing, as in
// Chromium); a stray doctype in the body changes nothing. A bogus comment
// ("<!" and neither "--", "DOCTYPE" nor "[CDATA[") with fewer characters
// after "<!" than "DOCTYPE" has before the end of the page is a comment up
// to its ">", and the page goes on after it. Every expected body is
// Chromium's.
TEST(HtmlDocument, MarkupDeclarationsShapeTheTreeAsInChromium) {
  struct Case {
    const char* name;
    std::string html;
    const char* expected;
  };
  const std::string TABLE_IN_P = "<p>a<table></table>b";
  const Case cases[] = {
      {"HTML 4.01 Transitional without a system identifier",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><body><p>Intro<table><tr><td>cell</td></tr>"
       "</table>after",
       "<p>Intro<table><tbody><tr><td>cell</td></tr></tbody></table>after</p>"},
      {"HTML 4.01 Transitional with one: limited quirks",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">" +
           TABLE_IN_P,
       "<p>a</p><table></table>b"},
      {"HTML 4.01 Frameset with an empty one",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"\">" + TABLE_IN_P, "<p>a<table></table>b</p>"},
      {"a public identifier of the list", "<!DOCTYPE html PUBLIC \"HTML\">" + TABLE_IN_P, "<p>a<table></table>b</p>"},
      {"one that only starts with it", "<!DOCTYPE html PUBLIC \"HTMLx\">" + TABLE_IN_P, "<p>a</p><table></table>b"},
      {"a prefix of the list in lower case",
       "<!DOCTYPE html PUBLIC \"-//w3o//dtd w3 html 3.0//en\" \"x\">" + TABLE_IN_P, "<p>a<table></table>b</p>"},
      {"the quirky system identifier",
       "<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">" + TABLE_IN_P,
       "<p>a<table></table>b</p>"},
      {"a name other than html",
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
           TABLE_IN_P,
       "<p>a<table></table>b</p>"},
      {"a missing system identifier", "<!DOCTYPE html SYSTEM>" + TABLE_IN_P, "<p>a<table></table>b</p>"},
      {"a doctype in the body", "<!DOCTYPE html><p>a<!DOCTYPE><table></table>b", "<p>a</p><table></table>b"},
      {"a bogus comment, then fewer characters than DOCTYPE", "<!>a<p>b", "a<p>b</p>"},
      {"a bogus comment, then a NUL", std::string("<!>a\0", 5), "a"},
      {"two", "<p>x<!>a<!", "<p>x<!---->a<!----></p>"},
      {"cut short after a dash", "<p>x<!-x", "<p>x<!---x--></p>"},
      {"cut short in DOCTYPE", "<p>x<!doctyp", "<p>x<!--doctyp--></p>"},
      {"cut short in a CDATA section's start in SVG", "<svg><![CDA", "<svg><!--[CDA--></svg>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).body().inner_html(), c.expected) << c.name;
}

// A template's content is read as a declarative shadow root's is: a form
// start tag in its table is a form of its own, and a form end tag with a
// template open closes the form only where no special element stands
// above it. Each reading is Chromium's (--dump-dom).
TEST(HtmlDocument, FormTagsInTemplatesAreReadAsInChromium) {
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<template><table><form id=f><tr><td>c</td></tr></table></template>",
       "<html><head><template><table><form id=\"f\"></form><tbody><tr><td>c</td></tr></tbody></table></template>"
       "</head><body></body></html>"},
      {"<template><table><form id=f><input></table></template><form id=g>x</form>",
       "<html><head><template><input><table><form id=\"f\"></form></table></template></head>"
       "<body><form id=\"g\">x</form></body></html>"},
      {"<template><form id=a><h3></form>x</h3></template>",
       "<html><head><template><form id=\"a\"><h3>x</h3></form></template></head><body></body></html>"},
      {"<template><form id=a><span></form>x</template>",
       "<html><head><template><form id=\"a\"><span></span></form>x</template></head><body></body></html>"},
      {"<form id=o><template><table><form id=i></table></template></form>",
       "<html><head></head><body><form id=\"o\"><template><table><form id=\"i\"></form></table></template>"
       "</form></body></html>"},
      {"<form id=o><template></form>w</template>v",
       "<html><head></head><body><form id=\"o\"><template>w</template>v</form></body></html>"},
      {"<table><form id=t><tr><td>c</td></tr></table><form id=u>x</form>",
       "<html><head></head><body><table><form id=\"t\"></form><tbody><tr><td>c</td></tr></tbody></table>x</body>"
       "</html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.html;
}

// An image start tag is an img start tag wherever the "in body" rules see
// it: in a table, its body, a row or a column group it is foster-parented
// before the table as an img, in a select, a cell or a template it is an
// img there, and where those rules never see it (a template's column
// group, a frameset) it is nothing. In SVG and MathML it is an element of
// their own named image, and where they hold HTML it is an img again.
// Every expected document is Chromium's.
TEST(HtmlDocument, ImageStartTagIsAnImgInEveryInsertionModeAsInChromium) {
  struct Case {
    const char* name;
    const char* html;
    std::string expected;
  };
  const std::string BODY = "<html><head></head><body>";
  const std::string END = "</body></html>";
  const Case cases[] = {
      {"in body", "<p>a<image src=/i.png>b", BODY + "<p>a<img src=\"/i.png\">b</p>" + END},
      {"in a table", "<p>Text</p><table><image src=/i.png><tr><td>cell</td></tr></table>",
       BODY + "<p>Text</p><img src=\"/i.png\"><table><tbody><tr><td>cell</td></tr></tbody></table>" + END},
      {"after a table's text", "<table>x <image src=/i.png></table>",
       BODY + "x <img src=\"/i.png\"><table></table>" + END},
      {"in a table body", "<table><tbody><image src=/i.png><tr><td>c</td></tr></table>",
       BODY + "<img src=\"/i.png\"><table><tbody><tr><td>c</td></tr></tbody></table>" + END},
      {"in a row", "<table><tr><image src=/i.png><td>c</td></tr></table>",
       BODY + "<img src=\"/i.png\"><table><tbody><tr><td>c</td></tr></tbody></table>" + END},
      {"in a cell", "<table><tr><td>c<image src=/i.png></td></tr></table>",
       BODY + "<table><tbody><tr><td>c<img src=\"/i.png\"></td></tr></tbody></table>" + END},
      {"in a caption", "<table><caption>c<image src=/i.png></caption></table>",
       BODY + "<table><caption>c<img src=\"/i.png\"></caption></table>" + END},
      {"in a column group", "<table><colgroup><image src=/i.png><tr><td>c</td></tr></table>",
       BODY + "<img src=\"/i.png\"><table><colgroup></colgroup><tbody><tr><td>c</td></tr></tbody></table>" + END},
      {"in a table in a formatting element", "<b><table><image src=/i.png></table>",
       BODY + "<b><img src=\"/i.png\"><table></table></b>" + END},
      {"in a select", "<select><option>o</option><image src=/i.png></select>",
       BODY + "<select><option>o</option><img src=\"/i.png\"></select>" + END},
      {"in a select in a table", "<table><select><image src=/i.png><option>o</select><tr><td>c</td></tr></table>",
       BODY + "<select><img src=\"/i.png\"><option>o</option></select>" +
           "<table><tbody><tr><td>c</td></tr></tbody></table>" + END},
      {"in a template", "<template><image src=/i.png></template>",
       "<html><head><template><img src=\"/i.png\"></template></head><body></body></html>"},
      {"in a template's row", "<template><tr><image src=/i.png><td>c</td></tr></template>",
       "<html><head><template><tr><td>c</td></tr><img src=\"/i.png\"></template></head><body></body></html>"},
      {"in a table in a template", "<template><table><image src=/i.png></table></template>",
       "<html><head><template><img src=\"/i.png\"><table></table></template></head><body></body></html>"},
      {"in a template's column group", "<template><col><image src=/i.png></template>",
       "<html><head><template><col></template></head><body></body></html>"},
      {"in a template in a table", "<table><template><image src=/i.png></template></table>",
       BODY + "<table><template><img src=\"/i.png\"></template></table>" + END},
      {"after the body", "<p>a</p></body><image src=/i.png>", BODY + "<p>a</p><img src=\"/i.png\">" + END},
      {"after the page", "<p>a</p></body></html><image src=/i.png>", BODY + "<p>a</p><img src=\"/i.png\">" + END},
      {"in a frameset", "<frameset><image src=/i.png><frame></frameset>",
       "<html><head></head><frameset><frame></frameset></html>"},
      {"after a frameset", "<frameset></frameset><image src=/i.png>",
       "<html><head></head><frameset></frameset></html>"},
      {"in SVG", "<svg><image src=/i.png><image href=/s.png /></svg>",
       BODY + "<svg><image src=\"/i.png\"><image href=\"/s.png\"></image></image></svg>" + END},
      {"in SVG in a table", "<table><svg><image src=/i.png></svg></table>",
       BODY + "<svg><image src=\"/i.png\"></image></svg><table></table>" + END},
      {"in MathML", "<math><image src=/i.png></math>", BODY + "<math><image src=\"/i.png\"></image></math>" + END},
      {"in a MathML text element", "<math><mi><image src=/i.png></mi></math>",
       BODY + "<math><mi><img src=\"/i.png\"></mi></math>" + END},
      {"in an SVG foreignObject", "<svg><foreignObject><image src=/i.png></foreignObject></svg>",
       BODY + "<svg><foreignObject><img src=\"/i.png\"></foreignObject></svg>" + END},
      {"in a MathML annotation-xml of HTML",
       "<math><annotation-xml encoding=text/html><image src=/i.png></annotation-xml></math>",
       BODY + "<math><annotation-xml encoding=\"text/html\"><img src=\"/i.png\"></annotation-xml></math>" + END},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.name;
}

// "</>" is an end tag without a name, which is nothing at all: the text on
// either side of it is one text ("<h2>a</>b" holds "ab"), in SVG and MathML
// too. In a title, a textarea, a style or a script it is text, as anything
// there but the element's own end tag is. At the end of the page "</" is
// text and "</>" nothing. Every expected document is Chromium's.
TEST(HtmlDocument, EndTagWithoutANameIsNothingAsInChromium) {
  struct Case {
    const char* name;
    std::string html;
    const char* expected;
  };
  const Case cases[] = {
      {"in a heading", "<h2>a</>b</h2><p>x</p>", "<html><head></head><body><h2>ab</h2><p>x</p></body></html>"},
      {"between spaces", "<p>a </> b", "<html><head></head><body><p>a  b</p></body></html>"},
      {"in SVG and MathML", "<svg>a</>b</svg><math>c</>d</math>",
       "<html><head></head><body><svg>ab</svg><math>cd</math></body></html>"},
      {"in a table", "<table></>x</table>", "<html><head></head><body>x<table></table></body></html>"},
      {"before a NUL", std::string("<p>a</>\0b", 9), "<html><head></head><body><p>ab</p></body></html>"},
      {"at the end of the page", "<p>a</>", "<html><head></head><body><p>a</p></body></html>"},
      {"cut short", "<p>a</", "<html><head></head><body><p>a&lt;/</p></body></html>"},
      {"in a title", "<title>a</>b</title>", "<html><head><title>a&lt;/&gt;b</title></head><body></body></html>"},
      {"in a textarea", "<body><textarea>a</>b</textarea>",
       "<html><head></head><body><textarea>a&lt;/&gt;b</textarea></body></html>"},
      {"in a style", "<style>a</>b</style>", "<html><head><style>a</>b</style></head><body></body></html>"},
      {"in a script", "<script>a</>b</script>", "<html><head><script>a</>b</script></head><body></body></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.name;
  const Document doc = Document::parse("<h2>a</>b</h2>");
  EXPECT_EQ(first(doc, "h2").children().size(), 1u);
}

// A character reference to U+0009, U+000A, U+000C, U+000D or U+0020
// ("&#32;", "&#x0A;", "&Tab;", ...) is white space to the tree builder, as
// the character itself is, and so are those characters in a CDATA section
// of SVG or MathML: before the doctype and the head it is dropped, in the
// head, a table, a colgroup or a head noscript it stays where it stands,
// and before a frameset it keeps the frameset. A text that mixes them with
// other characters splits where the characters say, in every mode that
// splits a text's white space from the rest, and where the other
// characters are ignored (after a frameset, in a template's column group)
// its white space stays wherever it stands. "&#13;" is U+000D, not a
// newline. Parsed without scripting; every expected document is Chromium's
// (DOMParser).
TEST(HtmlDocument, WhiteSpaceWrittenAsReferencesIsWhiteSpaceAsInChromium) {
  struct Case {
    const char* name;
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"before the doctype", "&#32;<!DOCTYPE html><p>a<table></table>",
       "<!DOCTYPE html><html><head></head><body><p>a</p><table></table></body></html>"},
      {"each way of writing the five characters",
       "&#9;&#x0A;&#12;&#X0d;&#0032;&Tab;&NewLine;&#32<!DOCTYPE html><p>a<table></table>",
       "<!DOCTYPE html><html><head></head><body><p>a</p><table></table></body></html>"},
      {"before and after the head", "<html>&#10;<head>&#32;</head>&#9;<body>",
       "<html><head> </head>\t<body></body></html>"},
      {"in the head", "<!DOCTYPE html><head>&#32;<title>t</title></head>x",
       "<!DOCTYPE html><html><head> <title>t</title></head><body>x</body></html>"},
      {"in the head, then text", "<head> &#10;x<title>t</title>",
       "<html><head> \n</head><body>x<title>t</title></body></html>"},
      {"after the head", "</head>&#32;<meta name=a><p>x",
       "<html><head><meta name=\"a\"></head> <body><p>x</p></body></html>"},
      {"after the head, then text", "</head> &#32;x<meta name=a>",
       "<html><head></head>  <body>x<meta name=\"a\"></body></html>"},
      {"in a table", "<table>&#10;<tr><td>x</table>",
       "<html><head></head><body><table>\n<tbody><tr><td>x</td></tr></tbody></table></body></html>"},
      {"in a table, then text", "<table> &#32;x<tr><td>y</table>",
       "<html><head></head><body>  x<table><tbody><tr><td>y</td></tr></tbody></table></body></html>"},
      {"in a colgroup", "<table><colgroup>&#32;<col></table>",
       "<html><head></head><body><table><colgroup> <col></colgroup></table></body></html>"},
      {"in a colgroup, then text", "<table><colgroup> &#32;x<col></table>",
       "<html><head></head><body>x<table><colgroup>  </colgroup><colgroup><col></colgroup></table></body></html>"},
      {"in a head noscript", "<head><noscript>&#32;<meta name=a></noscript>",
       "<html><head><noscript> <meta name=\"a\"></noscript></head><body></body></html>"},
      {"in a head noscript, then text", "<head><noscript>&#32; x<meta name=a></noscript>",
       "<html><head><noscript>  </noscript></head><body>x<meta name=\"a\"></body></html>"},
      {"in a paragraph before a frameset", "<p>&#10;</p><frameset></frameset>",
       "<html><head></head><frameset></frameset></html>"},
      {"in SVG before a frameset", "<svg>&#32;</svg><frameset></frameset>",
       "<html><head></head><frameset></frameset></html>"},
      {"a CDATA section's white space before a frameset", "<svg><![CDATA[ ]]></svg><frameset></frameset>",
       "<html><head></head><frameset></frameset></html>"},
      {"in a frameset, with text", "<frameset> &#32;x&#10;</frameset>",
       "<html><head></head><frameset>  \n</frameset></html>"},
      {"after a frameset, with text", "<frameset></frameset>&#32; x &#10;",
       "<html><head></head><frameset></frameset>   \n</html>"},
      {"after a frameset page's html end tag, with text", "<frameset></frameset></html>&#32; x &#10;",
       "<html><head></head><frameset></frameset>   \n</html>"},
      {"there, written as it is", "<frameset></frameset></html> x\n",
       "<html><head></head><frameset></frameset> \n</html>"},
      {"after the body, with text", "<body></body></html>&#32;x&#10;",
       "<html><head></head><body> x\n</body></html>"},
      {"in a template's column group, among text", "<template><col>a b\nc</template>",
       "<html><head><template><col> \n</template></head><body></body></html>"},
      {"there, as references", "<template><col> a&#32;b</template>",
       "<html><head><template><col>  </template></head><body></body></html>"},
      {"after a lone CR, before an LF", "<table>\r&#32;\n<tr><td>x</table>",
       "<html><head></head><body><table>\n \n<tbody><tr><td>x</td></tr></tbody></table></body></html>"},
      {"a carriage return in a pre", "<pre>&#13;x</pre>", "<html><head></head><body><pre>\rx</pre></body></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html, Scripting::Disabled).html(), c.expected) << c.name;
}

// A CDATA section in SVG or MathML holds its characters as they are: no
// character reference is decoded there ("<svg><![CDATA[&lt;]]>" holds
// "&lt;"); CR LF and CR are LF, as everywhere. An empty one is nothing, and
// the text after it is text. In HTML content it is a bogus comment. Every
// expected document is Chromium's.
TEST(HtmlDocument, CdataSectionsDecodeNoReferencesAsInChromium) {
  struct Case {
    const char* name;
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"in SVG", "<svg><![CDATA[&lt;]]></svg>", "<html><head></head><body><svg>&amp;lt;</svg></body></html>"},
      {"in SVG text, before a paragraph", "<svg><text><![CDATA[a&amp;b &lt;c&gt; d&#65;e]]></text></svg><p>after</p>",
       "<html><head></head><body><svg><text>a&amp;amp;b &amp;lt;c&amp;gt; d&amp;#65;e</text></svg><p>after</p>"
       "</body></html>"},
      {"at a MathML text integration point", "<math><mi><![CDATA[&lt;]]></mi></math>",
       "<html><head></head><body><math><mi>&amp;lt;</mi></math></body></html>"},
      {"beside CR LF and CR", "<svg><![CDATA[a\r\nb\rc&#13;]]></svg>",
       "<html><head></head><body><svg>a\nb\nc&amp;#13;</svg></body></html>"},
      {"a reference to white space", "<svg><![CDATA[&#32;]]></svg><frameset></frameset>",
       "<html><head></head><body><svg>&amp;#32;</svg></body></html>"},
      {"an empty one, then text", "<p><svg><![CDATA[]]>word<b>x",
       "<html><head></head><body><p><svg>word</svg><b>x</b></p></body></html>"},
      {"empty ones beside references", "<math><![CDATA[]]>&lt;<![CDATA[]]>a</math>",
       "<html><head></head><body><math>&lt;a</math></body></html>"},
      {"cut short by the end of the page", "<svg><![CDATA[&amp;",
       "<html><head></head><body><svg>&amp;amp;</svg></body></html>"},
      {"in HTML content", "<p><![CDATA[&lt;]]></p>", "<html><head></head><body><p><!--[CDATA[&lt;]]--></p></body></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.name;
  const Document doc = Document::parse("<svg><text><![CDATA[a&amp;b &lt;c&gt;]]></text></svg>");
  EXPECT_EQ(doc.body().text(), "a&amp;b &lt;c&gt;");
}

// A lone CR is a newline, and an LF after a character reference that
// follows it is another: only CR LF side by side is one newline. In text,
// attribute values and RCDATA alike. Every expected document is Chromium's.
TEST(HtmlDocument, CarriageReturnBeforeAReferenceIsANewlineOfItsOwnAsInChromium) {
  struct Case {
    const char* name;
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"in text", "<p>\r&#65;\nb", "<html><head></head><body><p>\nA\nb</p></body></html>"},
      {"before an ampersand that is no reference", "<p>\r&\nb",
       "<html><head></head><body><p>\n&amp;\nb</p></body></html>"},
      {"in an attribute value", "<p title=\"\r&amp;\nb\">t</p>",
       "<html><head></head><body><p title=\"\n&amp;\nb\">t</p></body></html>"},
      {"in a title", "<title>\r&#65;\nb</title>", "<html><head><title>\nA\nb</title></head><body></body></html>"},
      {"CR LF on either side", "<p>\r\n&#65;\r\nb", "<html><head></head><body><p>\nA\nb</p></body></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.name;
}

// A start tag that repeats an attribute's name keeps the first: names
// compare as the tokenizer reads them (in lower case), before SVG and
// MathML give some of them mixed case or a namespace, and however many
// attributes the tag has. An html or body start tag later in the page adds
// only the attributes that the element lacks. Every expected document is
// Chromium's.
TEST(HtmlDocument, RepeatedAttributeNamesKeepTheFirstAsInChromium) {
  struct Case {
    const char* name;
    std::string html;
    const char* expected;
  };
  const Case cases[] = {
      {"SVG", "<svg viewBox=\"0 0 1 1\" viewBox=\"0 0 2 2\"></svg>",
       "<html><head></head><body><svg viewBox=\"0 0 1 1\"></svg></body></html>"},
      {"SVG, in other cases", "<svg><g VIEWBOX=1 x=0 viewBox=2 viewbox=3></g></svg>",
       "<html><head></head><body><svg><g viewBox=\"1\" x=\"0\"></g></svg></body></html>"},
      {"MathML", "<math definitionURL=a definitionurl=b></math><math><mi DefinitionURL=c definitionURL=d>x</mi></math>",
       "<html><head></head><body><math definitionURL=\"a\"></math><math><mi definitionURL=\"c\">x</mi></math>"
       "</body></html>"},
      {"XLink", "<svg><use xlink:href=#a XLINK:HREF=#b href=#c></use></svg>",
       "<html><head></head><body><svg><use xlink:href=\"#a\" href=\"#c\"></use></svg></body></html>"},
      {"HTML", "<p A=1 a=2 B=3>x", "<html><head></head><body><p a=\"1\" b=\"3\">x</p></body></html>"},
      {"a NUL in the name", std::string("<p a") + '\0' + "=1 a\xEF\xBF\xBD=2>x",
       "<html><head></head><body><p a\xEF\xBF\xBD=\"1\">x</p></body></html>"},
      {"html and body", "<html a=1 a=2><body b=1><html a=3 c=4 c=5><body b=2 d=3 D=4>",
       "<html a=\"1\" c=\"4\"><head></head><body b=\"1\" d=\"3\"></body></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document::parse(c.html).html(), c.expected) << c.name;

  // 100 000 attributes of 901 names.
  std::string svg = "<svg";
  for (int i = 0; i < 100'000; ++i)
    svg += i % 10 == 5 ? " VIEWBOX=v" + std::to_string(i) : " a" + std::to_string(i % 1000) + "=" + std::to_string(i);
  svg += "></svg>";
  const Document doc = Document::parse(svg);
  const auto attrs = first(doc, "svg").attrs();
  ASSERT_EQ(attrs.size(), 901u);
  using Pair = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(attrs[4], (Pair{"a4", "4"}));
  EXPECT_EQ(attrs[5], (Pair{"viewBox", "v5"}));
  EXPECT_EQ(attrs[900], (Pair{"a999", "999"}));
}

// A doctype that the end of the page cuts short is a doctype; right after
// "<!DOCTYPE" it has no name, and the document writes such a doctype as
// Chromium does: not at all. In the body a doctype is nothing. Every
// expected tree is Chromium's.
TEST(HtmlDocument, DoctypeCutShortByTheEndOfThePageIsADoctype) {
  struct Case {
    const char* html;
    std::vector<std::string> before_html;  // the document's nodes before its html element, written out
  };
  const Case cases[] = {
      {"<!DOCTYPE", {""}},
      {"<!doctype", {""}},
      {"<!DOCTYPE ", {""}},
      {"<!--c--><!DOCTYPE", {"<!--c-->", ""}},
      {"<!DOCTYPE h", {"<!DOCTYPE h>"}},
      {"<!DOCTYPE html PUBLIC \"-//W3C", {"<!DOCTYPE html PUBLIC \"-//W3C\">"}},
      {"<p>x<!DOCTYPE", {}},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse(c.html);
    std::vector<std::string> before_html;
    for (Node n = doc.root().first_child(); n && n.name() != "html"; n = n.next_sibling())
      before_html.push_back(n.outer_html());
    EXPECT_EQ(before_html, c.before_html) << c.html;
  }
}

// A customizable select shows its selected option in a selectedcontent:
// the parse copies the option's children into each selectedcontent of the
// select. The selected option is the last one marked selected, otherwise
// (where the select shows one option) the first one not disabled; options
// count in an optgroup, a div or MathML text, not in a nested select, a
// datalist, a template or an optgroup in another. Every expected body is
// Chromium's.
TEST(HtmlDocument, SelectedContentHoldsACopyOfTheSelectedOption) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  };
  const char* const button = "<button><selectedcontent></selectedcontent></button>";
  const Case cases[] = {
      {"the first option's content",
       "<option><h2>Chosen</h2><a href=\"/x/c.html\">c</a><img src=\"/i.png\"></option><option>Other</option>",
       "<button><selectedcontent><h2>Chosen</h2><a href=\"/x/c.html\">c</a><img src=\"/i.png\"></selectedcontent>"
       "</button><option><h2>Chosen</h2><a href=\"/x/c.html\">c</a><img src=\"/i.png\"></option>"
       "<option>Other</option>"},
      {"markup, text and comments", "<option><b>One</b> <i>x</i><!--c--></option>",
       "<button><selectedcontent><b>One</b> <i>x</i><!--c--></selectedcontent></button>"
       "<option><b>One</b> <i>x</i><!--c--></option>"},
      {"an option marked selected", "<option>One</option><option selected>Two</option>",
       "<button><selectedcontent>Two</selectedcontent></button><option>One</option><option selected=\"\">Two</option>"},
      {"the last one marked", "<option selected>One</option><option selected>Two</option><option>Three</option>",
       "<button><selectedcontent>Two</selectedcontent></button><option selected=\"\">One</option>"
       "<option selected=\"\">Two</option><option>Three</option>"},
      {"a disabled one marked selected", "<option disabled selected>One</option><option>Two</option>",
       "<button><selectedcontent>One</selectedcontent></button><option disabled=\"\" selected=\"\">One</option>"
       "<option>Two</option>"},
      {"not a disabled option", "<option disabled>One</option><option>Two</option>",
       "<button><selectedcontent>Two</selectedcontent></button><option disabled=\"\">One</option><option>Two</option>"},
      {"nor one in a disabled optgroup",
       "<optgroup disabled><div><option>One</option></div></optgroup><option>Two</option>",
       "<button><selectedcontent>Two</selectedcontent></button><optgroup disabled=\"\"><div><option>One</option>"
       "</div></optgroup><option>Two</option>"},
      {"one in an optgroup in a div", "<div><optgroup><option>One</option></optgroup></div><option>Two</option>",
       "<button><selectedcontent>One</selectedcontent></button><div><optgroup><option>One</option></optgroup></div>"
       "<option>Two</option>"},
      {"not one in an optgroup in another",
       "<optgroup><div><optgroup><option selected>One</option></optgroup></div></optgroup><option>Two</option>",
       "<button><selectedcontent>Two</selectedcontent></button><optgroup><div><optgroup><option selected=\"\">One"
       "</option></optgroup></div></optgroup><option>Two</option>"},
      {"one in MathML text", "<math><mi><option>In</option></mi></math><option>Out</option>",
       "<button><selectedcontent>In</selectedcontent></button><math><mi><option>In</option></mi></math>"
       "<option>Out</option>"},
      {"not one of a nested select, a datalist or a template",
       "<math><mi><select><option>In</option></select></mi></math><datalist><option>In</option></datalist>"
       "<template><option>In</option></template><option>Out</option>",
       "<button><selectedcontent>Out</selectedcontent></button><math><mi><select><option>In</option></select></mi>"
       "</math><datalist><option>In</option></datalist><template><option>In</option></template><option>Out</option>"},
      {"nothing when every option is disabled", "<option disabled>One</option><option disabled>Two</option>",
       "<button><selectedcontent></selectedcontent></button><option disabled=\"\">One</option>"
       "<option disabled=\"\">Two</option>"},
      {"a nested select in the copy keeps its selectedcontent empty",
       "<option><math><mi><select><button><selectedcontent></selectedcontent></button><option>In</option></select>"
       "</mi></math>Out</option>",
       "<button><selectedcontent><math><mi><select><button><selectedcontent></selectedcontent></button>"
       "<option>In</option></select></mi></math>Out</selectedcontent></button><option><math><mi><select><button>"
       "<selectedcontent></selectedcontent></button><option>In</option></select></mi></math>Out</option>"},
  };
  for (const Case& c : cases) {
    const std::string body = std::string("<select>") + button + c.body + "</select>";
    EXPECT_EQ(Document::parse(body).body().inner_html(), std::string("<select>") + c.expected + "</select>")
        << c.name;
  }

  // Where the selectedcontent is, and what the select is.
  const Case selects[] = {
      {"none for multiple",
       "<select multiple><button><selectedcontent></selectedcontent></button><option>One</option>"
       "<option selected>Two</option></select>",
       "<select multiple=\"\"><button><selectedcontent></selectedcontent></button><option>One</option>"
       "<option selected=\"\">Two</option></select>"},
      {"none for a size above 1",
       "<select size=2><button><selectedcontent></selectedcontent></button><option>One</option></select>",
       "<select size=\"2\"><button><selectedcontent></selectedcontent></button><option>One</option></select>"},
      {"but the one marked selected",
       "<select size=2><button><selectedcontent></selectedcontent></button><option>One</option>"
       "<option selected>Two</option></select>",
       "<select size=\"2\"><button><selectedcontent>Two</selectedcontent></button><option>One</option>"
       "<option selected=\"\">Two</option></select>"},
      {"a size of 0",
       "<select size=0><button><selectedcontent></selectedcontent></button><option>One</option></select>",
       "<select size=\"0\"><button><selectedcontent>One</selectedcontent></button><option>One</option></select>"},
      {"a select left unclosed", "<select><button><selectedcontent></selectedcontent></button><option>One<p>para</p>",
       "<select><button><selectedcontent>One<p>para</p></selectedcontent></button><option>One<p>para</p></option>"
       "</select>"},
      {"content written in the selectedcontent is replaced",
       "<select><button><selectedcontent>old</selectedcontent></button><option>One</option></select>",
       "<select><button><selectedcontent>One</selectedcontent></button><option>One</option></select>"},
      {"a selectedcontent after the options",
       "<select><option>One</option><option>Two</option><button><selectedcontent></selectedcontent></button></select>",
       "<select><option>One</option><option>Two</option><button><selectedcontent>One</selectedcontent></button>"
       "</select>"},
      {"keeps its content after the copy",
       "<select><option>One</option><selectedcontent>text <b>inside</b></selectedcontent></select>",
       "<select><option>One</option><selectedcontent>Onetext <b>inside</b></selectedcontent></select>"},
      {"every selectedcontent of the select",
       "<select><selectedcontent>a</selectedcontent><option>One</option><selectedcontent>b</selectedcontent></select>",
       "<select><selectedcontent>One</selectedcontent><option>One</option><selectedcontent>Oneb</selectedcontent>"
       "</select>"},
      {"not one in an option",
       "<select><button><selectedcontent></selectedcontent></button><option selected><selectedcontent>"
       "</selectedcontent>One</option></select>",
       "<select><button><selectedcontent><selectedcontent></selectedcontent>One</selectedcontent></button>"
       "<option selected=\"\"><selectedcontent></selectedcontent>One</option></select>"},
      {"nor one in another selectedcontent",
       "<select><option>One</option><selectedcontent>a<selectedcontent>b</selectedcontent>c</selectedcontent></select>",
       "<select><option>One</option><selectedcontent>Onea<selectedcontent>b</selectedcontent>c</selectedcontent>"
       "</select>"},
      {"nor one in SVG",
       "<select><button><selectedcontent></selectedcontent></button><svg><selectedcontent></selectedcontent></svg>"
       "<option>One</option></select>",
       "<select><button><selectedcontent>One</selectedcontent></button><svg><selectedcontent></selectedcontent>"
       "</svg><option>One</option></select>"},
      {"an option in the selectedcontent goes with the copy",
       "<select><selectedcontent><option>X</option></selectedcontent><option>One</option></select>",
       "<select><selectedcontent>One</selectedcontent><option>One</option></select>"},
      {"and where none is left, nothing is",
       "<select><selectedcontent><option>One</option>tail</selectedcontent>after</select>",
       "<select><selectedcontent></selectedcontent>after</select>"},
      {"one in the content a copy replaces is gone with it, and the selects after are filled",
       "<select><selectedcontent><template><select><selectedcontent></selectedcontent><option>b</template>"
       "</selectedcontent><option>a</select><select><selectedcontent></selectedcontent><option>c</select>"
       "<select><selectedcontent></selectedcontent><option>d</select>",
       "<select><selectedcontent>a</selectedcontent><option>a</option></select><select><selectedcontent>c"
       "</selectedcontent><option>c</option></select><select><selectedcontent>d</selectedcontent><option>d</option>"
       "</select>"},
      // A misnested end tag moves the elements after the formatting
      // element it closes, and a selectedcontent moved is filled anew.
      {"one moved by a misnested end tag holds the copy alone",
       "<select><option>o</option><s><h3><selectedcontent>own words</s></select>",
       "<select><option>o</option><s></s><h3><s><selectedcontent>o</selectedcontent></s></h3></select>"},
      {"as does one in an element moved",
       "<select><option>o</option><b><div><p><selectedcontent>own</p></b></select>",
       "<select><option>o</option><b></b><div><b><p><selectedcontent>o</selectedcontent></p></b></div></select>"},
      {"one moved before the option holds its copy",
       "<select><s><h3><selectedcontent>own</s><option>p</option></select>",
       "<select><s></s><h3><s><selectedcontent>p</selectedcontent></s><option>p</option></h3></select>"},
      {"one moved in a select of no selected option holds nothing",
       "<select><s><h3><selectedcontent>own</s><option disabled>x</option></select>",
       "<select><s></s><h3><s><selectedcontent></selectedcontent></s><option disabled=\"\">x</option></h3></select>"},
      {"moves before a selectedcontent leave it be",
       "<select><option>o</option><s><h3>before</s><selectedcontent>own</selectedcontent></select>",
       "<select><option>o</option><s></s><h3><s>before</s><selectedcontent>oown</selectedcontent></h3></select>"},
      {"as do moves inside it",
       "<select><option>o</option><selectedcontent>own<s><h3>x</s>y</selectedcontent></select>",
       "<select><option>o</option><selectedcontent>oown<s></s><h3><s>x</s>y</h3></selectedcontent></select>"},
      // Template contents are no part of the document: there only the
      // option's end tag fills a selectedcontent, one that comes before it.
      {"in a template's contents, one after the option holds nothing",
       "<body><template><select><option>a</option><selectedcontent></selectedcontent></select></template>",
       "<template><select><option>a</option><selectedcontent></selectedcontent></select></template>"},
      {"or its own content alone",
       "<body><template><select><option>a</option><selectedcontent>own</selectedcontent></select></template>",
       "<template><select><option>a</option><selectedcontent>own</selectedcontent></select></template>"},
      {"and one before it holds the copy",
       "<body><template><select><button><selectedcontent>own</selectedcontent><selectedcontent></selectedcontent></button>"
       "<option>a</option><option selected>b</option></select></template>",
       "<template><select><button><selectedcontent>b</selectedcontent><selectedcontent>b</selectedcontent></button>"
       "<option>a</option><option selected=\"\">b</option></select></template>"},
      {"a shadow root is part of the document",
       "<div><template shadowrootmode=\"open\"><select><option>a</option><selectedcontent>own</selectedcontent>"
       "</select></template></div>",
       "<div><select><option>a</option><selectedcontent>aown</selectedcontent></select></div>"},
  };
  for (const Case& c : selects) EXPECT_EQ(Document::parse(c.body).body().inner_html(), c.expected) << c.name;

  // The copy's last text and the selectedcontent's own first text are one
  // text, as the parse inserts text beside text: the selectedcontent's
  // text children, each between bars.
  const Case joined[] = {
      {"text", "<select><option>o</option><selectedcontent>own words</selectedcontent></select>", "|oown words|"},
      {"white space", "<select><option>o</option><selectedcontent> </selectedcontent></select>", "|o |"},
      {"not past a comment", "<select><option>o</option><selectedcontent><!--c-->own</selectedcontent></select>",
       "|o|own|"},
      {"nor past an element", "<select><option><b>o</b></option><selectedcontent>own</selectedcontent></select>",
       "|own|"},
  };
  for (const Case& c : joined) {
    const Document doc = Document::parse(c.body);
    std::string texts = "|";
    for (const Node& child : first(doc, "selectedcontent").children())
      if (child.is_text()) texts += std::string(child.text_data()) + "|";
    EXPECT_EQ(texts, c.expected) << c.name;
  }
}

// Each selectedcontent of a select holds a copy of the selected option: a
// page of many of them beside one large option would copy the option for
// each (quadratic). The copied nodes are bounded by a budget sized to the
// page: the first selectedcontents hold the copy, those past the budget
// stay as written, and the rest of the page is read in full.
TEST(HtmlDocument, CopiesIntoSelectedContentAreBounded) {
  const size_t BOLD = 1000, CONTENTS = 2000;  // 2 000 nodes to copy 2 000 times: 4 million
  const std::string option = repeat("<b>x</b>", BOLD);
  const Document doc = Document::parse("<select>" + repeat("<selectedcontent></selectedcontent>", CONTENTS) +
                                       "<option>" + option + "</option><option>y</option></select><p>after</p>");
  const std::vector<Node> contents = doc.select(Selector::must("selectedcontent"));
  ASSERT_EQ(contents.size(), CONTENTS);
  EXPECT_EQ(contents.front().inner_html(), option);
  EXPECT_FALSE(contents.back().first_child());
  EXPECT_LE(doc.select(Selector::must("b")).size(), BOLD + 100'000);
  EXPECT_EQ(doc.select(Selector::must("option")).size(), 2u);
  EXPECT_EQ(first(doc, "option").inner_html(), option);
  EXPECT_EQ(first(doc, "p").text(), "after");
}

// A copy also counts the bytes of its texts and attributes: a page of
// selectedcontents beside an option of one long text, link or image held
// that text once for each (3 000 of them beside 158 KB of text held 470 MB,
// read again by every reading of the page's text). The copies now hold at
// most about twice the page, and the page after them is read in full.
TEST(HtmlDocument, CopiesIntoSelectedContentCountTheirBytes) {
  const std::string long_part(64 * 1024, 'x');
  struct Case {
    const char* name;
    std::string payload;
    bool contents_first;
  };
  const Case cases[] = {
      {"a long text, the selectedcontents first", long_part, true},
      {"a long text, the selectedcontents after", long_part, false},
      {"a long href", "<a href=\"/" + long_part + "\">x</a>", true},
      {"a long src", "<img src=\"/" + long_part + "\">", false},
  };
  const std::string contents = repeat("<selectedcontent></selectedcontent>", 2000);
  for (const Case& c : cases) {
    const std::string option = "<option>" + c.payload + "</option>";
    const std::string page =
        "<select>" + (c.contents_first ? contents + option : option + contents) + "</select><p>after</p>";
    const Document doc = Document::parse(page);
    size_t held = 0;  // bytes of the document's texts and attributes
    quenlow::seo_analyzer::html::walk(
        doc.root(),
        [&](const Node& n) {
          held += n.text_data().size();
          for (const auto& [name, value] : n.attrs()) held += name.size() + value.size();
          return true;
        },
        [](const Node&) {});
    EXPECT_LE(held, 4 * page.size()) << c.name;
    const std::vector<Node> filled = doc.select(Selector::must("selectedcontent"));
    ASSERT_EQ(filled.size(), 2000u) << c.name;
    EXPECT_EQ(filled.front().inner_html(), c.payload) << c.name;
    EXPECT_FALSE(filled.back().first_child()) << c.name;
    EXPECT_EQ(first(doc, "p").text(), "after") << c.name;
  }

  // One budget bounds all the copies of a page: where the reopened
  // formatting elements took it all, no selectedcontent gets a copy (each
  // kind of copy had a budget of its own).
  const Document both = Document::parse("<p><b><i><u>x" + repeat("<p>x", 40'000) + "<select><option>" +
                                        repeat("<em>x</em>", 100) + "</option>" +
                                        repeat("<selectedcontent></selectedcontent>", 500) + "</select>");
  EXPECT_EQ(both.select(Selector::must("p")).size(), 40'001u);
  EXPECT_EQ(both.select(Selector::must("em")).size(), 100u);
  EXPECT_FALSE(first(both, "selectedcontent").first_child());
}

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

// 100 000 levels of nesting (SVG groups): parsing, walking, serializing,
// selecting and destroying must all work without deep recursion. As in a
// browser, groups beyond 512 open elements become siblings at that depth.
TEST(HtmlDocument, DeepNestingDoesNotOverflowTheStack) {
  constexpr int DEPTH = 100000;
  std::string html = "<svg>";
  html.reserve(DEPTH * 3 + 16);
  for (int i = 0; i < DEPTH; ++i) html += "<g>";
  html += "deep";
  Document doc = Document::parse(html);
  std::vector<Node> groups = doc.select(Selector::must("g"));
  ASSERT_EQ(groups.size(), static_cast<size_t>(DEPTH));
  Node innermost = groups.back();
  int depth = 0;
  for (Node n = innermost; n; n = n.parent()) ++depth;
  EXPECT_EQ(depth, 514);  // 510 groups, svg, body, html, document
  EXPECT_EQ(doc.body().text(), "deep");
  EXPECT_EQ(first(doc, "svg > g").select(Selector::must("g g")).size(), static_cast<size_t>(DEPTH - 1));
  EXPECT_EQ(doc.select(Selector::must("g > g:not(svg > g)")).size(), static_cast<size_t>(DEPTH - 1));
  // Descendant combinators whose left side matches far up (or nowhere):
  // remembered answers keep these linear in the number of elements.
  EXPECT_EQ(doc.select(Selector::must("svg g")).size(), static_cast<size_t>(DEPTH));
  EXPECT_EQ(doc.select(Selector::must("body svg g:not(svg > g) g")).size(), static_cast<size_t>(DEPTH - 2));
  EXPECT_TRUE(doc.select(Selector::must("nav g, nav g g g")).empty());
  const std::string out = doc.html();
  EXPECT_EQ(out.size(), std::string("<html><head></head><body><svg></svg></body></html>").size() + DEPTH * 7 + 4);
  EXPECT_EQ(innermost.outer_html(), "<g>deep</g>");
  Document moved = std::move(doc);
  EXPECT_EQ(moved.body().text(), "deep");
}

// Plain containers and formatting elements nested beyond 512 levels are
// attached as siblings, as browsers do; this keeps tree building linear
// (the HTML algorithm's scope checks would otherwise make it quadratic).
TEST(HtmlDocument, NestingOfOrdinaryElementsIsCapped) {
  for (const std::string tag : {"div", "b", "span", "em"}) {
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<" + tag + " id=e" + std::to_string(i) + ">";
    html += "deep";
    Document doc = Document::parse(html);
    std::vector<Node> all = doc.select(Selector::must(tag));
    ASSERT_EQ(all.size(), 100000u) << tag;
    int depth = 0;
    for (Node n = all.back(); n; n = n.parent()) ++depth;
    EXPECT_LE(depth, 520) << tag;
    EXPECT_EQ(all.back().text(), "deep") << tag;
    EXPECT_EQ(*all.back().attr("id"), "e99999") << tag;
  }
}

// Nesting that the HTML algorithm checks at every tag ("is there a p in
// button scope", "a ruby in scope", "which open element has this name")
// would make parsing quadratic. Whatever the elements, the insertion mode
// or the namespace, the tree stays within about twice the browsers' 512
// levels, and every element and text of the page is kept.
TEST(HtmlDocument, HostileNestingIsCappedInEveryContext) {
  struct Case {
    const char* name;
    std::string html;
    const char* selector;  // every one of its elements is kept
    size_t count;
    std::string text;  // the body's text
  };
  const size_t N = 50000;
  const Case cases[] = {
      {"rb and div", repeat("<rb><div>", N) + "x", "rb, div", 2 * N, "x"},
      {"unclosed custom elements with end tags", repeat("<x-a>", N) + "x" + repeat("</x-b>", N), "x-a", N, "x"},
      {"select and optgroup", "<body>" + repeat("<select><optgroup>", 3 * N), "optgroup", 3 * N, ""},
      {"sections and headings in a table row", "<table><tr>" + repeat("<section><h1>t", N), "section, h1", 2 * N,
       repeat("t", N)},
      {"SVG groups with end tags that close nothing", "<svg>" + repeat("<g>", N) + "x" + repeat("</a>", N), "g", N,
       "x"},
      {"MathML tokens", repeat("<math><mi>", N) + "x", "mi", N, "x"},
      {"headings in objects", repeat("<object><h2>", N) + "x", "object, h2", 2 * N, "x"},
      {"links around blocks", repeat("<a href=/x><div>", N) + "x", "div", N, "x"},
      {"nested tables", repeat("<table><tr><td>c", N), "td", 0, repeat("c", N)},
      {"templates", "<body>" + repeat("<template>t", N), "template", 1, ""},  // the rest is template contents
      {"framesets", repeat("<frameset>", N) + "<frame>", "frameset", 0, ""},
  };
  for (const Case& c : cases) {
    Document doc = Document::parse(c.html);
    // Links around blocks nest as deep as the page: the adoption agency
    // algorithm moves each block into the one before it, in Chromium too
    // (2 000 of them nest 2 002 deep there).
    EXPECT_LE(tree_depth(doc), c.name == std::string_view("links around blocks") ? N + 2 : 1030u) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(doc.select(Selector::must(c.selector)).size(), c.count) << c.name;
    }
    if (!c.text.empty()) {
      EXPECT_EQ(doc.body().text(), c.text) << c.name;
    }
  }
  // Template contents are no part of the tree, but they are parsed, and
  // capped, all the same: their serialization nests as deep and keeps
  // every text.
  const Document nested = Document::parse("<body>" + repeat("<template>t", N));
  const std::string templates = nested.body().inner_html();
  size_t depth = 0, deepest = 0, tags = 0;
  for (size_t at = templates.find("template"); at != std::string::npos; at = templates.find("template", at + 1)) {
    ++tags;
    if (templates[at - 1] == '/') --depth;
    else deepest = std::max(deepest, ++depth);
  }
  EXPECT_LE(deepest, 1030u);
  EXPECT_EQ(static_cast<size_t>(std::count(templates.begin(), templates.end(), 't')) - 2 * tags, N);
}

// Below the cap nothing is moved: 100 levels of five kinds of element nest
// exactly as written.
TEST(HtmlDocument, NestingBelowTheCapIsKept) {
  const std::string level = "<div><x-a><rb><section><h1>";
  Document doc = Document::parse("<body>" + repeat(level, 100) + "x");
  EXPECT_EQ(tree_depth(doc), 502u);  // html, body and 500 levels
  Node innermost = doc.select(Selector::must("h1")).back();
  EXPECT_EQ(innermost.text(), "x");
  int ancestors = 0;
  for (Node n = innermost.parent(); n; n = n.parent()) ++ancestors;
  EXPECT_EQ(ancestors, 502);  // 499 levels, body, html, document
}

// Past 512 open elements a browser keeps the stack of open elements, and
// every rule that reads it, but attaches what the tree builder opens to
// the parent of the node it would go in, after that node; a void element,
// a self-closed SVG or MathML element or a comment goes there one level
// later, text where it would. Each page is the body's divs and a tail; each
// expected document is Chromium's (its serialization), written as the divs
// opened before the tail's nodes, the tail's nodes, the divs closed after
// them, and what follows the body.
TEST(HtmlDocument, PastTheDepthCapNodesGoBesideTheirParentAsInABrowser) {
  struct Case {
    size_t divs;
    const char* tail;
    size_t opened;
    const char* nodes;
    size_t closed;
    const char* after_body = "</html>";
  };
  const Case cases[] = {
      {511, "<i>A</i>T", 511, "T</div><i>A</i>", 510},
      {511, "<p>x<!--c-->y</p>z", 511, "z</div><p>xy</p><!--c-->", 510},
      {511, "a<!--c--><hr><img>", 511, "a<!--c--><hr><img>", 511},
      {512, "a<!--c--><hr><img>", 511, "</div><div>a</div><!--c--><hr><img>", 510},
      {511, "</p>a", 511, "a</div><p></p>", 510},
      {512, "<b>1</div>2", 511, "</div><div></div><b>1</b><b>2</b>", 510},
      {511, "<b>1<p>2</b>3</p>4", 511, "<p><b>2</b>3</p>4</div><b>1</b>", 510},
      {511, "<a href=/p1><div><a href=/p2>q", 512, "<a href=\"/p1\"></a></div><a href=\"/p2\">q</a></div>"
                                                    "<a href=\"/p1\"></a>", 510},
      {511, "<svg><title>t</title><path/></svg>u", 511, "u</div><svg></svg><title>t</title><path></path>", 510},
      {511, "<table><tr><td>x</td></tr></table>y", 511,
       "y</div><table></table><tbody></tbody><tr></tr><td>x</td>", 510},
      {511, "<template><title>T</title><a href=/x>X</a></template>w", 511,
       "w</div><template></template><title>T</title><a href=\"/x\">X</a>", 510},
      // A shadow root's template is never inserted: its content stays the
      // root's (here the host's, as a browser shows it).
      {511, "<template shadowrootmode=open><div><span>s</span></div>t<slot></slot></template>L", 512,
       "</div><span>s</span>t<slot>L</slot>", 511},
      // A self-closed SVG or MathML element leaves the stack at once and
      // goes where a void element goes; a self-closed SVG script is closed
      // as by its end tag, and goes where an element that stays open goes.
      {511, "<svg/>x", 511, "<svg></svg>x", 511},
      {512, "<svg/>x", 511, "</div><div>x</div><svg></svg>", 510},
      {511, "<math/>x", 511, "<math></math>x", 511},
      {510, "<svg><path/><g/>y</svg>x", 510, "<svg><path></path><g></g>y</svg>x", 510},
      {510, "<svg><foreignObject/><title/>y</svg>x", 510,
       "<svg><foreignObject></foreignObject><title></title>y</svg>x", 510},
      {510, "<math><mi/><annotation-xml/>y</math>x", 510, "<math><mi></mi><annotation-xml></annotation-xml>y</math>x",
       510},
      {509, "<math><mi><mglyph/>z</mi></math>x", 509, "<math><mi><mglyph></mglyph>z</mi></math>x", 509},
      {510, "<math><script/>y</math>x", 510, "<math><script></script>y</math>x", 510},
      {510, "<svg><script/>y</svg>x", 510, "<svg>y</svg><script></script>x", 510},
      // A comment after the body goes in the html element, and past the cap
      // beside it, in the document, after what is there.
      {511, "</body><!--c-->", 511, "", 511, "<!--c--></html>"},
      {512, "</body><!--c-->", 511, "</div><div></div>", 510, "</html><!--c-->"},
      {512, "</body></html><!--c-->", 511, "</div><div></div>", 510, "</html><!--c-->"},
      {512, "</body><!--a--><!--b-->x<!--d-->", 511, "</div><div>x</div><!--d-->", 510, "</html><!--a--><!--b-->"},
      {511, "</body></html><!--x--><p>q</body><!--c--></html><!--d-->", 511, "</div><p>q</p>", 510,
       "</html><!--x--><!--c--><!--d-->"},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse("<!DOCTYPE html><body>" + repeat("<div>", c.divs) + c.tail);
    EXPECT_EQ(doc.html(), "<!DOCTYPE html><html><head></head><body>" + repeat("<div>", c.opened) + c.nodes +
                              repeat("</div>", c.closed) + "</body>" + c.after_body)
        << c.tail;
  }
}

// The most entries the tree builder's stack of open elements held after a
// token of the page, parsed as Document::parse parses it (with the same
// mends to the parser library).
size_t open_elements_peak(const std::string& page) {
  myhtml_t* myhtml = myhtml_create();
  EXPECT_EQ(myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0), MyHTML_STATUS_OK);
  quenlow::seo_analyzer::html::mend_parser(myhtml);
  myhtml_tree_t* tree = myhtml_tree_create();
  EXPECT_EQ(myhtml_tree_init(tree, myhtml), MyHTML_STATUS_OK);
  quenlow::seo_analyzer::html::ParseWatch watch;
  watch.input = page;
  quenlow::seo_analyzer::html::watch_parse(tree, watch);
  myhtml_parse(tree, MyENCODING_UTF_8, page.data(), page.size());
  const size_t peak = watch.open_elements_peak;
  myhtml_tree_destroy(tree);
  myhtml_destroy(myhtml);
  return peak;
}

// The tree builder keeps at most 1 024 entries in its stack of open
// elements (the deeper ones set aside), on every path that pushes onto
// it. Reopening the formatting elements that a page closed pushed every
// one of them at once: 1 019 distinct b elements closed by one end tag and
// reopened over 1 000 elements held 2 022 entries, and reopening them again
// and again within the copy budget more still, and every later li or end
// tag walked them all. Elements opened above cells, nested tables and
// templates, shadow roots nested in shadow content, the adoption agency's
// new elements, foster parenting, SVG and selects stay within it too.
TEST(HtmlDocument, TheStackOfOpenElementsStaysWithinItsCapOnEveryPath) {
  std::string distinct_bs;
  for (size_t k = 0; k < 1019; ++k) distinct_bs += "<b id=" + std::to_string(k) + ">";
  const std::string reopened = "<!DOCTYPE html><body><div>" + distinct_bs + "</div>" + repeat("<search>", 1000);
  std::string again;
  for (size_t n = 0; n < 200; ++n) again += "<b id=n" + std::to_string(n) + "></search><search>";
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"reopened formatting elements", reopened + "x<li>y"},
      {"formatting elements reopened again and again", reopened + again + "x<li>y"},
      {"elements and table parts opened above a table at the cap",
       "<body>" + repeat("<div>", 1022) + "<table><tr><td><a href=/x>x</a><h2>h</h2></td></tr><tr><td>y"},
      {"nested tables", repeat("<table><tr><td>c", 600)},
      {"nested templates", "<body>" + repeat("<template>t", 2000)},
      {"shadow roots nested in shadow content",
       "<body>" + repeat("<div><template shadowrootmode=open>", 1000) + "<a href=/bottom>w</a>"},
      {"links around blocks", repeat("<a href=/x><div>", 3000) + "x"},
      {"blocks foster-parented out of a table", "<table>" + repeat("<div>", 2000) + "x"},
      {"SVG groups", "<svg>" + repeat("<g>", 2000) + "x"},
      {"options in selects", repeat("<select><option>", 2000)},
  };
  for (const Case& c : cases) EXPECT_LE(open_elements_peak(c.html), size_t{MyHTML_TREE_OPEN_ELEMENTS_CAP}) << c.name;
}

// Past the nesting cap nothing is lost or moved: the entries of the stack
// set aside are still open for every rule of the tree builder, and a page
// nested past 1 024 open elements is built as Chromium builds it. A start
// tag above a cell, a caption or a template there was read as its end tag,
// and a table's cell lost its link and heading; an element's text after one
// of its children, and the text after end tags, went into other elements.
// Each page is 1 030 divs and a tail; each expected document is Chromium's
// (its flat tree for the shadow root), written as in
// PastTheDepthCapNodesGoBesideTheirParentAsInABrowser: 511 divs nested, the
// others beside the last of them, the tail's nodes, the divs closed.
TEST(HtmlDocument, PastTheNestingCapNothingIsLostOrMovedAsInChromium) {
  struct Case {
    const char* tail;
    const char* nodes;
  };
  const Case cases[] = {
      {"<table><tr><td><a href=\"/x.html\">link</a><h2>Heading</h2><img src=\"/i.png\">words</td></tr></table>",
       "<table></table><tbody></tbody><tr></tr><td>words</td><a href=\"/x.html\">link</a><h2>Heading</h2>"
       "<img src=\"/i.png\">"},
      {"<table><caption><a href=\"/c.html\">cap</a><h3>Cap head</h3></caption><tr><td>x</td></tr></table>",
       "<table></table><caption></caption><a href=\"/c.html\">cap</a><h3>Cap head</h3><tbody></tbody><tr></tr>"
       "<td>x</td>"},
      {"<table><tr><td><table><tr><td><a href=/n.html>n</a><h4>deep</h4></td></tr></table></td></tr></table>",
       "<table></table><tbody></tbody><tr></tr><td></td><table></table><tbody></tbody><tr></tr><td></td>"
       "<a href=\"/n.html\">n</a><h4>deep</h4>"},
      {"<template><b>a</b></template><span>b</span>", "<template></template><b>a</b><span>b</span>"},
      {"<x-foo><template shadowrootmode=open><a href=\"/s.html\">s</a><h2>Shadow</h2><slot></slot></template>light"
       "</x-foo>",
       "<x-foo><a href=\"/s.html\">s</a><h2>Shadow</h2><slot>light</slot></x-foo>"},
      {"<select><option>opt<a href=\"/o.html\">o</a></option></select><img src=\"/after.png\">",
       "<select></select><option>opt</option><a href=\"/o.html\">o</a><img src=\"/after.png\">"},
      {"<h2>Hello <b>big</b> world</h2><p>after</p>", "<h2>Hello  world</h2><b>big</b><p>after</p>"},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse("<!DOCTYPE html><body>" + repeat("<div>", 1030) + c.tail);
    EXPECT_EQ(doc.html(), "<!DOCTYPE html><html><head></head><body>" + repeat("<div>", 511) + "</div>" +
                              repeat("<div></div>", 519) + c.nodes + repeat("</div>", 510) + "</body></html>")
        << c.tail;
  }
  // 512 hosts nested in shadow content, 1 026 open elements deep at the
  // bottom: the link there is read, in the last host.
  const Document hosts =
      Document::parse("<!DOCTYPE html><body>" + repeat("<div><template shadowrootmode=open>", 512) +
                      "<a href=/bottom>w</a>");
  const std::vector<Node> links = hosts.select(Selector::must("a[href]"));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(*links.front().attr("href"), "/bottom");
  EXPECT_EQ(hosts.body().text(), "w");
}

// The text after the end tags of a page nested 1 100 deep lands where
// Chromium puts it. Past 512 open elements each div goes beside the one
// before it, and the text after an end tag goes into the div that the end
// tag leaves current: which one, the stack of open elements says, 76 of
// them past 1 024 entries. Chromium reads "t0" to "t510", then each
// div past the depth cap with the text that came back to it ("u588 t511
// ... u0 t1099"), then the texts after the end tags of the nested divs.
TEST(HtmlDocument, TextAfterEndTagsPastTheNestingCapLandsAsInChromium) {
  const size_t n = 1100;
  std::string page = "<!DOCTYPE html><body>";
  for (size_t k = 0; k < n; ++k) page += "<div>t" + std::to_string(k) + " ";
  for (size_t k = 0; k < n; ++k) page += "</div>u" + std::to_string(k) + " ";
  std::string expected;
  for (size_t k = 0; k < 511; ++k) expected += "t" + std::to_string(k) + " ";
  for (size_t k = 511; k < n; ++k) expected += "u" + std::to_string(n - 1 - k) + " t" + std::to_string(k) + " ";
  for (size_t k = n - 511; k < n; ++k) expected += "u" + std::to_string(k) + " ";
  expected.pop_back();
  const Document doc = Document::parse(page);
  EXPECT_EQ(quenlow::seo_analyzer::text::collapse_white_space(doc.body().text()), expected);
}

// A formatting element closed by a paragraph's end tag is reopened in the
// next paragraph, and in every one after it: as the HTML Standard says on
// an ordinary page, within a bound on a page built to reopen thousands of
// them in every paragraph (quadratic: 3 000 paragraphs would give 4.5
// million elements).
TEST(HtmlDocument, ReopenedFormattingElementsAreBounded) {
  auto paragraphs = [](size_t n) {
    std::string html = "<body>";
    for (size_t k = 0; k < n; ++k) html += "<p><b id=b" + std::to_string(k) + ">x</p>";
    return html;
  };
  Document few = Document::parse(paragraphs(10));
  EXPECT_EQ(few.select(Selector::must("b")).size(), 55u);  // 1 + 2 + ... + 10
  const std::vector<Node> ps = few.select(Selector::must("p"));
  ASSERT_EQ(ps.size(), 10u);
  EXPECT_EQ(ps.back().select(Selector::must("b")).size(), 10u);  // b0 > b1 > ... > b9 > "x"
  EXPECT_EQ(few.select(Selector::must("#b0")).size(), 10u);

  const size_t n = 3000;
  Document many = Document::parse(paragraphs(n));
  EXPECT_LE(many.select(Selector::must("b")).size(), 200'000u);
  EXPECT_EQ(many.select(Selector::must("p")).size(), n);
  EXPECT_EQ(many.body().text(), repeat("x", n));

  // The bound grows with the page: an old page of 40 000 short paragraphs
  // (960 KB), each opening a font and reopening three, keeps every one of
  // them, as Chromium builds it.
  const Document fonts = Document::parse("<title>t</title>" + repeat("<p><font size=2>text</p>", 40'000));
  EXPECT_EQ(fonts.select(Selector::must("font")).size(), 159'994u);
  EXPECT_EQ(fonts.select(Selector::must("font[size='2']")).size(), 159'994u);
  EXPECT_EQ(fonts.select(Selector::must("p")).size(), 40'000u);
}

// The peak of this process's resident memory while `work` runs, above the
// level before it, in bytes; none where the peak cannot be reset.
std::optional<size_t> peak_memory_of(const std::function<void()>& work) {
  auto status_kb = [](std::string_view field) -> size_t {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, field.size(), field) == 0) return std::strtoul(line.c_str() + field.size(), nullptr, 10);
    return 0;
  };
  malloc_trim(0);  // what earlier work freed is not there to reuse
  const size_t before = status_kb("VmRSS:");
  {
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) return std::nullopt;  // "5": the peak becomes the present size
  }
  work();
  const size_t peak = status_kb("VmHWM:");
  if (peak == 0) return std::nullopt;
  return peak > before ? (peak - before) * 1024 : 0;
}

// Text split into pieces by tokens that insert nothing (end tags that
// close nothing, a stray head tag or doctype, CDATA sections; start tags in
// tables nested past the nesting cap once, too) was added to one text node
// piece by piece, each time by copying the whole text: quadratic in memory
// (a 500 KB page held 1.8 GB). Each such page now parses in about what an
// ordinary page of the same size takes, and keeps all its text.
TEST(HtmlDocument, TextSplitByTokensThatInsertNothingParsesInBoundedMemory) {
  const size_t SIZE = 512 * 1024;
  // The head, then the piece (one "x" of text each) to the page's size.
  struct Case {
    const char* name;
    std::string head;
    std::string piece;
  };
  const Case cases[] = {
      {"end tags that close nothing", "<p>", "x</y>"},
      {"stray head tags", "<body>", "x<head>"},
      {"stray doctypes", "<body>", "x<!DOCTYPE html>"},
      {"CDATA sections in SVG", "<svg>", "<![CDATA[x]]>"},
      {"spans past the nesting cap", repeat("<table><tr><td>", 300), "<span>x</span>"},
      {"text past 3 000 nested tables", repeat("<table><tr><td>", 3000), "<div>x"},
  };
  auto pieces = [&](const Case& c) { return (SIZE - c.head.size()) / c.piece.size(); };
  // The pieces still make one text node, as the tree builder makes them.
  const Document small = Document::parse("<p>a</x>b<head>c<!DOCTYPE html>d<svg><![CDATA[e]]>f</svg>");
  const std::vector<Node> p_children = first(small, "p").children();
  ASSERT_EQ(p_children.size(), 2u);  // the text, and the svg element
  EXPECT_EQ(p_children[0].text_data(), "abcd");
  EXPECT_EQ(p_children[1].children().size(), 1u);
  EXPECT_EQ(p_children[1].text(), "ef");
  // An ordinary page of the same size and about as many tokens: words in bold.
  const std::string ordinary = "<p>" + repeat("<b>x</b> ", SIZE / 9);
  const auto reference = peak_memory_of([&] { (void)Document::parse(ordinary); });
  if (!reference) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  for (const Case& c : cases) {
    const std::string page = c.head + repeat(c.piece, pieces(c));
    size_t text = 0;
    const auto peak = peak_memory_of([&] { text = Document::parse(page).root().text().size(); });
    ASSERT_TRUE(peak);
    EXPECT_LE(*peak, 3 * *reference + (8u << 20)) << c.name << " (an ordinary page: " << *reference << " bytes)";
    EXPECT_EQ(text, pieces(c)) << c.name;
  }
}

// What a page whose paragraphs reopen formatting elements reads, and the
// peak of memory its parse and the reading take.
struct ReopenedReading {
  size_t attributes = 0;       // of all elements
  size_t attribute_bytes = 0;  // of their names and values
  size_t paragraphs = 0;
  std::string text;  // the body's
  std::optional<size_t> peak;
};

ReopenedReading read_reopened(const std::string& page) {
  ReopenedReading out;
  out.peak = peak_memory_of([&] {
    const Document doc = Document::parse(page);
    for (const Node& n : doc.select(Selector::must("*"))) {
      for (const auto& [name, value] : n.attrs()) {
        ++out.attributes;
        out.attribute_bytes += name.size() + value.size();
      }
    }
    out.paragraphs = doc.select(Selector::must("p")).size();
    out.text = doc.body().text();
  });
  return out;
}

// A reopened formatting element, and one that the adoption agency
// algorithm makes for a misnested end tag, is a copy with all the
// attributes of the element before it, as in a browser. A page built to
// reopen elements with a thousand attributes in each paragraph copied them
// all every time (13 KB: a million attributes; 64 KB: 3.5 GB): the copies
// now carry a bounded number of attributes in all, and the page keeps its
// paragraphs and its text.
TEST(HtmlDocument, AttributesCopiedToReopenedElementsAreBounded) {
  auto attributes = [](const char* prefix, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(" ") + prefix + std::to_string(i);
    return out;
  };
  // Small pages: every copy carries every attribute of its original.
  struct Small {
    const char* name;
    std::string html;
    const char* selector;
    size_t copies;      // the original and its copies
    size_t attributes;  // of each
    const char* last_text;
  };
  const std::string link_and_i = "<p><a href=/x class=c><i title=t>x</p><p>y</p><p>z</p>";
  // Long values are copied whole, as in Chromium.
  const std::string value(4096, 'v');
  const std::string long_b_i_u = "<p><b title=" + value + "><i title=" + value + "><u title=" + value + ">x</p>" +
                                 repeat("<p>y</p>", 20);
  const Small small[] = {
      {"a b with 50 attributes in 20 paragraphs", "<p><b" + attributes("a", 50) + ">x</p>" + repeat("<p>y</p>", 20),
       "p > b", 21, 50, "y"},
      {"a link reopened with an i", link_and_i, "p > a", 3, 2, "z"},
      {"the i reopened in it", link_and_i, "p > a > i", 3, 1, "z"},
      {"a misnested end tag", "<b id=k class=c><p>x</b>y", "b", 2, 2, "x"},
      {"a b with a 4 KB title in 20 paragraphs", "<p><b title=" + value + ">x</p>" + repeat("<p>y</p>", 20), "p > b",
       21, 1, "y"},
      {"a link with a 4 KB href in 20 paragraphs", "<p><a href=/" + value + ">x</p>" + repeat("<p>y</p>", 20), "p > a",
       21, 1, "y"},
      {"b, i and u with 4 KB titles in 20 paragraphs", long_b_i_u, "p > b > i > u", 21, 1, "y"},
      {"a misnested end tag with a 4 KB title", "<b title=" + value + "><p>x</b>y", "b", 2, 1, "x"},
  };
  for (const Small& c : small) {
    const Document doc = Document::parse(c.html);
    const std::vector<Node> copies = doc.select(Selector::must(c.selector));
    ASSERT_EQ(copies.size(), c.copies) << c.name;
    EXPECT_EQ(copies.front().attrs().size(), c.attributes) << c.name;
    for (const Node& copy : copies) EXPECT_EQ(copy.attrs(), copies.front().attrs()) << c.name;
    EXPECT_EQ(copies.back().text(), c.last_text) << c.name;
  }

  // Pages built to copy them without end: one paragraph opens formatting
  // elements with many attributes, a thousand more follow.
  struct Large {
    const char* name;
    std::string head;
  };
  const Large large[] = {
      {"a b with 1 000 attributes", "<p><b" + attributes("a", 1000) + ">x</p>"},
      {"b, i and u with 400 each",
       "<p><b" + attributes("b", 400) + "><i" + attributes("i", 400) + "><u" + attributes("u", 400) + ">x</p>"},
      {"a link with 1 000", "<p><a href=/x" + attributes("a", 1000) + ">x</p>"},
  };
  const size_t PARAGRAPHS = 1000;
  const std::string ordinary = "<p>" + repeat("<b>x</b> ", 1500);  // about as large
  const auto reference = peak_memory_of([&] { (void)Document::parse(ordinary); });
  for (const Large& c : large) {
    const ReopenedReading got = read_reopened(c.head + repeat("<p>x</p>", PARAGRAPHS));
    EXPECT_LE(got.attributes, 200'000u) << c.name;
    EXPECT_EQ(got.paragraphs, PARAGRAPHS + 1) << c.name;
    EXPECT_EQ(got.text, repeat("x", PARAGRAPHS + 1)) << c.name;
    if (reference && got.peak) {
      EXPECT_LE(*got.peak, 3 * *reference + (96u << 20)) << c.name << " (an ordinary page: " << *reference << " bytes)";
    }
  }
}

// A long attribute value is copied whole into every reopened element, as
// the HTML Standard has it: one "<b title=...>" with a value of 64 KB and
// then 2 000 paragraphs (80 KB) copied 128 MB and took 270 MB at the peak
// (a value of a third of a 512 KB page crashed the parser library). The
// bytes of the copies' names and values are now bounded in proportion to
// the page, and the page keeps its paragraphs and its text.
TEST(HtmlDocument, LongAttributeValuesCopiedToReopenedElementsAreBounded) {
  const std::string value(64 * 1024, 'v');
  const std::string third(value.size() / 3, 'v');
  struct Case {
    const char* name;
    std::string head;  // the paragraph that opens the formatting elements
  };
  const Case cases[] = {
      {"a b with a 64 KB title", "<p><b title=\"" + value + "\">x</p>"},
      {"a link with a 64 KB href", "<p><a href=\"/" + value + "\">x</p>"},
      {"b, i and u with 21 KB titles", "<p><b title=" + third + "><i title=" + third + "><u title=" + third + ">x</p>"},
  };
  const size_t PARAGRAPHS = 2000;
  // An ordinary page of about the same size (80 KB): words in bold.
  const std::string ordinary = "<p>" + repeat("<b>x</b> ", (value.size() + 8 * PARAGRAPHS) / 9);
  const auto reference = peak_memory_of([&] { (void)Document::parse(ordinary); });
  for (const Case& c : cases) {
    const std::string page = c.head + repeat("<p>x</p>", PARAGRAPHS);
    const ReopenedReading got = read_reopened(page);
    EXPECT_LE(got.attribute_bytes, 4u << 20) << c.name << " (a page of " << page.size() << " bytes)";
    EXPECT_EQ(got.paragraphs, PARAGRAPHS + 1) << c.name;
    EXPECT_EQ(got.text, repeat("x", PARAGRAPHS + 1)) << c.name;
    if (reference && got.peak) {
      EXPECT_LE(*got.peak, 3 * *reference + (16u << 20)) << c.name << " (an ordinary page: " << *reference << " bytes)";
    }
  }
}

// A NUL that becomes U+FFFD takes three bytes where the page had one. The
// parser library grew the string by a few bytes for each NUL, and its
// memory pool moved the whole string to a new block every few thousand
// NULs: quadratic (2 MB of NULs in an attribute value took 1.6 GB, 4 MB
// crashed the parse). A page of 2 MB of NULs in each place that turns them
// so now parses in about what an ordinary page of the same size takes, and
// reads one U+FFFD for each NUL.
TEST(HtmlDocument, NullCharactersBecomeReplacementCharactersInBoundedMemory) {
  const size_t NULS = 2 << 20;
  enum Read { ATTRIBUTE_VALUE, ATTRIBUTE_NAME, INNER_HTML, TEXT };
  struct Case {
    const char* name;
    const char* head;  // then the NULs
    const char* tail;
    const char* selector;
    Read read;
  };
  const Case cases[] = {
      {"an attribute value", "<p title='", "'>x</p>", "p", ATTRIBUTE_VALUE},
      {"an attribute name", "<p a", "=1>x</p>", "p", ATTRIBUTE_NAME},
      {"a comment", "<p><!--", "--></p>", "p", INNER_HTML},
      {"a textarea", "<textarea>", "</textarea>", "textarea", TEXT},
      {"SVG text", "<svg><text>", "</text></svg>", "text", TEXT},
  };
  auto replacement_characters = [](std::string_view s) {
    size_t count = 0;
    for (size_t at = s.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = s.find("\xEF\xBF\xBD", at + 3)) ++count;
    return count;
  };
  const std::string paragraph = "<p>A few words of ordinary text.</p>\n";
  const std::string ordinary = repeat(paragraph, NULS / paragraph.size());
  const auto reference = peak_memory_of([&] { (void)Document::parse(ordinary); });
  if (!reference) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  for (const Case& c : cases) {
    const std::string page = c.head + std::string(NULS, '\0') + c.tail;
    size_t replaced = 0;
    const auto peak = peak_memory_of([&] {
      const Document doc = Document::parse(page);
      const Node node = first(doc, c.selector);
      switch (c.read) {
        case ATTRIBUTE_VALUE: replaced = replacement_characters(node.attr("title").value_or("")); break;
        case ATTRIBUTE_NAME:
          for (const auto& [name, value] : node.attrs()) replaced += replacement_characters(name);
          break;
        case INNER_HTML: replaced = replacement_characters(node.inner_html()); break;
        case TEXT: replaced = replacement_characters(node.text()); break;
      }
    });
    ASSERT_TRUE(peak);
    EXPECT_LE(*peak, 3 * *reference + (8u << 20)) << c.name << " (an ordinary page: " << *reference << " bytes)";
    EXPECT_EQ(replaced, NULS) << c.name;
  }
}

// A later html or body start tag gives its element the attributes it
// lacks; the parser library looks for each among all the element's
// attributes, so a page of such tags, each with a new attribute, took
// quadratic time (500 KB: 10 s). A page's own attributes stay; past a
// bound, those of further such tags are dropped.
TEST(HtmlDocument, RepeatedHtmlAndBodyTagsAddBoundedAttributes) {
  std::string page = "<html lang=en><body class=main>";
  for (int i = 0; i < 5000; ++i) page += "<html a" + std::to_string(i) + "><body b" + std::to_string(i) + ">";
  const Document doc = Document::parse(page + "text");
  const Node html = doc.document_element();
  EXPECT_EQ(html.attr("lang"), "en");
  EXPECT_TRUE(html.has_attr("a0"));
  EXPECT_EQ(doc.body().attr("class"), "main");
  EXPECT_TRUE(doc.body().has_attr("b0"));
  EXPECT_LE(html.attrs().size() + doc.body().attrs().size(), 1024u);
  EXPECT_EQ(doc.body().text(), "text");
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

// Random tag soup and random bytes: parsing, serializing, text and
// selection never fail, and every text that comes out is valid UTF-8.
TEST(HtmlDocument, RandomMarkupIsHandled) {
  const std::vector<std::string> pieces = {
      "<div>", "</div>", "<p class=a>", "</p>", "<table>", "<tr>", "<td>", "</table>", "<b>", "</b>", "<i>",
      "<a href='/x'>", "</a>", "<script>", "</script>", "<style>", "</style>", "<template>", "</template>",
      "<svg>", "</svg>", "<math>", "<select>", "<option>", "<textarea>", "<plaintext>", "<noscript>",
      "<!--", "-->", "<!DOCTYPE html>", "<frameset>", "<title>", "&amp;", "&", "&#0;", "&#xD800;", "</>",
      "<", ">", "\"", "'", "x", " ", "\n", "\r", "\xC3\xA9", "\xFF", "\xE2\x82", "\0", "<br/>", "<img src=a>",
      "<li>", "<ul>", "<form>", "<input>", "<head>", "<body>", "</html>", "<?x?>", "<![CDATA[", "]]>",
      "<template shadowrootmode=open>", "<x-a>", "</x-a>", "<slot>", "<slot name=a>", "<span slot=a>"};
  const Selector sel = Selector::must("div p, a[href], td > b:not(.a), *");
  std::mt19937 rng(99);
  for (int round = 0; round < 1500; ++round) {
    std::string html;
    const int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) {
      if (round % 5 == 4) html += static_cast<char>(rng() % 256);
      else html += pieces[rng() % pieces.size()];
    }
    Document doc = round % 3 == 0 ? Document::parse_fragment(html) : Document::parse(html);
    const std::string out = doc.html();
    ASSERT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(out)) << html;
    ASSERT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(doc.root().text())) << html;
    for (const Node& n : doc.select(sel)) {
      for (const auto& [name, value] : n.attrs())
        ASSERT_TRUE(quenlow::seo_analyzer::text::is_valid_utf8(name) && quenlow::seo_analyzer::text::is_valid_utf8(value));
      (void)n.inner_html();
    }
    // The serialization parses again without trouble.
    (void)Document::parse(out).html();
    // A walk meets the text nodes in the order of the document's text: the
    // records are in document order for the tree their links make.
    std::string walked;
    quenlow::seo_analyzer::html::walk(
        doc.root(),
        [&](const Node& n) {
          if (n.is_text()) walked += n.text_data();
          return true;
        },
        [](const Node&) {});
    ASSERT_EQ(walked, doc.root().text()) << html;
  }
}

// Text collection in the style of the content checks: skip excluded
// elements, append each text, one space after each element.
std::string collect(const Node& root, const Selector& exclude) {
  std::string out;
  quenlow::seo_analyzer::html::walk(
      root,
      [&](const Node& n) {
        if (n.is_text()) {
          out += n.text_data();
          return false;
        }
        return n.is_element() && !n.matches(exclude);
      },
      [&](const Node&) { out += ' '; });
  return out;
}

TEST(HtmlDocument, WalkEntersAndLeavesInDocumentOrder) {
  Document doc = Document::parse("<body><p>a<b>b</b><!--c--><script>s</script>c</p><ul><li>x<li>y</ul>");
  const Selector scripts = Selector::must("script");
  EXPECT_EQ(collect(doc.body(), scripts), "ab c x y  ");
  std::vector<std::string> events;
  quenlow::seo_analyzer::html::walk(
      first(doc, "ul"),
      [&](const Node& n) {
        events.push_back("+" + std::string(n.is_text() ? n.text_data() : n.name()));
        return true;
      },
      [&](const Node& n) { events.push_back("-" + std::string(n.is_text() ? n.text_data() : n.name())); });
  EXPECT_EQ(events, (std::vector<std::string>{"+li", "+x", "-x", "-li", "+li", "+y", "-y", "-li"}));
}

TEST(HtmlDocument, WalkHandlesDeepTrees) {
  std::string html = "<svg>";
  for (int i = 0; i < 100000; ++i) html += "<g>";
  html += "deep";
  Document doc = Document::parse(html);
  std::string text = collect(doc.body(), Selector::must("script"));
  // One space after each element: the groups beyond the cap are siblings
  // before the last one, which holds the text.
  EXPECT_EQ(text, std::string(99490, ' ') + "deep" + std::string(511, ' '));
}

// The parser kept per thread carries nothing from one page to the next.
TEST(HtmlDocument, ReusedParserStartsEachPageAfresh) {
  std::string large = "<table><tr><td><svg><g>";  // far larger than the other pages
  for (int i = 0; i < 20000; ++i) large += "<p class=c>paragraph " + std::to_string(i) + "</p>";
  const std::vector<std::string> odd = {"<plaintext><p>", "<frameset><frame>", "<table><tr><td><svg><g>",
                                        "<script>unterminated", "<!-- open comment", "<select><option>", large};
  for (const std::string& page : odd) {
    (void)Document::parse(page);
    Document doc = Document::parse("<!DOCTYPE html><title>T</title><p class=x>a<b>b</b></p><noscript><i>n</i></noscript>");
    EXPECT_EQ(doc.html(),
              "<!DOCTYPE html><html><head><title>T</title></head><body><p class=\"x\">a<b>b</b></p>"
              "<noscript><i>n</i></noscript></body></html>")
        << "after " << page;
  }
}

// Parses share a budget of input bytes: pages larger than it wait to run
// alone, small ones run beside each other, and every one finishes whole.
TEST(HtmlDocument, LargeAndSmallPagesParsedAtOnceAllFinish) {
  std::string large = "<!DOCTYPE html><body>";
  while (large.size() < 2 * 1024 * 1024) large += "<p class=c>paragraph of a large page</p>";
  const size_t large_paragraphs = Document::parse(large).select(Selector::must("p")).size();
  std::vector<size_t> found(12);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      if (t % 3 == 0) {
        found[t] = Document::parse(large).select(Selector::must("p")).size();
        return;
      }
      for (int i = 0; i < 200; ++i)
        found[t] += Document::parse("<p>" + std::to_string(i) + "</p>").select(Selector::must("p")).size();
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], t % 3 == 0 ? large_paragraphs : 200u) << t;
}

TEST(HtmlDocument, OneDocumentReadFromSeveralThreads) {
  std::string html = "<!DOCTYPE html><body>";
  for (int i = 0; i < 500; ++i) html += "<div class=c><p>para " + std::to_string(i) + " <a href=/x>x</a></p></div>";
  const Document doc = Document::parse(html);
  const Selector links = Selector::must("div p > a[href], p");
  std::vector<size_t> counts(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) counts[t] += doc.select(links).size() + doc.body().text().size() / 1000;
    });
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, counts[0]);
  EXPECT_EQ(doc.select(links).size(), 1000u);
}

}  // namespace
