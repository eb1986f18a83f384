/*
 * Tests the text that content_extraction::extract_text_for_embedding takes from a parsed
 * html::Document under a CrawlerConfig's text_extraction settings: excluded parts, spacing, the
 * length limit, include selectors, selector errors and deep nesting. Every case but the error one
 * goes through extract, which turns a failed extraction into a test failure plus an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/utils/content_extraction.h"

#include "seo_analyzer/crawler_config.h"

namespace quenlow::seo_analyzer {
namespace {

// Extraction with the crawl's settings (by default those of every crawl).
std::string extract(const std::string& html, const CrawlerConfig& config = CrawlerConfig{}) {
  auto text = content_extraction::extract_text_for_embedding(html::Document::parse(html), config.text_extraction());
  // On error the message becomes the failure's text, and the empty string returned makes the
  // caller's comparison fail too.
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().text());
  return text.ok() ? *text : std::string();
}

TEST(ContentExtraction, DefaultsLeaveOutExcludedParts) {
  const std::string html =
      "<html><head><title>Head title</title></head><body>"
      "<nav>menu</nav><p>Kept</p><footer>foot</footer><aside>side</aside><script>var x;</script>"
      "<style>p{}</style><div class=\"ads big\">ad</div><div id=\"comments\">c</div><div>text</div>"
      "</body></html>";
  EXPECT_EQ(extract(html), "Kept text");
}

TEST(ContentExtraction, SpacingRules) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>Hello</p><p>World</p>", "Hello World"},
      {"<p><b>Hel</b>lo</p>", "Hel lo"},
      {"<p>a\xC2\xA0" "b</p>", "a b"},
      {"<p>a\n\n\t  b</p>", "a b"},
      {"<p>a<!-- note -->b</p>", "a b"},
      {"<p>  </p>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(std::string("<body>") + c.html + "</body>"), c.text) << c.html;
}

TEST(ContentExtraction, LimitCountsCharactersNotBytes) {
  // 8001 one-byte characters cut to 8000 bytes, while 8001 three-byte characters cut to 8000
  // characters, 24000 bytes.
  EXPECT_EQ(extract("<body>" + std::string(8001, 'a') + "</body>").size(), 8000u);
  std::string three_byte;
  for (int i = 0; i < 8001; ++i) three_byte += "\xE2\x82\xAC";
  EXPECT_EQ(extract("<body>" + three_byte + "</body>").size(), 24000u);
  // The 8000th character is a space: the cut leaves a trailing space, trimmed away.
  EXPECT_EQ(extract("<body>" + std::string(7999, 'a') + " bbb</body>").size(), 7999u);
  // Here the 8000 a's fill the limit, so the space and "bbb" are cut off whole.
  EXPECT_EQ(extract("<body>" + std::string(8000, 'a') + " bbb</body>").size(), 8000u);
}

TEST(ContentExtraction, IncludeSelectors) {
  CrawlerConfig config;
  config.include_selectors = std::vector<std::string>{"main", ".x"};
  // Roots are read in selector order: main gives "M" without its nav, then the .x div inside the
  // excluded nav is still read, and "out" matches no root.
  EXPECT_EQ(extract("<body><nav><div class=\"x\">in nav</div></nav><main>M<nav>n</nav></main>out</body>", config),
            "M in nav");
  config.include_selectors = std::vector<std::string>{"main", "p"};
  // A p inside main matches both selectors and is read once for each root.
  EXPECT_EQ(extract("<body><main><p>twice</p></main></body>", config), "twice twice");
  config.include_selectors = std::vector<std::string>{};
  EXPECT_EQ(extract("<body><p>x</p></body>", config), "");
  config.include_selectors = std::vector<std::string>{"nav"};
  EXPECT_EQ(extract("<body><nav>excluded root</nav></body>", config), "");
}

TEST(ContentExtraction, BadSelectorIsAnError) {
  CrawlerConfig config;
  config.exclude_selectors = std::vector<std::string>{"nav", "[["};
  auto text = content_extraction::extract_text_for_embedding(html::Document::parse("<p>x</p>"), config.text_extraction());
  ASSERT_FALSE(text.ok());
  // rfind at position 0 tests only that the message starts with this prefix.
  EXPECT_EQ(text.error().text().rfind("Invalid selector '[[': \"", 0), 0u) << text.error().text();
}

TEST(ContentExtraction, DeepNestingIsSafe) {
  std::string html = "<body>";
  for (int i = 0; i < 20000; ++i) html += "<div>";
  html += "deep";
  EXPECT_EQ(extract(html), "deep");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
