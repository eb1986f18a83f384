// A whole crawl by the real executable of a small site whose pages carry
// short texts of known meaning: two near-paraphrases, three more pages on the
// same subject and one off-topic page. The semantic report names the
// paraphrases as each other's closest match and lists the off-topic page.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/json_values.h"
#include "support/loopback_server.h"
#include "support/mock_api_service.h"
#include "support/run_binary.h"
#include "support/tea_site.h"

namespace {

using quenlow::testing::CannedReply;
using quenlow::testing::json_values;
using quenlow::testing::LoopbackServer;
using quenlow::testing::MockApiService;
using quenlow::testing::read_file;
using quenlow::testing::RecordedRequest;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

const auto& PAGES = quenlow::testing::TEA_SITE;

std::string page(const std::string& body) {
  return "<!DOCTYPE html><html><head><title>Tea</title></head><body>" + body + "</body></html>";
}

// The content analyzer stores each HTML page's embedding in the crawl's
// vector store; the semantic pass reads them at the end of the crawl.
TEST(SemanticE2e, ParaphrasesAndOffTopicPageInTheSemanticReport) {
  LoopbackServer srv;
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    std::string links;
    for (const auto& p : PAGES) links += std::string("<a href=\"") + p.path + "\">tea notes</a> ";
    res.set_content(page("<p>" + links + "</p>"), "text/html; charset=utf-8");
  });
  for (const auto& p : PAGES) {
    srv.server().Get(p.path, [text = std::string(p.text)](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("<p>" + text + "</p>"), "text/html; charset=utf-8");
    });
  }
  srv.start();
  TempDir dir;
  const std::string report_path = dir.file("semantic.json");
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file",
                        dir.file("out.jsonl"), "--disable-external-links", "--semantic-report-path", report_path,
                        "--semantic-similarity-threshold", "0.8", "--semantic-relevance-threshold", "0.5"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const auto report = nlohmann::ordered_json::parse(read_file(report_path));
  const auto& similar = report["similarity_results"];
  ASSERT_TRUE(similar.is_array()) << report.dump(2);
  auto entry_of = [&](const std::string& path) {
    for (const auto& e : similar)
      if (e["url"] == srv.url(path)) return e;
    ADD_FAILURE() << path << " has no entry";
    return nlohmann::ordered_json();
  };
  const auto a = entry_of(PAGES[0].path);
  const auto b = entry_of(PAGES[1].path);
  ASSERT_TRUE(a["closest_match_above_threshold"].is_object()) << a.dump();
  ASSERT_TRUE(b["closest_match_above_threshold"].is_object()) << b.dump();
  EXPECT_EQ(a["closest_match_above_threshold"]["url"], srv.url(PAGES[1].path));
  EXPECT_EQ(b["closest_match_above_threshold"]["url"], srv.url(PAGES[0].path));
  EXPECT_EQ(a["closest_match_above_threshold"]["similarity_score"],
            b["closest_match_above_threshold"]["similarity_score"]);

  const auto& low = report["low_relevance_results"];
  ASSERT_TRUE(low.is_array()) << report.dump(2);
  bool off_topic_listed = false;
  for (const auto& e : low) off_topic_listed |= e["url"] == srv.url(PAGES[5].path);
  EXPECT_TRUE(off_topic_listed) << low.dump();

  EXPECT_NE(r.out.find("Finished semantic similarity calculation. Found results for 7 pages."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("log.semantic_report_saved"), std::string::npos) << r.out;
}

// With a page limit, the crawl analyses only the pages it keeps: a site of
// many pages with the default concurrency and "--max-pages 3" has three
// pages fetched, reviewed and in the semantic report, all of them in the
// page report.
TEST(SemanticE2e, PageLimitAnalysesOnlyThePagesItKeeps) {
  constexpr int NOTES = 40;
  LoopbackServer srv;
  std::atomic<int> gets{0};
  // Pages are read with a HEAD request for their headers, which this
  // server answers with its GET handlers, then fetched with a GET.
  srv.server().Get("/", [&gets](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") ++gets;
    std::string links;
    for (int i = 0; i < NOTES; ++i) links += "<a href=\"/note-" + std::to_string(i) + "\">tea note</a> ";
    res.set_content(page("<p>" + links + "</p>"), "text/html; charset=utf-8");
  });
  srv.server().Get(R"(/note-(\d+))", [&gets](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") ++gets;
    const int i = std::stoi(req.matches[1]);
    const auto& tea = PAGES[static_cast<std::size_t>(i) % std::size(PAGES)];
    res.set_content(page("<p>" + std::string(tea.text) + " Note " + std::to_string(i) + ".</p>"),
                    "text/html; charset=utf-8");
  });
  srv.start();
  MockApiService reviews;
  reviews.respond_with([](const RecordedRequest&) {
    return CannedReply{200, quenlow::testing::anthropic_reply("- Shorter paragraphs")};
  });
  RunOptions options;
  options.env["QUENLOW_TEST_ANTHROPIC_BASE_URL"] = reviews.base_url();
  options.unset_env = {"ANTHROPIC_API_KEY", "ANTHROPIC_PROMPT", "ANTHROPIC_MODEL"};

  TempDir dir;
  const std::string report = dir.file("out.jsonl");
  const std::string semantic = dir.file("semantic.json");
  // Every stored page has a similarity entry; a relevance threshold above 1
  // lists every page as of low relevance too.
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--disable-external-links", "--rate-limit", "0", "--max-pages", "3",
                        "--use-anthropic-analyzer", "--anthropic-api-key", "sk-ant-limit-test",
                        "--semantic-report-path", semantic, "--semantic-relevance-threshold", "2"},
                       options);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::set<std::string> reported;
  for (const auto& p : json_values(read_file(report))) reported.insert(p.at("url").get<std::string>());
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(gets.load(), 3) << "pages fetched";
  EXPECT_EQ(reviews.requests().size(), 3u) << "pages reviewed";

  const auto semantic_report = nlohmann::ordered_json::parse(read_file(semantic));
  for (const char* list : {"similarity_results", "low_relevance_results"}) {
    ASSERT_TRUE(semantic_report[list].is_array()) << semantic_report.dump(2);
    std::set<std::string> named;
    for (const auto& e : semantic_report[list]) named.insert(e["url"].get<std::string>());
    EXPECT_EQ(named, reported) << list;
  }
}

}  // namespace
