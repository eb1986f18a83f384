/*
 * Tests the HTML selector engine end to end. Each case parses a selector string with
 * Selector::parse or Selector::must and runs it against a parsed Document or Node. The matched
 * elements are compared as a list of their id attributes, so both membership and order are
 * checked. The tables fix the matching rules: case handling of names and values, attribute
 * operators, :not, the two supported combinators, and selector lists without duplicates. The error
 * tables fix the exact message text, byte positions included, and separate tests check the depth
 * and length limits and the abort of must.
 */
#include "seo_analyzer/utils/html/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"

namespace {

using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Node;
using quenlow::seo_analyzer::html::Selector;

// Every element carries an id; results are compared as id lists.
const char* PAGE = R"(<!DOCTYPE html>
<html id=html><head id=head>
<link id=l1 rel="stylesheet" href="/a.css">
<link id=l2 rel="Stylesheet" href="/b.css" media="print">
<link id=l3 rel="preload stylesheet" href="http://x/c.css">
<script id=s1 src="/a.js" async></script>
<script id=s2>inline</script>
</head>
<body id=body class="  page   main-content ">
<div id=d1 class="content hero-box" data-x="" lang="en-US" title='say "hi"'>
  <p id=p1 class="content">one <a id=a1 href="/x">x</a></p>
  <section id=sec><p id=p2><span id=sp1 class="content">deep</span></p></section>
</div>
<div id=d2 class="Content" lang="en"><a id=a2 HREF="HTTP://up">y</a><a id=a3>no href</a></div>
<img id=i1 src="http:pic.png" alt>
</body></html>)";

// Keeps the order of the input, so every assertion also checks result order. A node without an id
// shows as "?", which makes a stray text node or unlabelled element visible in a failure message.
std::vector<std::string> ids(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) out.emplace_back(n.attr("id").value_or("?"));
  return out;
}

// One row of the parameterised table: the selector text and the ids it must yield, listed in the
// element order of PAGE.
struct SelectCase {
  const char* selector;
  std::vector<std::string> expected;
};

class SelectorSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectorSelect, DocumentOrderEachOnce) {
  // A function-local static, so PAGE is parsed once and shared by every parameter instance of this
  // test rather than once per row.
  static const Document doc = Document::parse(PAGE);
  auto sel = Selector::parse(GetParam().selector);
  // ASSERT ends the case before dereferencing a failed parse, and prints the parser's own message.
  ASSERT_TRUE(sel.ok()) << sel.error().text();
  EXPECT_EQ(ids(doc.select(*sel)), GetParam().expected) << GetParam().selector;
}

// Expected lists follow PAGE order, not the order of alternatives. In "[alt], img, [src], #i1", s1
// comes only from [src] yet precedes i1, and i1 matches all four alternatives but appears once.
// Empty operands differ by operator: [data-x=''] matches d1, while ^=, *= and $= with '' match
// nothing.
const SelectCase SELECT_CASES[] = {
    {"link", {"l1", "l2", "l3"}},
    {"LINK", {"l1", "l2", "l3"}},  // type selectors ignore case
    {"*", {"html", "head", "l1", "l2", "l3", "s1", "s2", "body", "d1", "p1", "a1", "sec", "p2", "sp1", "d2",
           "a2", "a3", "i1"}},
    {"#p2", {"p2"}},
    {"#P2", {}},  // ids compare exactly
    {".content", {"d1", "p1", "sp1"}},  // class tokens, exact case
    {".main-content", {"body"}},        // token amid extra white space
    {".content.hero-box", {"d1"}},
    {"div.content > p", {"p1"}},
    {"div p", {"p1", "p2"}},
    {"div > p", {"p1"}},
    {"body > div > section p span", {"sp1"}},
    {"html span", {"sp1"}},
    {"[href]", {"l1", "l2", "l3", "a1", "a2"}},
    {"[HREF]", {"l1", "l2", "l3", "a1", "a2"}},  // attribute names ignore case
    {"link[rel='stylesheet']", {"l1", "l2"}},    // rel values ignore ASCII case
    {"link[rel=\"Stylesheet\"]", {"l1", "l2"}},
    {"link[rel=stylesheet]", {"l1", "l2"}},  // unquoted identifier value
    {"link[rel~='stylesheet']", {"l1", "l2", "l3"}},
    {"[lang|=en]", {"d1", "d2"}},
    {"[href^='http:']", {"l3"}},
    {"[href^='HTTP:']", {"a2"}},
    {"[src^='http:']", {"i1"}},
    {"[href$='.css']", {"l1", "l2", "l3"}},
    {"[href*='/c']", {"l3"}},
    {"[title*='\"hi\"']", {"d1"}},
    {"[data-x]", {"d1"}},
    {"[data-x='']", {"d1"}},
    {"[data-x^=''], [data-x*=''], [data-x$='']", {}},  // empty operands match nothing
    {"[alt='']", {"i1"}},
    {"script:not([async])", {"s2"}},
    {"script:not([async]):not([src])", {"s2"}},
    {"link:not([rel='stylesheet'], [media])", {"l3"}},
    {"head > link[rel='stylesheet']:not([media])", {"l1"}},
    {"a:not([href])", {"a3"}},
    {"div:not(.content) a", {"a2", "a3"}},
    {"p, .content, span", {"d1", "p1", "p2", "sp1"}},  // a list: each element once, in document order
    {"  a[href] ,\n\tlink[media]  ", {"l2", "a1", "a2"}},
    {"#d2 > a, #d1 a", {"a1", "a2", "a3"}},
    {"[alt], img, [src], #i1", {"s1", "i1"}},  // overlapping alternatives: each element once
    {"[class*='hero'], .content > span, #p2", {"d1", "p2"}},
    {"nav", {}},
    {"\\64 iv > p", {"p1"}},  // escaped identifier
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectorSelect, ::testing::ValuesIn(SELECT_CASES));

// From an element, combinators may still walk to ancestors outside it, but only its descendants
// are returned. d1 itself is a div yet is absent from the "div, p" result.
TEST(Selector, SelectBelowAnElementGivesDescendantsOnly) {
  Document doc = Document::parse(PAGE);
  Node d1 = doc.select(Selector::must("#d1")).front();
  EXPECT_EQ(ids(d1.select(Selector::must("div, p"))), (std::vector<std::string>{"p1", "p2"}));
  // Combinators may reach above the element; results stay below it.
  EXPECT_EQ(ids(d1.select(Selector::must("body div p"))), (std::vector<std::string>{"p1", "p2"}));
  // The child chain keeps p1 only, because p2's parent is the section inside d1.
  EXPECT_EQ(ids(d1.select(Selector::must("body > div > p"))), (std::vector<std::string>{"p1"}));
  Node a3 = doc.select(Selector::must("#a3")).front();
  // a3 holds only a text node, so even "*" finds no element below it.
  EXPECT_TRUE(a3.select(Selector::must("*")).empty());
}

// Inside svg the attribute is written viewBox, yet [viewbox], [VIEWBOX='x'] and [viewBox] all find
// it. The value 'x' is still compared as written.
TEST(Selector, AttributeNamesOfForeignElementsIgnoreCase) {
  const Document doc = Document::parse("<p><svg id=s viewBox='0 0 1 1'><g id=g viewBox=x></g></svg></p>");
  EXPECT_EQ(ids(doc.select(Selector::must("[viewbox]"))), (std::vector<std::string>{"s", "g"}));
  // The union keeps document order: s comes from the type alternative and g from the attribute
  // one.
  EXPECT_EQ(ids(doc.select(Selector::must("[VIEWBOX='x'], svg"))), (std::vector<std::string>{"s", "g"}));
  EXPECT_EQ(ids(doc.select(Selector::must("p"))[0].select(Selector::must("[viewBox]"))),
            (std::vector<std::string>{"s", "g"}));
}

// The values of the attributes that browsers compare ignoring ASCII case in
// HTML documents (rel, type, http-equiv, lang, dir, media, ...) match in any
// case on HTML elements, with every operator. Other attributes, ids and
// classes, and those attributes on SVG or MathML elements compare exactly;
// only ASCII letters fold.
TEST(Selector, ListedAttributeValuesIgnoreAsciiCaseOnHtmlElements) {
  const Document doc = Document::parse(R"(<!DOCTYPE html><html id=html lang="EN-gb"><head id=head>
<meta id=m1 http-equiv="content-type" content="text/html; charset=UTF-8">
<meta id=m2 HTTP-EQUIV="Content-Language" content="en">
<link id=l1 rel="StyleSheet" href="/A.css" media="PRINT">
<link id=l2 rel="Preload STYLESHEET" href="/b.css">
<script id=s1 type="Application/LD+JSON">{}</script>
</head><body id=body>
<p id=p1 lang="ÉN" dir="RTL" title="Hello" class="Big">x</p>
<p id=p2 lang="İt" data-rel="StyleSheet">y</p>
<input id=i1 type="TEXT" name="Query">
<svg id=svg lang="EN" dir="RTL"><g id=g rel="StyleSheet"></g>
<foreignObject id=fo><div id=d1 dir="rtl" lang="en"></div></foreignObject></svg>
<math id=math><mi id=mi dir="RTL">m</mi></math>
</body></html>)");
  // The root's "EN-gb" folds, so [lang|=en] takes html. svg keeps its exact "EN", while d1, an
  // HTML element inside foreignObject, folds again; [lang|=EN] therefore takes html, svg and d1.
  const SelectCase cases[] = {
      {"meta[http-equiv='Content-Type']", {"m1"}},
      {"meta[http-equiv=\"content-language\"]", {"m2"}},
      {"link[rel='stylesheet']", {"l1"}},
      {"[rel~='stylesheet']", {"l1", "l2"}},
      {"[rel~=PRELOAD]", {"l2"}},
      {"[rel^='pre']", {"l2"}},
      {"[rel$='Sheet']", {"l1", "l2", "g"}},  // on g only as written
      {"[rel*='sheet']", {"l1", "l2"}},
      {"[lang|=en]", {"html", "d1"}},
      {"[lang|=EN]", {"html", "svg", "d1"}},
      {"[media='print']", {"l1"}},
      {"script[type='application/ld+json']", {"s1"}},
      {"input[type=text]", {"i1"}},
      {"[dir='rtl']", {"p1", "d1"}},
      // Only ASCII letters fold: "É" is not "é", "İ" is not "i".
      {"[lang='ÉN']", {"p1"}},
      {"[lang='Én']", {"p1"}},
      {"[lang='én']", {}},
      {"[lang='İT']", {"p2"}},
      {"[lang='it']", {}},
      // Everything else compares exactly.
      {"[href='/a.css']", {}},
      {"[href='/A.css']", {"l1"}},
      {"[title='hello']", {}},
      {"[name='query']", {}},
      {"[data-rel='stylesheet']", {}},
      {"[content*='utf-8']", {}},
      {"#P1", {}},
      {".big", {}},
      // SVG and MathML elements keep exact values; HTML inside SVG folds.
      {"[rel='stylesheet']", {"l1"}},
      {"svg[lang='en'], mi[dir='rtl']", {}},
      {"svg[lang='EN'], mi[dir='RTL']", {"svg", "mi"}},
  };
  // ASSERT ends the whole test at the first selector that fails to parse. EXPECT rows keep going
  // and each names its selector.
  for (const SelectCase& c : cases) {
    auto sel = Selector::parse(c.selector);
    ASSERT_TRUE(sel.ok()) << sel.error().text();
    EXPECT_EQ(ids(doc.select(*sel)), c.expected) << c.selector;
  }
}

// matches tests one node, walking its ancestors for combinators. It can be called from either
// side: Node::matches or Selector::matches.
TEST(Selector, MatchesOneElement) {
  Document doc = Document::parse(PAGE);
  Node p1 = doc.select(Selector::must("#p1")).front();
  EXPECT_TRUE(p1.matches(Selector::must("div > p.content")));
  EXPECT_TRUE(Selector::must("section, p").matches(p1));
  // p1's ancestors are d1, body and html, with no section, so the descendant combinator fails.
  EXPECT_FALSE(p1.matches(Selector::must("section p")));
  // Only elements match, even for "*". A text child, a default-constructed Node and the document
  // root all give false.
  EXPECT_FALSE(Selector::must("*").matches(p1.first_child()));  // a text node
  EXPECT_FALSE(Selector::must("*").matches(Node()));
  EXPECT_FALSE(Selector::must("*").matches(doc.root()));
}

TEST(Selector, KeepsItsText) {
  // text() returns the source exactly, spaces around the comma included.
  EXPECT_EQ(Selector::must("a[href] , b").text(), "a[href] , b");
  Selector copy = Selector::must("p");
  // A copy keeps the source text too.
  Selector other = copy;
  EXPECT_EQ(other.text(), "p");
}

// One refused selector and the full message error().text() must produce.
struct ErrorCase {
  const char* selector;
  const char* error;
};

class SelectorError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SelectorError, ReadableText) {
  auto sel = Selector::parse(GetParam().selector);
  ASSERT_FALSE(sel.ok()) << GetParam().selector;
  EXPECT_EQ(sel.error().text(), GetParam().error);
}

// Positions are byte offsets from 0. In "é)" the two-byte é puts ')' at position 2. In "a[href='x'
// i]" the flag i sits at 11, and in "a:hover" position 1 is the colon. Empty or blank input, and
// input ending after a comma, combinator or open bracket, all report an unexpected end with no
// position.
const ErrorCase ERROR_CASES[] = {
    {"> a", "unexpected character '>' at position 0 in selector \"> a\""},
    {"", "unexpected end of selector \"\""},
    {"   ", "unexpected end of selector \"   \""},
    {"a,", "unexpected end of selector \"a,\""},
    {"a,,b", "unexpected character ',' at position 2 in selector \"a,,b\""},
    {"a >", "unexpected end of selector \"a >\""},
    {"a[", "unexpected end of selector \"a[\""},
    {"a[href", "unexpected end of selector \"a[href\""},
    {"a[href='x]", "unexpected end of selector \"a[href='x]\""},
    {"a[href=]", "unexpected character ']' at position 7 in selector \"a[href=]\""},
    {"a[href!='x']", "unexpected character '!' at position 6 in selector \"a[href!='x']\""},
    {"a[href='x' i]", "unsupported attribute flag at position 11 in selector \"a[href='x' i]\""},
    {"a:hover", "unsupported pseudo-class ':hover' at position 1 in selector \"a:hover\""},
    {"a::before", "unsupported pseudo-element at position 1 in selector \"a::before\""},
    {"a:not(b", "unexpected end of selector \"a:not(b\""},
    {"a:not()", "unexpected character ')' at position 6 in selector \"a:not()\""},
    {"a + b", "unsupported combinator '+' at position 2 in selector \"a + b\""},
    {"a ~ b", "unsupported combinator '~' at position 2 in selector \"a ~ b\""},
    {"#", "unexpected end of selector \"#\""},
    {".1a", "unexpected character '1' at position 1 in selector \".1a\""},
    {"a)", "unexpected character ')' at position 1 in selector \"a)\""},
    {"é)", "unexpected character ')' at position 2 in selector \"é)\""},
    {"a\"b", "unexpected character '\"' at position 1 in selector \"a\\\"b\""},
    {"\xFF>", "unexpected end of selector \"\xEF\xBF\xBD>\""},  // the text shown is valid UTF-8
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectorError, ::testing::ValuesIn(ERROR_CASES));

// Forty :not( levels, each closed, so depth is the only problem. The message need only contain
// "nested too deeply", wherever it appears.
TEST(Selector, DeeplyNestedNotIsRefused) {
  std::string text = "a";
  for (int i = 0; i < 40; ++i) text += ":not(b";
  text += std::string(40, ')');
  auto sel = Selector::parse(text);
  ASSERT_FALSE(sel.ok());
  EXPECT_NE(sel.error().text().find("nested too deeply"), std::string::npos);
}

TEST(Selector, OverlongChainsAreRefused) {
  std::string text = "a";
  // "a" plus 63 times " a" is 64 compound parts in 127 bytes, which is accepted. Appending " > a"
  // puts the 65th part's a at byte 130, the position the error must report.
  for (int i = 0; i < 63; ++i) text += " a";
  EXPECT_TRUE(Selector::parse(text).ok());
  text += " > a";
  auto sel = Selector::parse(text);
  ASSERT_FALSE(sel.ok());
  // rfind with start 0 succeeds only at offset 0, so this checks that the message begins with the
  // given prefix.
  EXPECT_EQ(sel.error().text().rfind("selector has more than 64 parts at position 130", 0), 0u) << sel.error().text();
}

TEST(Selector, MustAbortsOnABadBuiltInSelector) {
  // must aborts the process instead of returning an error. EXPECT_DEATH runs it in a child process
  // and matches the message printed before it dies.
  EXPECT_DEATH(Selector::must("a["), "built-in selector does not parse");
}

}  // namespace
