#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/content_analyzer.h"
#include "seo_analyzer/analyzers/css_analyzer.h"
#include "seo_analyzer/analyzers/external_link_analyzer.h"
#include "seo_analyzer/analyzers/external_link_checks.h"
#include "seo_analyzer/analyzers/internationalization_analyzer.h"
#include "seo_analyzer/analyzers/javascript_analyzer.h"
#include "seo_analyzer/analyzers/metadata_analyzer.h"
#include "seo_analyzer/analyzers/performance_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/structured_data_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"

namespace quenlow::seo_analyzer {
namespace {

Page make_page(const std::string& url, std::shared_ptr<const CrawlerConfig> config = nullptr) {
  if (!config) config = std::make_shared<const CrawlerConfig>();
  auto page = Page::create(url, "https://example.com", true, true, "utf-8",
                           {.config = config, .site_keywords = std::make_shared<Guarded<SiteKeywords>>()});
  EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error().text());
  // No test page's host is contacted for its certificate.
  page->check_certificate_for_testing = [](const std::string&) -> CertificateCheckResult { return std::optional<CertificateInfo>(); };
  return std::move(page.value());
}

// Reports a fixed list of findings.
class FakeAnalyzer : public Analyzer {
 public:
  explicit FakeAnalyzer(std::vector<WarningOutput> findings, bool fail = false)
      : findings_(std::move(findings)), fail_(fail) {}
  Result<std::vector<WarningOutput>> analyze(const html::Document&, const url::Url&) override {
    ++runs;
    if (fail_) return Error("fake analyzer failed");
    return findings_;
  }
  int runs = 0;

 private:
  std::vector<WarningOutput> findings_;
  bool fail_;
};

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level, std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { logging::reset_for_testing(); }
  std::vector<std::string> lines;
};

TEST_F(PageTest, CreateRejectsAnUnparsableBaseUrl) {
  auto page = Page::create("https://example.com/", "not a url", true, true, "utf-8",
                           {.config = std::make_shared<const CrawlerConfig>()});
  EXPECT_FALSE(page.ok());
}

TEST_F(PageTest, NewPageReadsTheCrawlSettingsAndConvertsWithoutAnalysis) {
  auto config = std::make_shared<CrawlerConfig>();
  config->disable_external_links = true;
  config->reviews.enable(ReviewProvider::Gemini);
  Page page = make_page("https://example.com/x", config);
  // The page shares the crawl's record rather than copying its switches.
  EXPECT_EQ(page.config.get(), config.get());
  EXPECT_TRUE(page.config->reviews.enabled(ReviewProvider::Gemini));
  EXPECT_FALSE(page.config->reviews.enabled(ReviewProvider::Anthropic));
  // Without a record a page reads the default settings.
  auto bare = Page::create("https://example.com/", "https://example.com", false, false, "utf-8");
  ASSERT_TRUE(bare.ok());
  ASSERT_NE(bare->config, nullptr);
  EXPECT_FALSE(bare->config->disable_external_links);
  const PageOutput out = page.to_output();
  EXPECT_EQ(out.base_domain, "https://example.com/");
  EXPECT_EQ(out.headings, TextGroups{});
  EXPECT_EQ(out.additional_info, TextGroups{});
  EXPECT_FALSE(out.semantic_analysis);
  EXPECT_EQ(out.web_vitals_score, 0.0);
  ASSERT_TRUE(page.to_json().ok());
}

TEST_F(PageTest, CreateKeepsTheCrawlsSharedHandles) {
  PageHandles handles{.vector_store = nullptr,
                      .config = std::make_shared<const CrawlerConfig>(),
                      .site_keywords = std::make_shared<Guarded<SiteKeywords>>(),
                      .embedding_generator = nullptr,
                      .external_link_checks = std::make_shared<ExternalLinkChecks>()};
  auto page = Page::create("https://example.com/", "https://example.com", true, true, "utf-8", handles);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->config, handles.config);
  EXPECT_EQ(page->site_keywords, handles.site_keywords);
  EXPECT_EQ(page->external_link_checks, handles.external_link_checks);
}

TEST_F(PageTest, XmlDetection) {
  struct Case {
    const char* name;
    const char* url;
    const char* body;
    std::optional<HeaderMap> headers;
    bool xml;
  };
  const Case cases[] = {
      {"xml content type with charset", "https://e.com/a", "<html></html>",
       HeaderMap{{"content-type", "application/xml; charset=utf-8"}}, true},
      {"text/xml", "https://e.com/a", "<html></html>", HeaderMap{{"content-type", "text/xml"}}, true},
      {"capitalised header key ignored", "https://e.com/a", "<html></html>",
       HeaderMap{{"Content-Type", "application/xml"}}, false},
      {"html content type", "https://e.com/a", "<html></html>", HeaderMap{{"content-type", "text/html"}}, false},
      {"media type compared case-sensitively", "https://e.com/a", "<html></html>",
       HeaderMap{{"content-type", "Application/XML"}}, false},
      {".xml url any case", "https://e.com/SiteMap.XmL", "<html></html>", std::nullopt, true},
      {"query after .xml", "https://e.com/sitemap.xml?x=1", "<html></html>", std::nullopt, false},
      {"declaration after white space", "https://e.com/a", " \n<?xml version=\"1.0\"?><a/>", std::nullopt, true},
      {"rss after white space", "https://e.com/a", "\t <rss version=\"2.0\"></rss>", std::nullopt, true},
      {"RSS in capitals", "https://e.com/a", "<RSS></RSS>", std::nullopt, false},
      {"feed", "https://e.com/a", "<feed xmlns=\"http://www.w3.org/2005/Atom\">", std::nullopt, true},
      {"urlset", "https://e.com/a", "<urlset>", std::nullopt, true},
      {"sitemapindex", "https://e.com/a", "<sitemapindex>", std::nullopt, true},
      {"no-break space before declaration", "https://e.com/a", "\xC2\xA0<?xml version=\"1.0\"?>", std::nullopt,
       true},
      {"doctype html", "https://e.com/a", "<!DOCTYPE html><rss>", std::nullopt, false},
      {"empty headers", "https://e.com/a", "<p>", HeaderMap{}, false},
      // A page served as HTML is HTML whatever it starts with; the body is
      // looked at only when the content type names no HTML media type.
      {"XHTML declaration served as text/html", "https://e.com/a",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE html><html><h1>T</h1></html>",
       HeaderMap{{"content-type", "text/html; charset=ISO-8859-1"}}, false},
      {"XHTML declaration served as application/xhtml+xml", "https://e.com/a", "<?xml version=\"1.0\"?><html/>",
       HeaderMap{{"content-type", "application/xhtml+xml"}}, false},
      {"HTML media type in any case", "https://e.com/a", "<?xml version=\"1.0\"?><html/>",
       HeaderMap{{"content-type", " Text/HTML ;charset=utf-8"}}, false},
      {"rss root served as text/html", "https://e.com/a", "<rss></rss>", HeaderMap{{"content-type", "text/html"}},
       false},
      {"RSS feed served as text/xml", "https://e.com/a", "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"></rss>",
       HeaderMap{{"content-type", "text/xml; charset=utf-8"}}, true},
      {"declaration served as text/plain", "https://e.com/a", "<?xml version=\"1.0\"?><a/>",
       HeaderMap{{"content-type", "text/plain"}}, true},
      {"text/html only in a parameter", "https://e.com/a", "<?xml version=\"1.0\"?><a/>",
       HeaderMap{{"content-type", "application/octet-stream; x=text/html"}}, true},
      {"declaration with an empty content type", "https://e.com/a", "<?xml version=\"1.0\"?><a/>",
       HeaderMap{{"content-type", ""}}, true},
      {".xml url served as text/html", "https://e.com/feed.xml", "<html></html>",
       HeaderMap{{"content-type", "text/html"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Page::detect_xml(c.url, c.body, c.headers), c.xml) << c.name;
}

TEST_F(PageTest, Sha1IsLowerCaseHex) {
  EXPECT_EQ(Page::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Page::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(PageTest, FindingsAreMergedWithoutRepeatingAMessage) {
  Page page = make_page("https://example.com/feed.xml");
  page.warnings.push_back({"Already there", std::nullopt});
  FakeAnalyzer* first = nullptr;
  FakeAnalyzer* failing = nullptr;
  FakeAnalyzer* second = nullptr;
  page.adjust_analyzers_for_testing = [&](std::vector<std::unique_ptr<Analyzer>>& list) {
    list.clear();
    auto a = std::make_unique<FakeAnalyzer>(std::vector<WarningOutput>{
        {"Same text", std::string("first.key")},
        {"Repeated within one analyzer", std::string("first.repeat")},
        {"Repeated within one analyzer", std::string("first.repeat")},
        {"Already there", std::string("first.seeded")}});
    auto f = std::make_unique<FakeAnalyzer>(std::vector<WarningOutput>{{"never seen", std::nullopt}}, true);
    auto b = std::make_unique<FakeAnalyzer>(std::vector<WarningOutput>{
        {"Same text", std::string("second.key")}, {"Only second", std::string("second.only")}});
    first = a.get();
    failing = f.get();
    second = b.get();
    list.push_back(std::move(a));
    list.push_back(std::move(f));
    list.push_back(std::move(b));
  };
  ASSERT_TRUE(page.analyze("<?xml version=\"1.0\"?><rss></rss>", std::nullopt).ok());
  ASSERT_TRUE(first && failing && second);
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(failing->runs, 1);
  EXPECT_EQ(second->runs, 1);
  const std::vector<WarningOutput> expected = {
      {"Already there", std::nullopt},
      {"Same text", std::string("first.key")},
      {"Repeated within one analyzer", std::string("first.repeat")},
      {"Only second", std::string("second.only")},
  };
  EXPECT_EQ(page.warnings, expected);
}

TEST_F(PageTest, XmlPageKeepsHashAndMetadataButNoKeywords) {
  Page page = make_page("https://example.com/sitemap.xml");
  page.adjust_analyzers_for_testing = [](std::vector<std::unique_ptr<Analyzer>>& list) { list.clear(); };
  const std::string body = "<?xml version=\"1.0\"?><urlset><title>Map</title><url><loc>x</loc></url></urlset>";
  ASSERT_TRUE(page.analyze(body, std::nullopt).ok());
  EXPECT_TRUE(page.is_xml);
  EXPECT_TRUE(page.content.keywords.empty());
  EXPECT_EQ(page.content.total_word_count, 0u);
  EXPECT_EQ(page.content.content_hash, Page::sha1_hex(body));
  EXPECT_EQ(page.html, body);
  EXPECT_EQ(page.metadata.title, "Map");
  EXPECT_EQ(page.metadata.hostname, "example.com");
  EXPECT_FALSE(page.css_analysis);
  EXPECT_FALSE(page.ssl_expiration_date);
  ASSERT_TRUE(page.semantic_analysis);
  EXPECT_FALSE(page.semantic_analysis->similarity_results);
  EXPECT_FALSE(page.semantic_analysis->low_relevance_results);
  EXPECT_EQ(lines.front(), "Detected XML content for URL: https://example.com/sitemap.xml. Disabling keyword analysis.");
}

TEST_F(PageTest, UnparsablePageUrlLeavesOneFindingAndNoDocumentResults) {
  Page page = make_page("not a url");
  const std::string body = "<html><head><title>T</title></head><body><a href=\"/x\">x</a></body></html>";
  auto status = page.analyze(body, std::nullopt);
  ASSERT_FALSE(status.ok());
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_EQ(page.warnings[0].message.rfind("Failed to parse page URL not a url: ", 0), 0u) << page.warnings[0].message;
  EXPECT_EQ(page.warnings[0].message, "Failed to parse page URL not a url: " + status.error().text());
  EXPECT_FALSE(page.warnings[0].key);
  EXPECT_EQ(page.content.content_hash, Page::sha1_hex(body));
  EXPECT_EQ(page.html, body);
  EXPECT_FALSE(page.metadata.title);
  EXPECT_TRUE(page.resources.internal_links.empty());
  EXPECT_FALSE(page.semantic_analysis);
  EXPECT_EQ(lines.front(), "Detected HTML content for URL: not a url. Enabling keyword analysis.");
}

TEST_F(PageTest, HtmlPageWithoutTextFillsItsRecords) {
  Page page = make_page("https://example.com/docs/guide/intro.html");
  page.adjust_analyzers_for_testing = [](std::vector<std::unique_ptr<Analyzer>>& list) { list.clear(); };
  const std::string body =
      "<html><head><title> Guide </title><meta name=\"Description\" content=\" About \">"
      "<link rel=\"stylesheet\" href=\"../css/site.css\"></head>"
      "<body><nav><h2>Menu</h2></nav><h1><img src=\"logo.png\"></h1><a href=\"next.html\"></a></body></html>";
  ASSERT_TRUE(page.analyze(body, HeaderMap{{"content-type", "text/html"}}).ok());
  EXPECT_FALSE(page.is_xml);
  EXPECT_EQ(page.metadata.title, "Guide");
  EXPECT_EQ(page.metadata.description, "About");
  EXPECT_EQ(page.content.total_word_count, 0u);
  EXPECT_TRUE(page.content.keywords.empty());
  EXPECT_EQ(page.content.headings, (TextGroups{{"h2", {"Menu"}}}));
  EXPECT_EQ(page.resources.internal_links, std::vector<std::string>{"https://example.com/docs/guide/next.html"});
  EXPECT_EQ(page.resources.stylesheets, std::vector<std::string>{"https://example.com/docs/css/site.css"});
  EXPECT_EQ(page.resources.images, std::vector<std::string>{"https://example.com/docs/guide/logo.png"});
  const PageOutput out = page.to_output();
  ASSERT_TRUE(out.content_hash);
  EXPECT_EQ(out.content_hash->size(), 40u);
  ASSERT_TRUE(out.semantic_analysis);
  const auto jsonl = page.to_jsonl();
  ASSERT_TRUE(jsonl.ok());
  EXPECT_NE(jsonl->find(R"("semantic_analysis":{"similarity_results":null,"low_relevance_results":null})"),
            std::string::npos);
  EXPECT_TRUE(page.to_xml().ok());
  EXPECT_TRUE(page.to_csv().ok());
}

// A plain-HTTP crawl runs no script, so what noscript holds is markup: its
// links, images and stylesheets are the page's, and none of its tags
// becomes text (this page has none, so no keyword request is made).
TEST_F(PageTest, NoscriptContentIsMarkupInAPlainHttpCrawl) {
  Page page = make_page("https://example.com/tea.html");
  page.adjust_analyzers_for_testing = [](std::vector<std::unique_ptr<Analyzer>>& list) { list.clear(); };
  const std::string body =
      "<html><head><noscript><link rel=\"stylesheet\" href=\"/ns.css\"></noscript></head>"
      "<body><nav><h1>Tea</h1></nav><noscript><img src=\"/pixel.gif\"><a href=\"/menu.html\"></a></noscript>"
      "<table><noscript><tr><td><a href=\"/cell.html\"></a></noscript></table><noscript><noscript>"
      "<img src=\"/inner.png\"></body></html>";
  ASSERT_TRUE(page.analyze(body, HeaderMap{{"content-type", "text/html"}}).ok());
  EXPECT_EQ(page.resources.internal_links,
            (std::vector<std::string>{"https://example.com/menu.html", "https://example.com/cell.html"}));
  EXPECT_EQ(page.resources.images,
            (std::vector<std::string>{"https://example.com/pixel.gif", "https://example.com/inner.png"}));
  EXPECT_EQ(page.resources.stylesheets, std::vector<std::string>{"https://example.com/ns.css"});
  EXPECT_EQ(page.content.total_word_count, 0u);
  EXPECT_TRUE(page.content.keywords.empty());
  EXPECT_EQ(page.content.headings, (TextGroups{{"h1", {"Tea"}}}));
}

// Positions of the analyzers of a kind in the page's list.
template <class T>
std::vector<size_t> positions_of(const Page& page) {
  std::vector<size_t> out;
  for (size_t i = 0; i < page.analyzers.size(); ++i)
    if (dynamic_cast<const T*>(page.analyzers[i].get())) out.push_back(i);
  return out;
}

TEST_F(PageTest, XmlPageListsOnlyTheLinkAndUrlAnalyzers) {
  Page page = make_page("https://example.com/feed.xml");
  page.is_xml = true;
  page.setup_analyzers();
  EXPECT_EQ(page.analyzers.size(), 2u);
  EXPECT_EQ(positions_of<ExternalLinkAnalyzer>(page), std::vector<size_t>{0});
  EXPECT_EQ(positions_of<URLAnalyzer>(page), std::vector<size_t>{1});
}

// The keys of the page's findings whose key starts with the prefix, in order.
std::vector<std::string> keys_with_prefix(const Page& page, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& w : page.warnings)
    if (w.key && w.key->rfind(prefix, 0) == 0) out.push_back(*w.key);
  return out;
}

// A page without body text (so that no keyword model is needed) with faults
// for the CSS, metadata, structured-data and web-vitals analyzers.
const char* FAULTY_PAGE =
    "<html><head><meta name=\"description\" content=\"Tea\">"
    "<link rel=\"stylesheet\" href=\"/site.css\"><style>.hero{color:red!important}</style>"
    "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
    "\"name\":\"Tea\"}</script></head>"
    "<body><img src=\"/hero.png\" width=\"800\" height=\"400\"><script src=\"/app.js\"></script></body></html>";

TEST_F(PageTest, HtmlPageCarriesTheFindingsAndRecordsOfItsAnalyzers) {
  Page page = make_page("https://example.com/tea.html");
  ASSERT_TRUE(page.analyze(FAULTY_PAGE, std::nullopt).ok());

  // Each analyzer's findings in its own order; the CSS analyzer's come first.
  EXPECT_EQ(keys_with_prefix(page, "css."),
            (std::vector<std::string>{"css.missing_preload_hint", "css.important_usage", "css.no_responsive_design"}));
  EXPECT_EQ(keys_with_prefix(page, "meta."),
            (std::vector<std::string>{"meta.content_too_short", "meta.description_too_short",
                                      "meta.missing_essential", "meta.missing_essential", "meta.missing_essential",
                                      "meta.missing_essential", "meta.no_opengraph", "meta.no_twitter_card",
                                      "meta.schema_missing_property", "meta.schema_missing_property",
                                      "meta.schema_missing_property"}));
  const std::string required = "structured_data.missing_required_property";
  const std::string recommended = "structured_data.missing_recommended_property";
  EXPECT_EQ(keys_with_prefix(page, "structured_data."),
            (std::vector<std::string>{required, required, required, required, recommended, recommended, recommended,
                                      recommended}));
  const auto vitals = keys_with_prefix(page, "web_vitals.");
  ASSERT_FALSE(vitals.empty());
  EXPECT_EQ(vitals.front(), "web_vitals.lcp_image_missing_loading");
  EXPECT_EQ(vitals.back(), "web_vitals.image_modern_format");
  auto first = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < page.warnings.size(); ++i)
      if (page.warnings[i].key && page.warnings[i].key->rfind(prefix, 0) == 0) return i;
    return page.warnings.size();
  };
  EXPECT_LT(first("css."), first("meta."));
  EXPECT_LT(first("meta."), first("structured_data."));
  EXPECT_LT(first("structured_data."), first("web_vitals."));

  ASSERT_TRUE(page.css_analysis);
  EXPECT_EQ(page.css_analysis->stylesheets.size(), 2u);
  EXPECT_EQ(page.css_analysis->important_declarations.size(), 1u);
  EXPECT_EQ(page.web_vitals.metrics.size(), 6u);
  EXPECT_EQ(page.web_vitals.score, 100.0);
  EXPECT_EQ(page.web_vitals.recommendations,
            (std::vector<std::string>{
                "Optimize script resource: Script missing async or defer attribute: /app.js, "
                "Script may not be minified: /app.js",
                "Optimize stylesheet resource: Stylesheet missing media attribute: /site.css, "
                "Stylesheet may not be minified: /site.css",
                "Optimize image resource: Image missing loading='lazy' attribute: /hero.png, "
                "Image missing srcset attribute for responsive loading: /hero.png, "
                "Image not using a modern format (WebP/AVIF): /hero.png"}));

  // Every report format carries them.
  const auto json = page.to_json();
  const auto jsonl = page.to_jsonl();
  const auto xml = page.to_xml();
  const auto csv = page.to_csv();
  ASSERT_TRUE(json.ok() && jsonl.ok() && xml.ok() && csv.ok());
  EXPECT_NE(json->find(R"("key": "meta.no_opengraph")"), std::string::npos);
  EXPECT_NE(json->find(R"("Largest Contentful Paint": {)"), std::string::npos);
  EXPECT_NE(jsonl->find(R"("key":"meta.no_opengraph")"), std::string::npos);
  EXPECT_NE(jsonl->find(R"("web_vitals_score":100.0)"), std::string::npos);
  EXPECT_NE(jsonl->find(R"("css_analysis":{"stylesheets":[{"url":"/site.css","media_query":null,"inline":false)"),
            std::string::npos);
  EXPECT_NE(jsonl->find(R"("key":"structured_data.missing_recommended_property")"), std::string::npos);
  for (const std::string* text : {&*xml, &*csv}) {
    for (const char* message : {"Found 1 use(s) of !important which may indicate specificity issues",
                                "No OpenGraph metadata found", "LCP element missing preload hint",
                                "Missing required Schema.org property for type Product: description",
                                "Optimize script resource: Script missing async or defer attribute: /app.js"})
      EXPECT_NE(text->find(message), std::string::npos) << message;
  }
}

TEST_F(PageTest, XmlPageGetsWebVitalsButNoCssAnalysis) {
  Page page = make_page("https://example.com/feed.xml");
  ASSERT_TRUE(page.analyze("<?xml version=\"1.0\"?><rss><img src=a.png></rss>", std::nullopt).ok());
  EXPECT_FALSE(page.css_analysis);
  EXPECT_EQ(page.web_vitals.metrics.size(), 5u);
  EXPECT_EQ(page.web_vitals.score, 100.0);
  EXPECT_EQ(page.web_vitals.recommendations.size(), 1u);
  EXPECT_TRUE(keys_with_prefix(page, "web_vitals.").empty());
  EXPECT_TRUE(keys_with_prefix(page, "css.").empty());
}

TEST_F(PageTest, EveryAnalyzerOfTheListInItsPlace) {
  Page page = make_page("https://example.com/");
  page.setup_analyzers();
  const std::vector<std::vector<size_t>> places = {
      positions_of<ContentAnalyzer>(page),     positions_of<ExternalLinkAnalyzer>(page),
      positions_of<URLAnalyzer>(page),         positions_of<InternationalizationAnalyzer>(page),
      positions_of<JavaScriptAnalyzer>(page),  positions_of<MetadataAnalyzer>(page),
      positions_of<PerformanceAnalyzer>(page), positions_of<SecurityAnalyzer>(page),
      positions_of<StructuredDataAnalyzer>(page), positions_of<WebVitalsAnalyzer>(page)};
  for (size_t i = 0; i < places.size(); ++i) {
    ASSERT_EQ(places[i].size(), 1u) << i;
    if (i > 0) {
      EXPECT_LT(places[i - 1][0], places[i][0]) << i;
    }
  }
  EXPECT_EQ(page.analyzers.size(), places.size());
  EXPECT_TRUE(positions_of<CSSAnalyzer>(page).empty());  // run directly, not listed
}

}  // namespace
}  // namespace quenlow::seo_analyzer
