// The content analyzer with the real keyword worker, the real embedding
// generator and a real vector store: one page through the whole page
// analysis and every report format, the worker's keyword answers, and a
// crawl of the example site.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/content_analyzer.h"
#include "seo_analyzer/crawler/base.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/keyword_analyzer/worker.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/utils/net/charset.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "support/loopback_server.h"

namespace quenlow::seo_analyzer {
namespace {

namespace fs = std::filesystem;

class ContentAnalyzerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([](logging::Level, std::string_view) {});
    folder_ = fs::temp_directory_path() / ("quenlow-content-" + std::to_string(::getpid()));
    auto store = VectorStore::create(folder_.string(), 384);
    ASSERT_TRUE(store.ok()) << store.error().text();
    vector_store_ = std::make_shared<Guarded<VectorStore>>(std::move(store.value()));
    auto generator = EmbeddingGenerator::create(*config_);
    ASSERT_TRUE(generator.ok());
    generator_ = generator.value();
  }
  void TearDown() override {
    logging::reset_for_testing();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  Page analysed_page(const std::string& url, const std::string& body,
                     std::shared_ptr<const CrawlerConfig> config = nullptr) {
    auto page = Page::create(url, "https://example.com", true, true, "utf-8",
                             {.vector_store = vector_store_,
                              .config = config ? config : config_,
                              .site_keywords = site_keywords_,
                              .embedding_generator = generator_});
    EXPECT_TRUE(page.ok());
    // The page's host is not contacted for its certificate.
    page->check_certificate_for_testing = [](const std::string&) -> CertificateCheckResult {
      return std::optional<CertificateInfo>();
    };
    auto status = page->analyze(body, std::nullopt);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().text());
    return std::move(page.value());
  }

  const ContentAnalyzer& content_analyzer_of(const Page& page) {
    auto* analyzer = dynamic_cast<const ContentAnalyzer*>(page.analyzers.at(0).get());
    EXPECT_NE(analyzer, nullptr);
    return *analyzer;
  }

  size_t stored_vectors() {
    return vector_store_->read([](const VectorStore& s) { return s.get_all_embeddings_with_ids().value().size(); });
  }

  fs::path folder_;
  std::shared_ptr<const CrawlerConfig> config_ = std::make_shared<const CrawlerConfig>();
  std::shared_ptr<Guarded<VectorStore>> vector_store_;
  std::shared_ptr<Guarded<SiteKeywords>> site_keywords_ = std::make_shared<Guarded<SiteKeywords>>();
  std::shared_ptr<const EmbeddingGenerator> generator_;
};

TEST_F(ContentAnalyzerModelTest, FindingsKeywordsAndEmbeddingOfOnePageInEveryFormat) {
  const std::string body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tea</title></head><body>"
      "<p>Green tea leaves steep in hot water. Click here.</p><img src=\"/a.png\">"
      "<script>console.log('debug')</script></body></html>";
  const Page page = analysed_page("https://example.com/tea.html", body);

  const std::vector<std::string> expected_messages = {
      "Content is too short: 9 words (minimum recommended: 300)",              // content
      "Missing language declaration (html lang attribute)",                    // internationalization
      "Found console.log statements in production code",                       // JavaScript
      "Image missing srcset/sizes attributes for responsive loading: /a.png",  // performance
  };
  std::vector<std::string> messages;
  for (const WarningOutput& w : page.warnings) messages.push_back(w.message);
  for (const std::string& m : expected_messages)
    EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;
  for (const auto& format : {page.to_json(), page.to_jsonl(), page.to_xml(), page.to_csv()}) {
    ASSERT_TRUE(format.ok());
    for (const std::string& m : expected_messages) EXPECT_NE(format->find(m), std::string::npos) << m;
  }

  // The page's embedding is stored under its URL; its keywords make the
  // site-wide totals.
  const auto stored = vector_store_->read([](const VectorStore& s) { return s.get_all_embeddings_with_ids().value(); });
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, "https://example.com/tea.html");
  const ContentAnalyzer& analyzer = content_analyzer_of(page);
  ASSERT_FALSE(analyzer.page_keywords.empty());
  EXPECT_EQ(site_keywords_->copy(), analyzer.page_keywords);

  // The same page again under another URL doubles every total.
  const Page again = analysed_page("https://example.com/tea-again.html", body);
  const SiteKeywords totals = site_keywords_->copy();
  for (const auto& [keyword, score] : analyzer.page_keywords) EXPECT_DOUBLE_EQ(totals.at(keyword), 2 * score);
  EXPECT_EQ(stored_vectors(), 2u);
}

// A plain-HTTP crawl reads noscript content as markup: its link and image
// count and no tag name or attribute reaches the words or the keywords. The
// browser crawl reads the rendered document as the browser did, where that
// content is one text.
TEST_F(ContentAnalyzerModelTest, NoscriptTagsNeverBecomeWordsOrKeywords) {
  const std::string body =
      "<html><body><p>Green tea leaves steep in hot water.</p>"
      "<noscript><img src=\"/pixel.gif\"><a href=\"/menu.html\">Menu</a></noscript></body></html>";
  const Page plain = analysed_page("https://example.com/tea.html", body);
  EXPECT_EQ(plain.resources.images, std::vector<std::string>{"https://example.com/pixel.gif"});
  EXPECT_EQ(plain.resources.internal_links, std::vector<std::string>{"https://example.com/menu.html"});
  EXPECT_EQ(plain.content.total_word_count, 8u);  // the paragraph and "Menu"
  ASSERT_FALSE(plain.content.keywords.empty());
  for (const KeywordAnalysis& k : plain.content.keywords)
    for (const char* tag_text : {"img", "src", "gif", "href", "html"})
      EXPECT_EQ(k.keyword.find(tag_text), std::string::npos) << k.keyword;

  auto browser_config = std::make_shared<CrawlerConfig>();
  browser_config->spa = true;
  const Page rendered = analysed_page("https://example.com/tea-rendered.html", body, browser_config);
  EXPECT_TRUE(rendered.resources.images.empty());
  EXPECT_TRUE(rendered.resources.internal_links.empty());
  EXPECT_GT(rendered.content.total_word_count, 8u);
}

// A body without content elements gives the page record and the content
// analyzer the same text: the second request is answered with the first
// one's answer, or from the cache when that has come already.
TEST_F(ContentAnalyzerModelTest, ATextAlreadySentCostsNoSecondModelPass) {
  auto texts_computed = [] {
    const auto stats = keyword_analyzer::model_worker_stats();
    return stats ? stats->keyword_answers.computed : 0;
  };
  const auto computed = texts_computed();
  const Page page = analysed_page("https://example.com/plain.html",
                                  "<html><body>Loose leaf oolong, rolled by hand and roasted over charcoal in "
                                  "small batches.</body></html>");
  EXPECT_EQ(texts_computed(), computed + 1);
  SiteKeywords record_keywords;
  for (const KeywordAnalysis& k : page.content.keywords) record_keywords[k.keyword] = k.score;
  EXPECT_FALSE(record_keywords.empty());
  EXPECT_EQ(content_analyzer_of(page).page_keywords, record_keywords);
}

// The worker's keywords of a short text are each far above 5 % of its
// words; only a keyword the text repeats is stuffing. A page of one heading
// and text in divs judges the heading alone.
TEST_F(ContentAnalyzerModelTest, KeywordStuffingNeedsRepetition) {
  // 25 times "bread" and 25 other words.
  std::string bread;
  for (int i = 0; i < 25; ++i) bread += "bread ";
  bread += "flour water salt yeast oven crust crumb dough knead proof shape score bake cool slice butter honey jam "
           "rye wheat starter levain banneton lame peel";
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> stuffing;  // findings that must be there; none when empty
  };
  const Case cases[] = {
      {"six words, nothing repeats", "<p>Copper kettles whistle beside granite ovens.</p>", {}},
      {"ten words, nothing repeats",
       "<p>Quiet harbour mornings bring fresh bread, strong coffee, warm conversation.</p>", {}},
      {"a heading and text in divs",
       "<h1>Harbour bakery</h1><div>Fresh loaves leave our ovens before sunrise.</div>"
       "<div>Rye, spelt and wheat, milled nearby.</div>",
       {}},
      {"one word four times in six", "<p>Sourdough sourdough sourdough sourdough. Buy now.</p>",
       {"Possible keyword stuffing: 'sourdough' appears 4 times (density: 66.7%)"}},
      {"one word 25 times in 50", "<p>" + bread + "</p>",
       {"Possible keyword stuffing: 'bread' appears 25 times (density: 50.0%)"}},
  };
  const url::Url url = url::Url::parse("https://example.com/bakery.html").value();
  for (const Case& c : cases) {
    ContentAnalyzer analyzer(nullptr, config_, site_keywords_, nullptr);
    const html::Document document = html::Document::parse(c.html);
    auto findings = analyzer.analyze(document, url);
    ASSERT_TRUE(findings.ok()) << c.name << ": " << findings.error().text();
    std::vector<std::string> stuffing;
    for (const WarningOutput& f : findings.value())
      if (f.key == "content.keyword_stuffing") stuffing.push_back(f.message);
    ASSERT_FALSE(analyzer.page_keywords.empty()) << c.name;
    if (c.stuffing.empty()) {
      EXPECT_EQ(stuffing, std::vector<std::string>{}) << c.name;
    }
    for (const std::string& wanted : c.stuffing)
      EXPECT_NE(std::find(stuffing.begin(), stuffing.end(), wanted), stuffing.end()) << c.name << ": " << wanted;
  }
}

TEST_F(ContentAnalyzerModelTest, ACrawlStoresOneEmbeddingPerHtmlPageWithContent) {
  quenlow::testing::LoopbackServer server;
  ASSERT_TRUE(server.server().set_mount_point("/", std::string(QUENLOW_SOURCE_DIR) + "/examples/site"));
  server.start();
  CrawlerConfig config;
  config.output_type = OutputType::Jsonl;
  config.rate_limit = 0;
  config.concurrent_requests = 4;
  config.disable_external_links = true;
  auto crawler = Crawler::create_without_output_file(config);
  ASSERT_TRUE(crawler->crawl(server.url("/")).ok());

  CrawlerState& state = crawler->state();
  // The crawl lets go of its pages once they are written: the report names
  // them, and each page's text and keywords are worked out again from the
  // site's file (the same answers, from the worker's cache).
  std::istringstream report(state.output->read([](const OutputFile& o) { return o.buffer(); }));
  size_t with_content = 0;
  SiteKeywords expected_totals;
  for (std::string line; std::getline(report, line);) {
    const std::string url = nlohmann::json::parse(line).at("url").get<std::string>();
    std::string path = std::string(QUENLOW_SOURCE_DIR) + "/examples/site" + url.substr(server.url("").size());
    if (path.ends_with("/")) path += "index.html";
    std::ifstream file(path, std::ios::binary);
    // Decoded as the crawl decodes it: the server names no charset, so a
    // page's own declaration decides (the Spanish page is ISO-8859-15).
    const std::string body = net::decode_html(
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), std::nullopt).text;
    if (Page::detect_xml(url, body, std::nullopt)) continue;
    const html::Document document = html::Document::parse(body);
    if (!text::trim(ContentAnalyzer::extract_content(document).text).empty()) ++with_content;
    ContentAnalyzer again(vector_store_, config_, site_keywords_, generator_);
    ASSERT_TRUE(again.analyze(document, url::Url::parse(url).value()).ok()) << url;
    for (const auto& [keyword, score] : again.page_keywords) expected_totals[keyword] += score;
  }
  ASSERT_GT(with_content, 5u);
  const size_t stored =
      state.vector_store->read([](const VectorStore& s) { return s.get_all_embeddings_with_ids().value().size(); });
  EXPECT_EQ(stored, with_content);
  // Every keyword of every page adds to the totals; a page's keyword map
  // keeps only the later of two keywords that normalise to one text, so the
  // totals are at least the sums of the maps.
  const SiteKeywords totals = state.site_keywords->copy();
  ASSERT_EQ(totals.size(), expected_totals.size());
  for (const auto& [keyword, score] : expected_totals) EXPECT_GE(totals.at(keyword), score - 1e-9) << keyword;
}

}  // namespace
}  // namespace quenlow::seo_analyzer
