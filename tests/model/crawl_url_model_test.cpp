// The per-URL task with the real model over a loopback server: pages are
// read as a browser reads them, whatever their first bytes and wherever
// they name their encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawl_url.h"
#include "seo_analyzer/crawler/request_crawler.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "support/loopback_server.h"

namespace quenlow::seo_analyzer {
namespace {

class CrawlUrlModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([](logging::Level, std::string_view) {});
    // An XHTML page of the kind older documentation sites serve as HTML,
    // its text in windows-1252, declared only by its XML declaration and
    // its <meta> element.
    srv_.server().Get("/guide.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
          "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"fr\"><head>"
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\" />"
          "<title>Caf\xE9 \x96 menu</title></head><body>"
          "<h1>Le caf\xE9 du march\xE9</h1>"
          "<p>Our caf\xE9 serves cr\xE8me br\xFBl\xE9\x65 and espresso every morning beside the market square.</p>"
          "</body></html>",
          "text/html");
    });
    srv_.start();
    CrawlerConfig config;
    config.output_type = OutputType::Jsonl;
    config.disable_external_links = true;
    crawler_.emplace(RequestCrawler::create(config));
    crawler_->state().base_domain->write([](auto& d) { d = std::string("127.0.0.1"); });
  }
  void TearDown() override { logging::reset_for_testing(); }

  quenlow::testing::LoopbackServer srv_;
  std::optional<RequestCrawler> crawler_;
};

TEST_F(CrawlUrlModelTest, XhtmlPageInWindows1252ServedAsHtmlGetsItsHeadingsWordsAndFindings) {
  auto client = crawler_->client();
  const auto context = CrawlTaskContext::from_state(crawler_->state(), [client](const std::string& url) {
    return RequestCrawler::fetch_content_with_client(url, client);
  });
  auto result = crawl_url(srv_.url("/guide.html"), context);
  ASSERT_TRUE(result.ok()) << result.error().text();
  ASSERT_TRUE(result->page);
  const Page& page = **result->page;

  EXPECT_FALSE(page.is_xml);
  EXPECT_EQ(page.metadata.title, "Café – menu");
  ASSERT_TRUE(page.content.headings);
  EXPECT_EQ(page.content.headings->at("h1"), std::vector<std::string>{"Le café du marché"});
  EXPECT_GT(page.content.total_word_count, 10u);
  std::vector<std::string> keywords;
  for (const KeywordAnalysis& k : page.content.keywords) keywords.push_back(k.keyword);
  EXPECT_FALSE(keywords.empty());
  for (const std::string& k : keywords) EXPECT_EQ(k.find("\uFFFD"), std::string::npos) << k;
  EXPECT_TRUE(page.css_analysis);
  // The content rules ran, not only the URL rules of an XML document.
  std::vector<std::string> keys;
  for (const WarningOutput& w : page.warnings)
    if (w.key) keys.push_back(*w.key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "content.too_short"), keys.end()) << ::testing::PrintToString(keys);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
