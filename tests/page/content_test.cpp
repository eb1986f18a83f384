#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/page/content.h"

namespace quenlow::seo_analyzer {
namespace {

TEST(ContentData, WordCount) {
  struct Case {
    const char* text;
    std::uint64_t words;
  };
  const Case cases[] = {
      {"Don't stop", 3},     {"abc123 def", 1},  {"e-mail", 2},        {"na\xC3\xAFve", 0},
      {"snake_case word", 1}, {"", 0},            {"  a  ", 1},         {"x\xE2\x80\x94y", 2},  // em dash
      {"1abc", 0},           {"abc\xCC\x81", 0},  // combining acute accent is a word character
      {"\xD0\xBC\xD0\xB8\xD1\x80 world", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentData::count_words(c.text), c.words) << c.text;
}

TEST(ContentData, CreateDecidesWhichMapsExist) {
  const auto both = ContentData::create(true, true);
  EXPECT_EQ(both.headings, TextGroups{});
  EXPECT_EQ(both.additional_info, TextGroups{});
  const auto none = ContentData::create(false, false);
  EXPECT_FALSE(none.headings);
  EXPECT_FALSE(none.additional_info);
  EXPECT_FALSE(none.content_hash);
}

// The page text is empty (everything sits in excluded elements), so no
// keyword request is made; headings and elements are still collected.
TEST(ContentData, ProcessCollectsHeadingsAndElements) {
  const auto document = html::Document::parse(
      "<body><nav><h1>Top <b>Level</b></h1><h2><img src=x></h2><h2>Hello<i>World</i></h2>"
      "<h1>Outer<span><h2>Inner</h2></span></h1><strong> s </strong><em></em><pre>p</pre><code>c</code></nav></body>");
  ContentData content = ContentData::create(true, true);
  ASSERT_TRUE(content.process(document, CrawlerConfig{}).ok());
  EXPECT_EQ(content.total_word_count, 0u);
  EXPECT_TRUE(content.keywords.empty());
  ASSERT_TRUE(content.headings);
  EXPECT_EQ((*content.headings)["h1"], (std::vector<std::string>{"Top Level", "OuterInner"}));
  EXPECT_EQ((*content.headings)["h2"], (std::vector<std::string>{"HelloWorld", "Inner"}));
  EXPECT_EQ(content.headings->count("h3"), 0u);
  EXPECT_EQ(*content.additional_info, (TextGroups{{"code", {"c"}}, {"pre", {"p"}}, {"strong", {"s"}}}));
}

// Nested headings repeat their text once per level: 300 sections, each
// with a heading of 300 bytes, would give the h1 texts 13.5 MB. The first
// texts are whole; the one that reaches the bound is cut, and no later one
// is kept.
TEST(ContentData, NestedHeadingsCannotGrowTheirTextsWithoutBound) {
  std::string html = "<body><nav>";  // no page text: no keyword request
  for (int i = 0; i < 300; ++i) html += "<section><h1>" + std::string(299, 'x') + " ";
  html += "<em>after</em>";
  ContentData content = ContentData::create(true, true);
  ASSERT_TRUE(content.process(html::Document::parse(html), CrawlerConfig{}).ok());
  const std::vector<std::string>& h1 = (*content.headings)["h1"];
  std::size_t bytes = 0;
  for (const std::string& text : h1) bytes += text.size();
  EXPECT_LE(bytes, ContentData::MAX_ELEMENT_TEXT_BYTES);
  EXPECT_GT(bytes, ContentData::MAX_ELEMENT_TEXT_BYTES - 300);
  ASSERT_GT(h1.size(), 2u);
  EXPECT_LT(h1.size(), 300u);
  EXPECT_EQ(h1[0].size(), 300u * 300u + 5);  // ends with " after"
  EXPECT_EQ(h1[1].size(), 299u * 300u + 5);
  EXPECT_TRUE(content.additional_info->empty());
}

TEST(ContentData, ProcessReportsABadSelectorAndChangesNothing) {
  CrawlerConfig config;
  config.include_selectors = std::vector<std::string>{"[["};
  ContentData content = ContentData::create(true, true);
  const auto status = content.process(html::Document::parse("<h1>x</h1>"), config);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text().rfind("Failed to extract text for keyword analysis: Invalid selector '[[': ", 0), 0u)
      << status.error().text();
  EXPECT_EQ(content.headings, TextGroups{});
}

}  // namespace
}  // namespace quenlow::seo_analyzer
