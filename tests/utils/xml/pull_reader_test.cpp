/*
 * Tests the streaming XML pull reader by turning each document into a list of short event texts
 * and comparing them with expected lists. The reader is driven only through next(), which yields
 * start, empty-element, end, text and end-of-file events, or an error. The helper also checks that
 * end-of-file repeats and that the reader sits at the end after an error. Two further tests feed
 * it a large sitemap-shaped document and elements nested 200 000 deep.
 */
#include "seo_analyzer/utils/xml/pull_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow::seo_analyzer::xml {
namespace {

// The events of a document as short texts ("<a>", "</a>", "<a/>", "'text'"),
// ending with "EOF" or "ERROR: <message>".
std::vector<std::string> events(std::string_view doc) {
  PullReader reader(doc);
  std::vector<std::string> out;
  // Caps the loop at 1000 events, so a reader that never reaches the end yields NO END instead of
  // hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    auto event = reader.next();
    // An error must be reported once, and the following call must give Eof.
    if (!event) {
      out.push_back("ERROR: " + event.error().text());
      // After an error the reader is at the end.
      auto after = reader.next();
      if (!after || after->kind != EventKind::Eof) out.push_back("NOT AT END");
      return out;
    }
    const std::string value(event->value);
    switch (event->kind) {
      case EventKind::Start: out.push_back("<" + value + ">"); break;
      case EventKind::Empty: out.push_back("<" + value + "/>"); break;
      case EventKind::End: out.push_back("</" + value + ">"); break;
      case EventKind::Text: out.push_back("'" + value + "'"); break;
      case EventKind::Eof:
        out.push_back("EOF");
        // Once Eof is reached, another call must return Eof again.
        if (reader.next()->kind != EventKind::Eof) out.push_back("EOF NOT REPEATED");
        return out;
    }
  }
  out.push_back("NO END");
  return out;
}

using Events = std::vector<std::string>;

// name labels a failing row, doc is the input, and expected lists event texts in the form events()
// produces.
struct Case {
  const char* name;
  std::string doc;
  Events expected;
};

TEST(PullReader, Events) {
  // White space is trimmed only after references expand, so &#32; and &#10; vanish. Declarations,
  // comments, processing instructions and doctypes give no events, but comments and processing
  // instructions split a text run while CDATA joins the text around it. Attributes are not
  // reported, and names appear as written, prefixes included. A document cut off anywhere yields
  // the events seen so far and then Eof. Only a mismatched or unmatched end tag is an error,
  // located at the 1-based line and column of its <: in "<a></A>" that is column 4.
  const std::vector<Case> cases = {
      {"elements, attributes and trimmed text",
       "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://x/\">\n  <url><loc> http://a/ </loc></url>\n</urlset>\n",
       {"<urlset>", "<url>", "<loc>", "'http://a/'", "</loc>", "</url>", "</urlset>", "EOF"}},
      {"byte order mark", "\xEF\xBB\xBF<a>x</a>", {"<a>", "'x'", "</a>", "EOF"}},
      {"a second byte order mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", {"'\xEF\xBB\xBF'", "<a/>", "EOF"}},
      {"white space alone is no text", "<a> \t\r\n </a>", {"<a>", "</a>", "EOF"}},
      {"non-breaking space is not XML white space", "<a>\xC2\xA0</a>", {"<a>", "'\xC2\xA0'", "</a>", "EOF"}},
      {"predefined entities", "<a>?a=1&amp;b=2&lt;&gt;&quot;&apos;</a>",
       {"<a>", "'?a=1&b=2<>\"''", "</a>", "EOF"}},
      {"numeric references", "<a>&#65;&#x42;&#X43;&#0000000068;&#x1F600;</a>",
       {"<a>", "'ABCD\xF0\x9F\x98\x80'", "</a>", "EOF"}},
      {"references that are no characters", "<a>&#0;&#xD800;&#x110000;&#99999999999999999999;</a>",
       {"<a>", "'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'", "</a>", "EOF"}},
      {"unknown or unclosed references stay", "<a>&nbsp; & &amp &#; &#x; &#12a; &</a>",
       {"<a>", "'&nbsp; & &amp &#; &#x; &#12a; &'", "</a>", "EOF"}},
      {"references expand before trimming", "<a>&#32;x&#10;</a>", {"<a>", "'x'", "</a>", "EOF"}},
      {"CDATA is text taken verbatim", "<a><![CDATA[ http://a/?x=1&amp;y=<2> ]]></a>",
       {"<a>", "'http://a/?x=1&amp;y=<2>'", "</a>", "EOF"}},
      {"CDATA joins the text around it", "<a>one&amp;<![CDATA[two]]>three</a>",
       {"<a>", "'one&twothree'", "</a>", "EOF"}},
      {"comments end a text run", "<a>one<!-- <b> & </c> -->two</a>", {"<a>", "'one'", "'two'", "</a>", "EOF"}},
      {"processing instructions end a text run", "<a>one<?pi x > y ?>two</a>",
       {"<a>", "'one'", "'two'", "</a>", "EOF"}},
      {"doctype", "<!DOCTYPE urlset PUBLIC \"-//x//>\" 'y.dtd'><urlset/>", {"<urlset/>", "EOF"}},
      {"doctype with an internal subset",
       "<!DOCTYPE u [\n <!ENTITY e \"a>b]\">\n <!-- it's ] > -->\n <?pi ] > ?>\n <!ELEMENT u ANY>\n]>\n<u>&e;</u>",
       {"<u>", "'&e;'", "</u>", "EOF"}},
      {"quoted > in an attribute", "<a href=\"x>y\" t='>'>z</a>", {"<a>", "'z'", "</a>", "EOF"}},
      {"a quote in a name ends it", "<u\">\">x</u>", {"<u>", "'x'", "</u>", "EOF"}},
      {"empty elements", "<a><loc/><loc x=\"1\" /></a>", {"<a>", "<loc/>", "<loc/>", "</a>", "EOF"}},
      {"prefixed names as written", "<image:image><image:loc>x</image:loc></image:image>",
       {"<image:image>", "<image:loc>", "'x'", "</image:loc>", "</image:image>", "EOF"}},
      {"white space at the end of an end tag", "<a>x</a \n>", {"<a>", "'x'", "</a>", "EOF"}},
      {"element open at the end", "<urlset><url><loc>http://a/</loc>", {"<urlset>", "<url>", "<loc>",
       "'http://a/'", "</loc>", "EOF"}},
      {"text at the end", "<a>tail", {"<a>", "'tail'", "EOF"}},
      {"cut off in a start tag", "<a>x</a><b attr=\"", {"<a>", "'x'", "</a>", "EOF"}},
      {"cut off in an end tag", "<a>x</a", {"<a>", "'x'", "EOF"}},
      {"cut off in a comment", "<a>x<!-- y", {"<a>", "'x'", "EOF"}},
      {"cut off in CDATA", "<a><![CDATA[xy", {"<a>", "'xy'", "EOF"}},
      {"cut off in a doctype", "<!DOCTYPE a [ <!ENTITY", {"EOF"}},
      {"invalid UTF-8 passes through", "<a>\xFF\xC3(</a>", {"<a>", "'\xFF\xC3('", "</a>", "EOF"}},
      {"empty document", "", {"EOF"}},
      {"mismatched end tag", "<urlset>\n  <url>\n  </urlset>",
       {"<urlset>", "<url>", "ERROR: XML error at line 3, column 3: expected </url>, found </urlset>"}},
      {"end tags compare case", "<a></A>", {"<a>", "ERROR: XML error at line 1, column 4: expected </a>, found </A>"}},
      {"end tag without an open element", "<a/></a>",
       {"<a/>", "ERROR: XML error at line 1, column 5: end tag </a> without an open element"}},
      {"HTML with a void element fails the end-tag check",
       "<html><head><meta charset=utf-8></head></html>",
       {"<html>", "<head>", "<meta>", "ERROR: XML error at line 1, column 33: expected </meta>, found </head>"}},
  };
  // Each row runs on a fresh reader, and EXPECT_EQ prints both lists beside the row's name.
  for (const Case& c : cases) {
    EXPECT_EQ(events(c.doc), c.expected) << c.name;
  }
}

TEST(PullReader, LargeDocumentIsReadInOnePass) {
  // 50 000 entries, about 3 MB: a reader that rescans would take minutes.
  std::string doc = "<urlset>";
  // Every entry's text holds &amp;, so the check on the last text also shows the entity expanded
  // to &.
  for (int i = 0; i < 50000; ++i) doc += "<url><loc>https://example.com/page-" + std::to_string(i) + "?a=1&amp;b=2</loc></url>\n";
  doc += "</urlset>";
  PullReader reader(doc);
  std::size_t texts = 0;
  std::string last;
  for (auto event = reader.next(); event && event->kind != EventKind::Eof; event = reader.next()) {
    if (event->kind == EventKind::Text) {
      ++texts;
      last = event->value;
    }
  }
  // The newline after each entry is white space alone and yields no text event, so there is
  // exactly one text per loc.
  EXPECT_EQ(texts, 50000u);
  EXPECT_EQ(last, "https://example.com/page-49999?a=1&b=2");
}

// The reader has to match each of 200 000 end tags to its start tag without recursing once per
// open element.
TEST(PullReader, DeepNestingNeedsNoRecursion) {
  std::string doc;
  for (int i = 0; i < 200000; ++i) doc += "<a>";
  doc += "x";
  for (int i = 0; i < 200000; ++i) doc += "</a>";
  PullReader reader(doc);
  std::size_t count = 0;
  for (auto event = reader.next(); event && event->kind != EventKind::Eof; event = reader.next()) ++count;
  // 200 000 start events, one text event and 200 000 end events make 400 001.
  EXPECT_EQ(count, 400001u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::xml
