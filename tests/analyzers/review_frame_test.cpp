/*
 * Covers the parts shared by the four hosted model clients: reading recommendation lines or a JSON
 * array from reply text, cutting the page to a byte limit on a character boundary, building the
 * prompt from the locale or an override variable, and handling keys and base URLs. ReviewTest
 * tests talk to a local mock whose replies are scripted in order and whose requests are recorded,
 * and SERVICES runs one scenario against each client. The last tests pin down retries by status
 * and show the API key masked as *** in errors, replies and logs.
 */
#include "seo_analyzer/analyzers/review_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzers/review_test_support.h"
#include "seo_analyzer/analyzers/anthropic_analyzer.h"
#include "seo_analyzer/analyzers/deepseek_analyzer.h"
#include "seo_analyzer/analyzers/gemini_analyzer.h"
#include "seo_analyzer/analyzers/openai_analyzer.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {
namespace {

using Strings = std::vector<std::string>;

TEST(ReviewFrame, RecommendationLines) {
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  // A line counts when, after trimming, it starts with a hyphen or an asterisk; leading hyphens go
  // first, then asterisks directly after them, so "- * Bold" keeps its asterisk because a space
  // lies between, and "---" leaves an empty entry rather than none.
  const Case cases[] = {
      {"empty text has no lines", "", {}},
      {"spaces before a hyphen", "   - Add a meta description", {"Add a meta description"}},
      {"hyphen space asterisk keeps the asterisk", "- * Bold", {"* Bold"}},
      {"two asterisks go, later ones stay", "**Title** text", {"Title** text"}},
      {"hyphens then asterisks go", "--** Both", {"Both"}},
      {"a line of hyphens is an empty recommendation", "---", {""}},
      {"numbered and plain lines are skipped", "1. First\nPlain\n- Kept", {"Kept"}},
      {"carriage returns change nothing", "- One\r\n* Two\r\n", {"One", "Two"}},
      {"unicode white space is trimmed", "\u00a0\u3000- Wide\u2003", {"Wide"}},
      {"last line without line feed counts", "- a\n- b", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recommendation_lines(c.text), c.expected) << c.name;
}

TEST(ReviewFrame, ReplyTextBecomesRecommendations) {
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  // When the whole trimmed text is a JSON array of strings, its items are used as they are, empty
  // ones included; any other text, even an array with one non-string, goes to the line reader,
  // which finds no list lines in "[null]", a fenced block or an object.
  const Case cases[] = {
      {"array of strings with white space", "\n  [\"Fix title\", \"\", \"Add alt\"]  \n", {"Fix title", "", "Add alt"}},
      {"array with a number goes to the line reader", "[\"a\", 1]\n- b", {"b"}},
      {"array with null goes to the line reader", "[null]", {}},
      {"fenced code block has no list lines", "```json\n[\"a\", \"b\"]\n```", {}},
      {"markdown list", "Here:\n- One\n* Two", {"One", "Two"}},
      {"object is not a list", "{\"a\": \"b\"}", {}},
  };
  for (const auto& c : cases) {
    const ReviewReply reply = reply_from_text(c.text);
    EXPECT_EQ(reply.recommendations, c.expected) << c.name;
    // raw_response always holds the text unchanged, whichever path gave the recommendations.
    EXPECT_EQ(reply.raw_response, c.text) << c.name;
  }
}

TEST(ReviewFrame, DocumentCutKeepsWholeCharacters) {
  const std::string marker = " [... content truncated ...]";
  // A text of exactly the limit is returned as it is; one byte more gets the marker.
  EXPECT_EQ(cut_document(std::string(50000, 'a'), 50000), std::string(50000, 'a'));
  EXPECT_EQ(cut_document(std::string(50001, 'a'), 50000), std::string(50000, 'a') + marker);
  // "é" (2 bytes) across byte 50000: the cut ends before it.
  const std::string straddling = std::string(49999, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(cut_document(straddling, 50000), std::string(49999, 'a') + marker);
  // A 4-byte character starting at byte 79998 with the Gemini cut.
  const std::string emoji = std::string(79998, 'a') + "\xF0\x9F\x98\x80" + "b";
  // 79 998 + 4 = 80 002 bytes exceeds 80 000, and the character would end past the limit, so the
  // cut falls back to 79 998 bytes.
  EXPECT_EQ(cut_document(emoji, 80000), std::string(79998, 'a') + marker);
  // At a limit of 80 002 the text fits exactly, so the character stays and no marker is added.
  EXPECT_EQ(cut_document(std::string(79998, 'a') + "\xF0\x9F\x98\x80", 80002),
            std::string(79998, 'a') + "\xF0\x9F\x98\x80");
}

class ReviewPrompt : public ReviewTest {};

TEST_F(ReviewPrompt, BuiltInPromptCarriesPageAndLocaleSentence) {
  // An empty override counts as none, so the built-in localised prompt is used.
  env_.set("ANTHROPIC_PROMPT", "");
  const std::string prompt = build_prompt(ANTHROPIC_SERVICE, "https://example.com/a", "<p>x</p>");
  EXPECT_TRUE(prompt.starts_with("You are Claude, an AI assistant from Anthropic. Analyze the HTML content of the "
                                 "webpage at https://example.com/a for SEO issues"))
      << prompt;
  EXPECT_NE(prompt.find("<html_content>\n<p>x</p>\n</html_content>"), std::string::npos) << prompt;
  EXPECT_TRUE(prompt.ends_with(" Please respond ONLY in the language with locale code: en.")) << prompt;
}

TEST_F(ReviewPrompt, SpanishLocaleUsesTheSpanishPrompt) {
  ASSERT_TRUE(I18n::init("es").ok());
  const std::string prompt = build_prompt(GEMINI_SERVICE, "https://example.com/", "<p>x</p>");
  EXPECT_TRUE(prompt.starts_with("Eres un asistente de IA de Google.")) << prompt;
  EXPECT_TRUE(prompt.ends_with("</p> Please respond ONLY in the language with locale code: es.")) << prompt;
}

TEST_F(ReviewPrompt, CustomPromptIsSentAsWrittenWithOnlyItsPlaceholders) {
  env_.set("ANTHROPIC_PROMPT", "Review {url} briefly. {unknown}");
  // A custom prompt gets no locale sentence appended, and an unknown placeholder is left as
  // written.
  EXPECT_EQ(build_prompt(ANTHROPIC_SERVICE, "https://example.com/a", "<p>x</p>"),
            "Review https://example.com/a briefly. {unknown}");
}

TEST_F(ReviewPrompt, PlaceholderTextInsideTheValuesIsNotExpanded) {
  env_.set("ANTHROPIC_PROMPT", "{url}|{html_content}");
  // Substitution makes one pass over the template: the inserted URL and page text are not searched
  // again for placeholders.
  EXPECT_EQ(build_prompt(ANTHROPIC_SERVICE, "https://e.com/?q={html_content}", "<p>{url}</p>"),
            "https://e.com/?q={html_content}|<p>{url}</p>");
}

TEST_F(ReviewPrompt, WithoutLocalisationTheLocaleIsEnglish) {
  I18n::reset_for_testing();
  const std::string prompt = build_prompt(ANTHROPIC_SERVICE, "https://example.com/", "");
  // Without localisation the prompt text falls back to its translation key.
  EXPECT_EQ(prompt, "anthropic.seo_analysis_prompt Please respond ONLY in the language with locale code: en.");
  EXPECT_TRUE(logged(logging::Level::Warn, "I18n instance not found, defaulting locale to 'en' for prompt."));
  // Sets up the English catalogue again so that later tests in the process find localisation
  // initialised.
  ASSERT_TRUE(I18n::init("en").ok());
}

TEST_F(ReviewTest, KeyComesFromTheArgumentOrTheVariable) {
  auto missing = AnthropicAnalyzer::create();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "ANTHROPIC_API_KEY not provided and not found in environment");
  // A variable that is set but empty still counts as provided, giving an empty key rather than the
  // error.
  env_.set("ANTHROPIC_API_KEY", "");
  auto empty = AnthropicAnalyzer::create();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->api_key, "");
  env_.set("ANTHROPIC_API_KEY", "\xFF\xFE");
  EXPECT_FALSE(AnthropicAnalyzer::create().ok()) << "a key that is not UTF-8 counts as absent";
  auto given = AnthropicAnalyzer::create("sk-given");
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given->api_key, "sk-given");
  EXPECT_EQ(given->settings().base_url, "https://api.anthropic.com");
}

TEST_F(ReviewTest, KeysGoOnlyOverHttpsOrToALoopbackAddress) {
  struct Case {
    std::string base_url;
    std::optional<std::string> accepted_as;
  };
  // https is accepted for any host with an optional port, and a trailing slash is dropped; plain
  // http only for the numeric loopback addresses, not the name localhost; a path, user
  // information, another scheme or no URL at all is refused.
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com:8443", "https://api.example.com:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://api.example.com", std::nullopt},
      {"http://localhost:8080", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"ftp://api.example.com", std::nullopt},
      {"https://api.example.com/v1", std::nullopt},
      {"https://user:pw@api.example.com", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    ReviewSettings s;
    s.base_url = c.base_url;
    auto reviewer = AnthropicAnalyzer::create("k", s);
    EXPECT_EQ(reviewer.ok(), c.accepted_as.has_value()) << c.base_url;
    if (reviewer && c.accepted_as) {
      EXPECT_EQ(reviewer->settings().base_url, *c.accepted_as);
    }
  }
}

TEST_F(ReviewTest, TestAddressVariableIsHonouredOnlyForLoopback) {
  env_.set("QUENLOW_TEST_GEMINI_BASE_URL", "http://127.0.0.1:9");
  // An override that is not a loopback address is ignored, and the service's default base URL is
  // used; the variable affects only its own service.
  EXPECT_EQ(default_review_settings(GEMINI_SERVICE).base_url, "http://127.0.0.1:9");
  env_.set("QUENLOW_TEST_GEMINI_BASE_URL", "https://attacker.example");
  EXPECT_EQ(default_review_settings(GEMINI_SERVICE).base_url, "https://generativelanguage.googleapis.com");
  EXPECT_EQ(default_review_settings(ANTHROPIC_SERVICE).base_url, "https://api.anthropic.com");
}

TEST_F(ReviewTest, PageIsSentAsSerialisedDocumentCutAtTheServiceLimit) {
  mock_.script({{200, quenlow::testing::anthropic_reply("[\"ok\"]")}});
  env_.set("ANTHROPIC_PROMPT", "{html_content}");
  auto reviewer = AnthropicAnalyzer::create("k", settings());
  ASSERT_TRUE(reviewer.ok());
  const std::string text(60000, 'x');
  const html::Document document = html::Document::parse("<p>" + text + "</p>");
  auto result = reviewer->analyze_page(document, "https://example.com/");
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->recommendations, Strings{"ok"});
  ASSERT_EQ(mock_.requests().size(), 1u);
  const auto sent = nlohmann::json::parse(mock_.requests()[0].body);
  // The serialised document starts with the <html><head></head><body> the parser adds; the
  // Anthropic cut is 50 000 bytes, so the closing tags lie past it and are lost.
  const std::string expected =
      std::string("<html><head></head><body><p>" + text).substr(0, 50000) + " [... content truncated ...]";
  EXPECT_EQ(sent["messages"][0]["content"][0]["text"], expected);
}

// Pairs each client's review_small_page instantiation with the builder of a success reply in that
// service's wire format; DeepSeek and OpenAI share the chat-completion format.
struct Service {
  const char* name;
  Result<ReviewReply> (*review)(const std::string& key, const ReviewSettings& settings);
  std::string (*reply)(const std::string& text);
};

const Service SERVICES[] = {
    {"Anthropic", review_small_page<AnthropicAnalyzer>, quenlow::testing::anthropic_reply},
    {"DeepSeek", review_small_page<DeepSeekAnalyzer>, quenlow::testing::chat_completion_reply},
    {"OpenAI", review_small_page<OpenAIAnalyzer>, quenlow::testing::chat_completion_reply},
    {"Gemini", review_small_page<GeminiAnalyzer>, quenlow::testing::gemini_reply},
};

TEST_F(ReviewTest, KeyThatCannotBeAHeaderValueSendsNothing) {
  for (const auto& service : SERVICES) {
    auto result = service.review("sk-test-0123\n456789", settings());
    ASSERT_FALSE(result.ok()) << service.name;
    EXPECT_EQ(result.error().text(), "Failed to create API key header") << service.name;
  }
  // No request reached the mock for any of the four, so the header check fails before anything is
  // sent.
  EXPECT_TRUE(mock_.requests().empty());
  // A tab is allowed in a header value.
  mock_.script({{200, quenlow::testing::anthropic_reply("- ok")}});
  EXPECT_TRUE(SERVICES[0].review("sk-test-0123\t456789", settings()).ok());
}

TEST_F(ReviewTest, EmptyKeyIsSentAsAnEmptyHeader) {
  struct Case {
    const Service& service;
    std::string key_line;  // the header that carries the key, as it reaches the service
  };
  const Case cases[] = {
      {SERVICES[0], "x-api-key:"},
      {SERVICES[1], "Authorization: Bearer"},
      {SERVICES[2], "Authorization: Bearer"},
      {SERVICES[3], "x-goog-api-key:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service.name);
    quenlow::testing::HeadRecordingService service({200, c.service.reply("- ok")});
    ReviewSettings s = settings();
    s.base_url = service.base_url();
    auto result = c.service.review("", s);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result->recommendations, Strings{"ok"});
    const auto heads = service.heads();
    ASSERT_EQ(heads.size(), 1u);
    std::vector<std::string> lines;
    // Lines are trimmed so that white space left around an empty value does not decide the match.
    for (const auto& line : heads[0]) lines.emplace_back(text::trim_ascii(line));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.key_line), lines.end()) << ::testing::PrintToString(lines);
  }
}

TEST_F(ReviewTest, StatusDecidesBeforeTheSizeOfTheBody) {
  // A reply body over the 1 MiB cap: only the cap of it is read, and the
  // status classes the attempt as it does for a small body.
  const std::string huge(2 * 1024 * 1024, 'x');
  struct Case {
    int status;
    std::size_t requests;  // 2: retried, then the service answers
  };
  // 500, 503, 529 and 429 are retried once and the scripted 200 then answers; 400 and 401 fail at
  // once with no second request.
  const Case cases[] = {{500, 2}, {503, 2}, {529, 2}, {429, 2}, {400, 1}, {401, 1}};
  for (const auto& service : SERVICES) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(service.name) + " " + std::to_string(c.status));
      // The request log is cleared for each case so the count belongs to that case alone.
      mock_.clear_requests();
      mock_.script({{c.status, huge, "application/octet-stream"}, {200, service.reply("- ok")}});
      auto result = service.review("sk-test-0123456789", settings());
      EXPECT_EQ(mock_.requests().size(), c.requests);
      if (c.requests == 2) {
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(result->recommendations, Strings{"ok"});
      } else {
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error().text(),
                    ::testing::StartsWith("Permanent error: " + std::string(service.name) + " API error: Status " +
                                          net::status_text(c.status) + ", response body for url ("))
            << result.error().text();
        EXPECT_THAT(result.error().text(), ::testing::EndsWith(") exceeds the limit of 1048576 bytes"));
      }
    }
  }
  // A retried attempt logs a warning with the status and the oversized-body error; this checks the
  // 503 one for Anthropic.
  const std::string warning = "Anthropic API server error (503 Service Unavailable). Retrying... Error: response body "
                              "for url (" + mock_.base_url() + "/v1/messages) exceeds the limit of 1048576 bytes";
  EXPECT_TRUE(logged(logging::Level::Warn, warning));
}

TEST_F(ReviewTest, KeyNeverLeavesAReview) {
  const std::string key = "sk-live-SECRET-0123456789";
  for (const auto& service : SERVICES) {
    SCOPED_TRACE(service.name);
    // A service that quotes the key back in every kind of reply.
    mock_.script({{500, "server saw " + key},
                  {429, "key " + key + " is rate limited"},
                  {401, R"({"error":{"type":"auth","message":"Incorrect API key provided: )" + key + R"("}})"}});
    // The first two statuses are retried and 401 is final, so each scripted reply quoting the key
    // passes through the warning and error paths.
    auto failed = service.review(key, settings());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text().find(key), std::string::npos) << failed.error().text();
    EXPECT_NE(failed.error().text().find("***"), std::string::npos) << failed.error().text();

    mock_.script({{200, service.reply("- Rotate " + key)}});
    auto echoed = service.review(key, settings());
    ASSERT_TRUE(echoed.ok()) << echoed.error().text();
    EXPECT_EQ(echoed->recommendations, Strings{"Rotate ***"});
    EXPECT_EQ(echoed->raw_response, "- Rotate ***");
  }
  std::size_t lines = 0;
  for (const auto& line : log()) {
    ++lines;
    EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
  }
  // More than eight lines across four services shows that retry warnings were logged, so the loop
  // above checked real text, not an empty log.
  EXPECT_GT(lines, 8u);
  // The key went to the service, in its header.
  for (const auto& request : mock_.requests()) EXPECT_EQ(request.path.find(key), std::string::npos);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
