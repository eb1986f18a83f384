/*
 * Checks WebCrawler::parse_sitemap, which turns a sitemap or sitemap index into the texts of its
 * exactly named, unprefixed loc elements, in document order. A table of documents must each parse
 * into a given list. A second test gives malformed documents and expects an error whose text
 * starts with the reader's line and column. The result is truthy with the entries, or carries
 * error() with text().
 */
#include "seo_analyzer/crawler/web_crawler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow::seo_analyzer {
namespace {

using Entries = std::vector<std::string>;

TEST(ParseSitemap, LocTexts) {
  // Each case pairs a name, printed on failure, with a document and the exact entries wanted.
  struct Case {
    const char* name;
    std::string doc;
    Entries expected;
  };
  // The cases show these rules: references and CDATA are expanded, Unicode white space is trimmed
  // at both ends, and a loc that trims down to empty from a reference is kept. A loc with no text,
  // or only plain blanks, gives nothing. A comment splits one loc into two entries, and a document
  // cut off mid-tag still succeeds with the locs finished before the cut.
  const std::vector<Case> cases = {
      {"url set", R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url><loc>https://e.com/</loc><lastmod>2024-01-01</lastmod><priority>0.8</priority></url>
  <url><loc>
      https://e.com/a
  </loc><changefreq>daily</changefreq></url>
</urlset>)",
       {"https://e.com/", "https://e.com/a"}},
      {"sitemap index", "<sitemapindex><sitemap><loc>https://e.com/s1.xml</loc></sitemap>"
                        "<sitemap><loc>https://e.com/s2.xml</loc></sitemap></sitemapindex>",
       {"https://e.com/s1.xml", "https://e.com/s2.xml"}},
      {"references expanded", "<urlset><url><loc>https://e.com/?a=1&amp;b=2&#38;c=&#x33;</loc></url></urlset>",
       {"https://e.com/?a=1&b=2&c=3"}},
      {"CDATA", "<urlset><url><loc><![CDATA[https://e.com/?a=1&b=2]]></loc></url></urlset>",
       {"https://e.com/?a=1&b=2"}},
      {"Unicode white space trimmed",
       "<urlset><url><loc>\xC2\xA0\xE3\x80\x80https://e.com/x\xE2\x80\xA8</loc></url></urlset>", {"https://e.com/x"}},
      {"empty after trimming is kept", "<urlset><url><loc>&#160;</loc></url><url><loc>https://e.com/</loc></url></urlset>",
       {"", "https://e.com/"}},
      {"empty and blank loc give nothing", "<urlset><url><loc></loc><loc> \n </loc><loc/></url></urlset>", {}},
      {"a comment splits a loc", "<urlset><url><loc>https://e.com/a<!-- x -->b</loc></url></urlset>",
       {"https://e.com/a", "b"}},
      {"prefixed names do not match",
       "<urlset xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\"><url><loc>https://e.com/p</loc>"
       "<image:image><image:loc>https://e.com/i.png</image:loc></image:image>"
       "<xhtml:link rel=\"alternate\" hreflang=\"de\" href=\"https://e.com/de\"/></url></urlset>",
       {"https://e.com/p"}},
      {"names are case-sensitive", "<urlset><url><LOC>https://e.com/a</LOC><Loc>https://e.com/b</Loc></url></urlset>", {}},
      {"default namespace and attributes", "<u><loc xmlns=\"http://x/\" a='1'>https://e.com/a</loc></u>",
       {"https://e.com/a"}},
      {"byte order mark and doctype with internal subset",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY e \"x\"><!ELEMENT urlset ANY>]>"
       "<urlset><url><loc>https://e.com/</loc></url></urlset>",
       {"https://e.com/"}},
      {"truncated document keeps what came before the cut",
       "<urlset><url><loc>https://e.com/1</loc></url><url><loc>https://e.com/2</loc></url><url><lo",
       {"https://e.com/1", "https://e.com/2"}},
      {"empty body", "", {}},
      {"not XML at all", "just some text", {}},
  };
  for (const Case& c : cases) {
    auto entries = WebCrawler::parse_sitemap(c.doc);
    // ASSERT ends the test at the first failed parse, so the dereference below never runs on an
    // error.
    ASSERT_TRUE(entries) << c.name << ": " << entries.error().text();
    EXPECT_EQ(*entries, c.expected) << c.name;
  }
}

// An unclosed url, HTML whose meta is never closed, and an extra end tag after the root. Unlike a
// truncated document, each of these mismatches must fail outright rather than return the entries
// read so far.
TEST(ParseSitemap, ReaderErrorsDropTheEntries) {
  for (const char* doc : {"<urlset><url><loc>https://e.com/</loc></urlset>",
                          "<html><head><meta charset=\"utf-8\"><title>x</title></head><body></body></html>",
                          "<urlset><url><loc>https://e.com/</loc></url></urlset></urlset>"}) {
    auto entries = WebCrawler::parse_sitemap(doc);
    ASSERT_FALSE(entries) << doc;
    EXPECT_EQ(entries.error().text().rfind("XML error at line 1, column ", 0), 0u) << entries.error().text();
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
