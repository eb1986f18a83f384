#include "seo_analyzer/analyzers/content_analyzer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzers/analyzer_test_support.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "support/fake_backoff_clock.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::keys_of;
using testing::messages_of;

using Keywords = std::vector<KeywordAnalysis>;

// n distinct words of three letters ("waa wab wac ...").
std::string words(size_t n, const std::string& separator = " ") {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += separator;
    out += 'w';
    out += static_cast<char>('a' + (i / 26) % 26);
    out += static_cast<char>('a' + i % 26);
  }
  return out;
}

class ContentAnalyzerTest : public testing::AnalyzerTest {
 protected:
  void SetUp() override {
    AnalyzerTest::SetUp();
    logging::set_sink_for_testing([this](logging::Level level, std::string_view line) {
      if (level == logging::Level::Error) error_lines.emplace_back(line);
    });
  }
  void TearDown() override { logging::reset_for_testing(); }

  // An analyzer whose keyword requests get the given answer, with site
  // totals but no embedding generator or store.
  std::unique_ptr<ContentAnalyzer> analyzer_with(Result<Keywords> answer) {
    auto analyzer = std::make_unique<ContentAnalyzer>(nullptr, nullptr, site_keywords, nullptr);
    analyzer->keywords_for_testing = [this, answer](const std::string& text) {
      requests.push_back(text);
      return answer;
    };
    return analyzer;
  }

  // The findings of one run that the page text checks alone make (those of
  // the whole-page checks are dropped).
  std::vector<WarningOutput> text_findings(ContentAnalyzer& analyzer, const std::string& html) {
    const auto document = html::Document::parse(html);
    const ContentText content = ContentAnalyzer::extract_content(document);
    auto findings = analyzer.analyze_text_content(content, TextScan::of(content.text));
    EXPECT_TRUE(findings.ok());
    return findings.ok() ? findings.value() : std::vector<WarningOutput>{};
  }

  std::shared_ptr<Guarded<ContentAnalyzer::SiteKeywords>> site_keywords =
      std::make_shared<Guarded<ContentAnalyzer::SiteKeywords>>();
  std::vector<std::string> requests;
  std::vector<std::string> error_lines;
};

TEST_F(ContentAnalyzerTest, ContentTextAndParagraphs) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
    std::vector<std::string> paragraphs;
  };
  const Case cases[] = {
      {"an article's paragraphs are part of its text, taken once",
       "<article><p>One two.</p><p>Three four.</p></article>",
       "One two. Three four.",
       {"One two.", "Three four."}},
      {"element ends separate words, text nodes do not", "<p>foo<b>bar</b>baz</p>", "foobar baz", {"foobar baz"}},
      {"code, pre, scripts and templates never count",
       "<main>Text <code>x()</code>more<pre>p</pre><script>s()</script><template><p>tpl</p></template>"
       "<pre><p>in pre</p></pre>.</main>",
       "Text more.",
       {"Text more."}},
      {"an excluded content element adds nothing", "<p>a</p><pre class=\"content\">b</pre>", "a", {"a"}},
      {"body text without content elements",
       "<body>Intro <div>First block</div> tail<div><div>Inner</div></div><script>x</script></body>",
       "Intro First block tailInner",
       {"Intro", "First block", "tail", "Inner"}},
      {"a body that is one block", "<body>\n  Just   text\n here </body>", "Just text here", {"Just text here"}},
      {"nested sections: each one's own text is a paragraph",
       "<section>A<section>B<p>C</p></section></section>",
       "ABC",
       {"A", "B", "C"}},
      {"text before and after a nested block is two paragraphs",
       "<body>Before <div>Inside</div> after</body>",
       "Before Inside after",
       {"Before", "Inside", "after"}},
      {"inline elements stay part of the text around them",
       "<body>Read <b>bold</b> and <a href=x>a link</a> here<div>Block</div></body>",
       "Read bold and a link hereBlock",
       {"Read bold and a link here", "Block"}},
      {"blank text between blocks is no paragraph",
       "<body>\n  <div>One</div>\n  <div>Two</div>\n</body>",
       "One Two",
       {"One", "Two"}},
      {"a content element's own text around a nested one",
       "<article>Lead text <p>Para</p> Closing words</article>",
       "Lead text Para Closing words",
       {"Lead text", "Para", "Closing words"}},
      {"a content element after a nested one is taken",
       "<main><p>One</p></main><p>Two</p><div><li>Three</li></div>",
       "One Two Three",
       {"One", "Two", "Three"}},
      {"excluded elements do not divide the text",
       "<ul><li>one <script>x</script>two<ul><li>sub</li></ul></li></ul>",
       "one twosub",
       {"one two", "sub"}},
      {"other elements inside a content element do not divide it",
       "<table><tr><td>cell <div>more</div> text</td></tr></table>",
       "cell more text",
       {"cell more text"}},
      {"empty paragraphs are left out", "<p> </p><li>item</li><td></td>", "item", {"item"}},
      {"no body at all", "<frameset><frame src=a></frameset>", "", {}},
      {"empty document", "", "", {}},
  };
  for (const Case& c : cases) {
    const ContentText content = ContentAnalyzer::extract_content(html::Document::parse(c.html));
    EXPECT_EQ(content.text, c.text) << c.name;
    EXPECT_EQ(content.paragraphs, c.paragraphs) << c.name;
  }
}

TEST_F(ContentAnalyzerTest, SyllablesAndReadability) {
  struct Syllables {
    const char* word;
    std::uint64_t count;
  };
  for (const Syllables& s : std::vector<Syllables>{
           {"the", 1}, {"table", 1}, {"rhythm", 1}, {"queue", 1}, {"beautiful", 3}, {"Away", 2}, {"bcd", 1}})
    EXPECT_EQ(ContentAnalyzer::count_syllables(s.word), s.count) << s.word;

  // 8 words, 2 sentences, 9 syllables: 206.835 - 1.015 * 4 - 84.6 * 9 / 8.
  EXPECT_DOUBLE_EQ(ContentAnalyzer::readability_score(TextScan::of("The cat sat. The dog ran far away.")), 107.6);
  // 4 words, 1 sentence, 8 + 5 + 3 + 5 syllables.
  EXPECT_DOUBLE_EQ(
      ContentAnalyzer::readability_score(TextScan::of("Internationalization considerations complicate documentation.")),
      206.835 - 1.015 * 4 - 84.6 * 21 / 4);
  EXPECT_EQ(ContentAnalyzer::readability_score(TextScan::of("words without an end")), 0.0);
  EXPECT_EQ(ContentAnalyzer::readability_score(TextScan::of("123. 456!")), 0.0);
}

TEST_F(ContentAnalyzerTest, SentencesAndParagraphs) {
  auto analyzer = analyzer_with(Keywords{});
  const std::string long_paragraph = "<p>" + words(151) + "</p>";
  std::string one_letter_words = "a";
  for (int i = 1; i < 151; ++i) one_letter_words += " a";
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"short sentences",
       "<p>Click here. Hello. Visit www. Read more on github. Our site is fast. Five words make no finding.</p>",
       {"Content is too short: 18 words (minimum recommended: 300)",
        "Found very short sentence: 'Click here.' (2 words)",
        "Found very short sentence: 'Our site is fast.' (4 words)"}},
      {"a paragraph of 151 words",
       long_paragraph,
       {"Content is too short: 151 words (minimum recommended: 300)",
        "Found very long paragraph with 151 words (max recommended: 150). Snippet: \"waa wab wac wad wae waf wag wah "
        "wai waj wak wal wa...\""}},
      {"151 one-letter words: the shortest long paragraph",
       "<p>" + one_letter_words + "</p>",
       {"Content is too short: 151 words (minimum recommended: 300)",
        "Found very long paragraph with 151 words (max recommended: 150). Snippet: \"" +
            one_letter_words.substr(0, 49) + "...\""}},
      {"a paragraph of 150 words",
       "<p>" + words(150) + "</p>",
       {"Content is too short: 150 words (minimum recommended: 300)"}},
      {"an article around two paragraphs is no paragraph",
       "<article><p>" + words(100) + "</p><p>" + words(100) + "</p></article>",
       {"Content is too short: 200 words (minimum recommended: 300)"}},
      {"a snippet keeps whole characters",
       "<p>" + std::string(49, 'a') + "\xC3\xA9 " + words(151) + "</p>",
       {"Content is too short: 151 words (minimum recommended: 300)",
        "Found very long paragraph with 151 words (max recommended: 150). Snippet: \"" + std::string(49, 'a') +
            "...\""}},
      {"no text", "", {"Content is too short: 0 words (minimum recommended: 300)"}},
      {"a text in another script has no words",
       "<p>\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82</p>",
       {"Content is too short: 0 words (minimum recommended: 300)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = messages_of(text_findings(*analyzer, c.html));
    EXPECT_EQ(got, c.messages) << c.name;
  }
  EXPECT_EQ(requests.size(), 7u) << "the empty text is never sent";
}

// The text of a block beside the blocks nested in it is judged as a
// paragraph of its own, by the long-paragraph and the duplicate checks.
TEST_F(ContentAnalyzerTest, LooseTextIsAParagraph) {
  const std::string long_snippet = "Snippet: \"waa wab wac wad wae waf wag wah wai waj wak wal wa...\"";
  auto long_paragraph = [&](size_t count) {
    return "Found very long paragraph with " + std::to_string(count) + " words (max recommended: 150). " + long_snippet;
  };
  auto duplicate = [](size_t pos1, size_t pos2) {
    return "Duplicate content found: Same paragraph appears at positions " + std::to_string(pos1) + " and " +
           std::to_string(pos2);
  };
  const std::string same = std::string(109, 't') + " end";  // 113 bytes
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"body text beside a footer block", "<body>" + words(200) + "<div>Footer.</div></body>", {long_paragraph(200)}},
      {"the same text without the footer", "<body>" + words(200) + "</body>", {long_paragraph(200)}},
      {"inline elements count with the loose text",
       "<body>" + words(100) + " <a href=x>" + words(60) + "</a><div>Footer.</div></body>",
       {long_paragraph(160)}},
      {"text split by a nested block is two paragraphs",
       "<body>" + words(120) + "<div>Middle.</div>" + words(100) + "</body>",
       {}},
      {"a section's own text beside a nested paragraph",
       "<section>" + words(151) + "<p>Short.</p></section>",
       {long_paragraph(151)}},
      {"two blocks with the same text and a child block",
       "<body><div>" + same + "<div>One.</div></div><div>" + same + "<div>Two.</div></div></body>",
       {duplicate(1, 3)}},
      {"two articles with the same lead and their own paragraph",
       "<article>" + same + "<p>One.</p></article><article>" + same + "<p>Two.</p></article>",
       {duplicate(1, 3)}},
      {"the same text before and after a nested block",
       "<body>" + same + "<div>Other.</div>" + same + "</body>",
       {duplicate(1, 3)}},
      {"a section's own text repeated in its paragraph",
       "<section>" + same + "<p>" + same + "</p></section>",
       {duplicate(1, 2)}},
      {"blank text between blocks takes no position",
       "<body>\n<div>Other.</div>\n<div>" + same + "</div>\n<div>" + same + "</div>\n</body>",
       {duplicate(2, 3)}},
  };
  for (const Case& c : cases) {
    auto analyzer = analyzer_with(Keywords{});
    std::vector<std::string> got;
    for (const WarningOutput& f : testing::run(*analyzer, c.html))
      if (f.key == "content.long_paragraph" || f.key == "content.duplicate") got.push_back(f.message);
    EXPECT_EQ(got, c.messages) << c.name;
  }
}

// Text inside nested content elements counts once: in the word count, the
// too-short check and the text whose keywords are asked for.
TEST_F(ContentAnalyzerTest, NestedContentElementsCountTheirTextOnce) {
  struct Case {
    const char* name;
    std::string html;
    std::string too_short;  // the finding's message, empty for none
    std::string request;
  };
  const Case cases[] = {
      {"six words in a paragraph in a section in an article",
       "<article><section><p>Green tea leaves steep in water.</p></section></article>",
       "Content is too short: 6 words (minimum recommended: 300)", "Green tea leaves steep in water."},
      {"230 words in a paragraph in a div in main", "<main><div><p>" + words(230) + "</p></div></main>",
       "Content is too short: 230 words (minimum recommended: 300)", words(230)},
      {"no phrase spans the end and the start of the text", "<article><p>alpha bravo</p><p>charlie echo</p></article>",
       "Content is too short: 4 words (minimum recommended: 300)", "alpha bravo charlie echo"},
  };
  for (const Case& c : cases) {
    auto analyzer = analyzer_with(Keywords{});
    std::vector<std::string> too_short;
    for (const WarningOutput& f : testing::run(*analyzer, c.html))
      if (f.key == "content.too_short") too_short.push_back(f.message);
    EXPECT_EQ(too_short, c.too_short.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.too_short})
        << c.name;
    EXPECT_EQ(requests, std::vector<std::string>{c.request}) << c.name;
    requests.clear();
  }
}

// A keyword's count is how often it occurs in the text (over the words
// keywords are made of: any case, plural endings stripped), its density
// that count times its number of words over the text's words; a keyword
// found at least three times is reported above 5 %. The model's score
// plays no part.
TEST_F(ContentAnalyzerTest, KeywordStuffingCountsOccurrences) {
  auto stuffing = [](const std::string& keyword, size_t count, const std::string& density) {
    return "Possible keyword stuffing: '" + keyword + "' appears " + std::to_string(count) +
           " times (density: " + density + "%)";
  };
  std::string tea21;
  for (int i = 0; i < 21; ++i) tea21 += "tea ";
  std::string bread25;
  for (int i = 0; i < 25; ++i) bread25 += "bread ";
  struct Case {
    const char* name;
    std::string text;
    Keywords keywords;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"21 of 41 words", tea21 + words(20), {{"tea", 0.4}}, {stuffing("tea", 21, "51.2")}},
      {"plural endings, any case and a phrase of two words",
       "Green teas. Green tea! green Tea? " + words(34),
       {{"green tea", 0.7}, {"tea", 0.6}, {"waa", 0.9}},
       {stuffing("green tea", 3, "15.0"), stuffing("tea", 3, "7.5")}},
      {"exactly 5 % is no stuffing", "Tea and tea. " + words(37), {{"tea", 0.9}}, {}},
      {"25 of 50 words", bread25 + words(25), {{"bread", 0.5}, {"waa", 0.9}}, {stuffing("bread", 25, "50.0")}},
      {"four times in six words, and a phrase three times",
       "Sourdough sourdough sourdough sourdough. Buy now.",
       {{"sourdough", 0.8}, {"sourdough sourdough", 0.6}, {"buy", 0.3}},
       {stuffing("sourdough", 4, "66.7"), stuffing("sourdough sourdough", 3, "100.0")}},
      // Stuffing is repetition: in a short text every word is far above
      // 5 %, yet a keyword found once or twice is never reported.
      {"one occurrence in five words", "Green tea in warm pots", {{"tea", 0.8}}, {}},
      {"nothing repeats", "Copper kettles whistle beside granite ovens.",
       {{"whistle granite", 0.7}, {"copper", 0.6}, {"kettles whistle", 0.5}, {"ovens", 0.4}},
       {}},
      {"twice in four words", "Tea and more tea", {{"tea", 0.9}}, {}},
  };
  for (const Case& c : cases) {
    auto analyzer = analyzer_with(c.keywords);
    std::vector<std::string> got;
    for (const WarningOutput& f : text_findings(*analyzer, "<p>" + c.text + "</p>"))
      if (f.key == "content.keyword_stuffing") got.push_back(f.message);
    EXPECT_EQ(got, c.messages) << c.name;
  }
}

TEST_F(ContentAnalyzerTest, KeywordScoresMakeThePageKeywordsAndTheSiteTotals) {
  auto first = analyzer_with(Keywords{{"tea", 0.6}, {"pot", 0.4}, {"pot", 0.5}});
  (void)text_findings(*first, "<p>Green tea and black tea in one warm pot today</p>");
  EXPECT_EQ(first->total_words, 10u);
  EXPECT_EQ(first->page_keywords, (ContentAnalyzer::SiteKeywords{{"tea", 0.6}, {"pot", 0.5}}));

  auto second = analyzer_with(Keywords{{"tea", 0.5}, {"cup", 1.0}});
  (void)text_findings(*second, "<p>" + words(20) + "</p>");
  const auto totals = site_keywords->copy();
  EXPECT_DOUBLE_EQ(totals.at("tea"), 1.1);
  EXPECT_DOUBLE_EQ(totals.at("pot"), 0.9);
  EXPECT_DOUBLE_EQ(totals.at("cup"), 1.0);

  // Without words no density is computed, but the keywords still count.
  auto third = analyzer_with(Keywords{{"\xE8\x8C\xB6", 0.9}});
  EXPECT_EQ(keys_of(text_findings(*third, "<p>\xE8\x8C\xB6</p>")), std::vector<std::string>{"content.too_short"});
  EXPECT_DOUBLE_EQ(site_keywords->copy().at("\xE8\x8C\xB6"), 0.9);
}

TEST_F(ContentAnalyzerTest, DuplicateParagraphsAndContentRatio) {
  // Three equal paragraphs of 101 bytes, two of 100 bytes, and an article
  // around a single paragraph, which must not count as its copy.
  const std::string p101 = std::string(97, 'x') + " end";
  const std::string p100 = std::string(96, 'y') + " end";
  const std::string lone = std::string(120, 'z') + ".";
  const std::string html = "<p>" + p101 + "</p><p>" + p100 + "</p><p>" + p101 + "</p><p>" + p100 + "</p><p>" + p101 +
                           "</p><article><p>" + lone + "</p></article>";
  auto analyzer = analyzer_with(Keywords{});
  const auto findings = testing::run(*analyzer, html);
  // 11 words in 1 sentence with 11 syllables: a reading ease of 111.1.
  EXPECT_EQ(messages_of(findings), (std::vector<std::string>{
                                       "Content is too short: 11 words (minimum recommended: 300)",
                                       "Duplicate content found: Same paragraph appears at positions 1 and 3",
                                       "Duplicate content found: Same paragraph appears at positions 1 and 5",
                                   }));
  // The five paragraphs and the article (its paragraph), one space apart.
  const size_t content_bytes = 3 * 101 + 2 * 100 + 121 + 5;
  const size_t html_bytes = html::Document::parse(html).html().size();
  ASSERT_TRUE(analyzer->content_density);
  EXPECT_DOUBLE_EQ(*analyzer->content_density, static_cast<double>(content_bytes) / html_bytes);
}

TEST_F(ContentAnalyzerTest, LowReadabilityAndLowRatio) {
  auto analyzer = analyzer_with(Keywords{});
  const std::string sentence = "Internationalization considerations complicate documentation.";
  EXPECT_EQ(messages_of(testing::run(*analyzer, "<p>" + sentence + "</p>")),
            (std::vector<std::string>{"Content is too short: 4 words (minimum recommended: 300)",
                                      "Found very short sentence: '" + sentence + "' (4 words)",
                                      "Content may be difficult to read. Flesch-Kincaid score: -241.4"}));
  // The same text in a page of heavy markup.
  const std::string heavy = "<div class=\"" + std::string(400, 'c') + "\"><p>" + sentence + "</p></div>";
  const auto findings = testing::run(*analyzer, heavy);
  const double ratio = static_cast<double>(sentence.size()) / html::Document::parse(heavy).html().size();
  EXPECT_EQ(keys_of(findings), (std::vector<std::string>{"content.too_short", "content.short_sentence",
                                                         "content.low_density", "content.low_readability"}));
  EXPECT_EQ(findings[2].message,
            "Low content-to-HTML ratio: " + text::format_fixed(ratio * 100, 1) + "% (minimum recommended: 30.0%)");
}

TEST_F(ContentAnalyzerTest, EmptyPage) {
  auto analyzer = analyzer_with(Keywords{});
  const auto findings = testing::run(*analyzer, "<html><body><script>var x = 1;</script></body></html>");
  EXPECT_EQ(messages_of(findings),
            (std::vector<std::string>{
                "Content is too short: 0 words (minimum recommended: 300)",
                "Low content-to-HTML ratio: 0.0% (minimum recommended: 30.0%)",
                "Content may be difficult to read. Flesch-Kincaid score: 0.0",
                "Skipping embedding generation for https://example.com/page.html: content is empty.",
            }));
  EXPECT_EQ(keys_of(findings).back(), "-");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(analyzer->content_density, 0.0);
}

TEST_F(ContentAnalyzerTest, AFailedKeywordRequestFailsTheAnalysisAndChangesNothing) {
  site_keywords->write([](auto& totals) { totals["tea"] = 1.0; });
  auto analyzer = analyzer_with(Error("channel closed"));
  const html::Document document = html::Document::parse("<p>Click here.</p>");
  auto result = analyzer->analyze(document, url::Url::parse("https://example.com/").value());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "channel closed");
  EXPECT_EQ(site_keywords->copy(), (ContentAnalyzer::SiteKeywords{{"tea", 1.0}}));
  EXPECT_TRUE(analyzer->page_keywords.empty());
  EXPECT_FALSE(analyzer->content_density);
}

// This test program carries no model: the real keyword worker fails to
// build it, so every request to it fails, as when the worker has died.
TEST_F(ContentAnalyzerTest, AFailingWorkerAndAFailingEmbedding) {
  quenlow::testing::TempDir dir;
  auto store = VectorStore::create(dir.file("store"), 384);
  ASSERT_TRUE(store.ok());
  auto vector_store = std::make_shared<Guarded<VectorStore>>(std::move(store.value()));
  auto config = std::make_shared<const CrawlerConfig>();
  // A gone worker is a transient failure of the embedding: it is retried
  // until the back-off budget is used, here on a fake clock.
  EmbeddingServiceSettings services;
  quenlow::testing::FakeBackoffTime fake_time;
  services.retry_hooks = fake_time.hooks();
  auto generator = EmbeddingGenerator::create(*config, services);
  ASSERT_TRUE(generator.ok());

  const html::Document document = html::Document::parse("<p>Tea leaves, tea cups and a tea pot.</p>");
  const url::Url url = url::Url::parse("https://example.com/tea").value();
  ContentAnalyzer real(vector_store, config, site_keywords, generator.value());
  auto failed = real.analyze(document, url);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "channel closed");

  // With keywords from elsewhere, the embedding fails on the same worker:
  // the other findings stand, the failure comes last, nothing is stored.
  ContentAnalyzer analyzer(vector_store, config, site_keywords, generator.value());
  analyzer.keywords_for_testing = [](const std::string&) { return Result<Keywords>(Keywords{{"tea", 0.5}}); };
  auto findings = analyzer.analyze(document, url);
  ASSERT_TRUE(findings.ok());
  const std::string failure =
      "Failed to generate embedding for https://example.com/tea: Embedding generation failed after multiple retries "
      "(transient): channel closed";
  EXPECT_EQ(keys_of(findings.value()),
            (std::vector<std::string>{"content.too_short", "content.keyword_stuffing", "-"}));
  EXPECT_EQ(findings.value().back().message, failure);
  EXPECT_EQ(error_lines, std::vector<std::string>{failure});
  EXPECT_TRUE(vector_store->read([](const VectorStore& s) { return s.is_empty().value(); }));
  EXPECT_DOUBLE_EQ(site_keywords->copy().at("tea"), 0.5);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
