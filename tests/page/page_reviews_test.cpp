// The language-model reviews as the page analysis runs them: the enabled
// services in order, results in the page's fields and its reports,
// failures as findings without key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzers/review_test_support.h"
#include "seo_analyzer/page/page.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::CannedReply;
using quenlow::testing::RecordedRequest;

const std::string SITEMAP = "<?xml version=\"1.0\"?><urlset><url><loc>https://example.com/</loc></url></urlset>";

class PageReviews : public ReviewTest {
 protected:
  void SetUp() override {
    ReviewTest::SetUp();
    for (const char* service : {"ANTHROPIC", "DEEPSEEK", "OPENAI", "GEMINI"})
      env_.set(std::string("QUENLOW_TEST_") + service + "_BASE_URL", mock_.base_url());
  }

  Page make_page(bool anthropic, bool deepseek, bool openai, bool gemini) {
    auto config = std::make_shared<CrawlerConfig>();
    config->reviews.enable(ReviewProvider::Anthropic, anthropic);
    config->reviews.enable(ReviewProvider::DeepSeek, deepseek);
    config->reviews.enable(ReviewProvider::OpenAI, openai);
    config->reviews.enable(ReviewProvider::Gemini, gemini);
    PageHandles handles;
    handles.config = config;
    handles.site_keywords = std::make_shared<Guarded<SiteKeywords>>();
    auto page = Page::create("https://example.com/sitemap.xml", "https://example.com", true, true, "utf-8",
                             std::move(handles));
    EXPECT_TRUE(page.ok());
    Page p = std::move(page.value());
    p.adjust_analyzers_for_testing = [](std::vector<std::unique_ptr<Analyzer>>& list) { list.clear(); };
    return p;
  }
};

TEST_F(PageReviews, EnabledReviewsRunInOrderOnXmlPagesAndReachTheReports) {
  env_.set("ANTHROPIC_API_KEY", "sk-ant-0123456789");
  env_.set("DEEPSEEK_API_KEY", "sk-ds-0123456789");
  env_.set("OPENAI_API_KEY", "sk-oa-0123456789");
  env_.set("GEMINI_API_KEY", "AIza-0123456789");
  mock_.respond_with([](const RecordedRequest& r) {
    if (r.path == "/v1/messages") return CannedReply{200, quenlow::testing::anthropic_reply("- From Claude")};
    if (r.header("Authorization") == "Bearer sk-ds-0123456789")
      return CannedReply{200, quenlow::testing::chat_completion_reply("[\"From DeepSeek\"]")};
    if (r.path == "/v1/chat/completions")
      return CannedReply{200, quenlow::testing::chat_completion_reply("* From GPT")};
    return CannedReply{200, quenlow::testing::gemini_reply("- From <Gemini> & co")};
  });
  Page page = make_page(true, true, true, true);
  ASSERT_TRUE(page.analyze(SITEMAP, std::nullopt).ok());

  const auto requests = mock_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-ds-0123456789");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer sk-oa-0123456789");
  EXPECT_EQ(requests[3].path, "/v1beta/models/gemini-1.5-flash-latest:generateContent");
  // The reviews read the page as the HTML parser serialises it.
  EXPECT_NE(requests[0].body.find("<body><urlset><url><loc>https://example.com/</loc></url></urlset></body>"), std::string::npos);

  ASSERT_TRUE(page.anthropic_analysis && page.deepseek_analysis && page.openai_analysis && page.gemini_analysis);
  EXPECT_EQ(page.anthropic_analysis->recommendations, std::vector<std::string>{"From Claude"});
  EXPECT_EQ(page.deepseek_analysis->recommendations, std::vector<std::string>{"From DeepSeek"});
  EXPECT_EQ(page.openai_analysis->recommendations, std::vector<std::string>{"From GPT"});
  EXPECT_EQ(page.gemini_analysis->raw_response, "- From <Gemini> & co");
  EXPECT_TRUE(page.warnings.empty());

  const auto jsonl = page.to_jsonl();
  ASSERT_TRUE(jsonl.ok());
  EXPECT_NE(jsonl->find(R"("anthropic_analysis":{"recommendations":["From Claude"],"raw_response":"- From Claude"},)"
                        R"("deepseek_analysis":{"recommendations":["From DeepSeek"],"raw_response":"[\"From DeepSeek\"]"},)"
                        R"("openai_analysis":{"recommendations":["From GPT"],"raw_response":"* From GPT"},)"
                        R"("gemini_analysis":{"recommendations":["From <Gemini> & co"],"raw_response":"- From <Gemini> & co"})"),
            std::string::npos)
      << *jsonl;
  const auto xml = page.to_xml();
  ASSERT_TRUE(xml.ok());
  EXPECT_NE(xml->find("<anthropic_analysis><recommendations><recommendation>From Claude</recommendation>"
                      "</recommendations><raw_response>- From Claude</raw_response></anthropic_analysis>"),
            std::string::npos)
      << *xml;
  const auto csv = page.to_csv();
  ASSERT_TRUE(csv.ok());
  EXPECT_NE(csv->find("anthropic_recommendation,message,From Claude\n"), std::string::npos) << *csv;
  EXPECT_NE(csv->find("anthropic_raw_response,response,'- From Claude\n"), std::string::npos) << *csv;
}

TEST_F(PageReviews, FailuresBecomeFindingsWithoutKeyAndKeepEveryOne) {
  env_.set("DEEPSEEK_API_KEY", "sk-ds-0123456789");
  env_.set("OPENAI_API_KEY", "sk-oa-0123456789");
  env_.set("GEMINI_API_KEY", "AIza-0123456789");
  mock_.script({{400, "no"}});
  Page page = make_page(true, true, true, false);
  page.anthropic_analysis = AnthropicAnalysisResult{{"earlier"}, "earlier"};
  ASSERT_TRUE(page.analyze(SITEMAP, std::nullopt).ok());

  const std::vector<WarningOutput> expected = {
      {"Anthropic analyzer error: ANTHROPIC_API_KEY not provided and not found in environment", std::nullopt},
      {"DeepSeek analyzer error: Permanent error: DeepSeek API error: Status 400 Bad Request, no", std::nullopt},
      {"OpenAI analyzer error: Permanent error: OpenAI API error: Status 400 Bad Request, no", std::nullopt},
  };
  EXPECT_EQ(page.warnings, expected);
  EXPECT_EQ(mock_.requests().size(), 2u) << "Gemini is switched off";
  EXPECT_EQ(page.anthropic_analysis->raw_response, "earlier") << "a failed review leaves the field as it was";
  EXPECT_FALSE(page.openai_analysis);
  EXPECT_TRUE(logged(logging::Level::Info,
                     "Error creating Anthropic analyzer: ANTHROPIC_API_KEY not provided and not found in environment"));
  EXPECT_TRUE(logged(logging::Level::Info,
                     "Error running OpenAI analyzer: Permanent error: OpenAI API error: Status 400 Bad Request, no"));
}

}  // namespace
}  // namespace quenlow::seo_analyzer
