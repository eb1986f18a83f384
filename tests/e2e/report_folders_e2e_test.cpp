// The two folder reports written by the real executable: the HTML folder
// (the default format) against the JSON report of the same crawl, opened in
// headless Chromium; the JSON-files folder; a hostile page; and report files
// that cannot be written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"
#include "support/browser.h"
#include "support/html_safety.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;
namespace html = quenlow::seo_analyzer::html;
using quenlow::testing::LoopbackServer;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::BrowserLoad;
using quenlow::testing::open_in_chromium;
using quenlow::testing::RunResult;
using quenlow::testing::TempDir;

const std::string SITE = std::string(QUENLOW_SOURCE_DIR) + "/examples/site";

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::vector<std::string> texts(const html::Document& doc, std::string_view selector) {
  std::vector<std::string> out;
  for (const auto& n : doc.select(html::Selector::must(selector))) out.push_back(n.text());
  return out;
}

std::vector<nlohmann::json> jsonl_values(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

// Keyword scores rounded as the report shows them (4 decimals, no trailing zeros).
std::string shown(double score) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", score);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// One crawl of the example site in the default format and one in JSON Lines,
// both with one task at a time so that both keep the same pages in the same
// order; then the folder is compared with the JSON report and opened in
// Chromium. (One test: each test runs in a process of its own.)
TEST(ReportFoldersE2e, DefaultHtmlFolderMatchesTheJsonReportAndOpensInChromium) {
  LoopbackServer srv;
  ASSERT_TRUE(srv.server().set_mount_point("/", SITE));
  srv.start();
  TempDir dir;
  const fs::path folder = dir.file("report");
  const std::vector<std::string> common = {"--url-to-begin-crawl", srv.url("/"), "--disable-external-links",
                                           "--rate-limit", "0", "--concurrent-requests", "1"};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--output-file", folder.string()});
  const RunResult html_run = run_quenlow(args);
  ASSERT_EQ(html_run.exit_code, 0) << html_run.out << html_run.err;
  EXPECT_TRUE(contains(html_run.out, "Crawl completed successfully! Output saved to: " + folder.string() + "\n"));
  args = common;
  args.insert(args.end(), {"--output-type", "jsonl", "--output-file", dir.file("report.jsonl")});
  const RunResult jsonl_run = run_quenlow(args);
  ASSERT_EQ(jsonl_run.exit_code, 0) << jsonl_run.err;
  const auto pages = jsonl_values(read_file(dir.file("report.jsonl")));
  ASSERT_GE(pages.size(), 10u);  // the example site's pages, one of the two identical posts

  {
    SCOPED_TRACE("one page file per crawled page");
    std::set<std::string> page_urls;
    for (const auto& p : pages) page_urls.insert(p.at("url").get<std::string>());
    std::set<std::string> file_urls;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder / "pages")) {
      ++files;
      const auto doc = html::Document::parse(read_file(entry.path().string()));
      for (const auto& t : texts(doc, ".page-url")) file_urls.insert(t);
    }
    EXPECT_EQ(files, pages.size());
    EXPECT_EQ(file_urls, page_urls);
  }

  const auto index = html::Document::parse(read_file((folder / "index.html").string()));
  {
    SCOPED_TRACE("totals");
    std::size_t issues = 0;
    for (const auto& p : pages) issues += p.at("warnings").size();
    const auto figures = texts(index, ".figure-value");
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[0], std::to_string(pages.size()));
    EXPECT_EQ(figures[1], std::to_string(issues));
  }
  {
    SCOPED_TRACE("top pages: most findings first, equal counts in crawl order");
    std::vector<std::pair<std::string, std::size_t>> ranked;
    for (const auto& p : pages) ranked.emplace_back(p.at("url").get<std::string>(), p.at("warnings").size());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ranked.resize(std::min<std::size_t>(ranked.size(), 10));
    std::vector<std::string> expected_top;
    std::vector<std::string> expected_counts;
    for (const auto& [url, count] : ranked) {
      expected_top.push_back(url);
      expected_counts.push_back(std::to_string(count) + " issues");
    }
    EXPECT_EQ(texts(index, ".ranked .page-link"), expected_top);
    EXPECT_EQ(texts(index, ".ranked .issues"), expected_counts);
  }
  {
    SCOPED_TRACE("keywords: summed over the pages, highest first");
    std::map<std::string, double> totals;
    for (const auto& p : pages) {
      for (const auto& k : p.at("keyword_analysis")) totals[k.at("keyword")] += k.at("score").get<double>();
    }
    ASSERT_FALSE(totals.empty());
    const auto keywords = texts(index, ".keyword");
    const auto scores = texts(index, ".keyword-table .number");
    ASSERT_EQ(keywords.size(), std::min<std::size_t>(totals.size(), 500));
    ASSERT_EQ(scores.size(), keywords.size());
    double previous = INFINITY;
    for (std::size_t i = 0; i < keywords.size(); ++i) {
      ASSERT_TRUE(totals.count(keywords[i])) << keywords[i];
      EXPECT_EQ(scores[i], shown(totals[keywords[i]])) << keywords[i];
      EXPECT_LE(totals[keywords[i]], previous) << keywords[i];
      previous = totals[keywords[i]];
    }
  }

  const auto browser = quenlow::testing::chromium_path();
  if (!browser) GTEST_SKIP() << "chromium is not installed";
  {
    SCOPED_TRACE("index.html in Chromium");
    const BrowserLoad load = open_in_chromium(*browser, (folder / "index.html").string());
    ASSERT_EQ(load.exit_code, 0);
    EXPECT_EQ(load.console, std::vector<std::string>{});
    const auto doc = html::Document::parse(load.dom);
    EXPECT_EQ(texts(doc, "h1"), std::vector<std::string>{"SEO Analysis Summary"});
    EXPECT_EQ(texts(doc, "h2"), (std::vector<std::string>{"Top Pages with Most Issues", "Keyword Analysis",
                                                           "All Pages by Path Depth"}));
  }
  {
    SCOPED_TRACE("the page file the index lists first, in Chromium");
    const auto links = index.select(html::Selector::must(".page-list a"));
    ASSERT_FALSE(links.empty());
    const BrowserLoad load = open_in_chromium(*browser, (folder / std::string(*links.front().attr("href"))).string());
    ASSERT_EQ(load.exit_code, 0);
    EXPECT_EQ(load.console, std::vector<std::string>{});
    const auto doc = html::Document::parse(load.dom);
    EXPECT_EQ(texts(doc, "h2"), std::vector<std::string>{"Page Analysis Report"});
    const auto sections = texts(doc, "h3");
    EXPECT_TRUE(std::find(sections.begin(), sections.end(), "Summary") != sections.end());
    EXPECT_TRUE(std::find(sections.begin(), sections.end(), "Resources") != sections.end());
    EXPECT_EQ(texts(doc, "a.back-link"), std::vector<std::string>{"Back to Summary"});
  }
}

TEST(ReportFoldersE2e, JsonFilesGoToTheAnnouncedFolder) {
  LoopbackServer srv;
  ASSERT_TRUE(srv.server().set_mount_point("/", SITE));
  srv.start();
  TempDir dir;
  const std::string folder = dir.file("json-report");
  auto check = [&](const RunResult& r, const std::string& where, std::size_t pages) {
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Crawl completed successfully! Output saved to: " + where + "\n")) << r.out;
    const auto index = nlohmann::json::parse(read_file(where + "/index.json"));
    ASSERT_EQ(index.size(), pages);
    std::set<std::string> names;
    for (const auto& entry : index) {
      const std::string name = entry.at("filename");
      names.insert(name);
      const auto page = nlohmann::json::parse(read_file(where + "/pages/" + name));
      EXPECT_EQ(page.at("url"), entry.at("url"));
    }
    EXPECT_EQ(names.size(), pages) << "two pages share a file";
  };
  check(run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "json-files", "--output-file", folder,
                     "--disable-external-links", "--max-pages", "3"}),
        folder, 3);

  // OUTPUT_DIR names the folder, and the run says so.
  const std::string from_env = dir.file("from-env");
  RunOptions options;
  options.env["OUTPUT_DIR"] = from_env;
  check(run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "json-files", "--output-file",
                     dir.file("ignored"), "--disable-external-links", "--max-pages", "2"},
                    options),
        from_env, 2);
  EXPECT_FALSE(fs::exists(dir.file("ignored")));
}

TEST(ReportFoldersE2e, HostilePageGivesAReportThatRunsNothing) {
  LoopbackServer srv;
  const std::string page = R"HTML(<!DOCTYPE html><html><head>
<title></title><script>alert(1)</script></title>
<meta name="description" content="&quot;&gt;&lt;img src=x onerror=alert(2)&gt;">
<meta name="author" content="<script>alert(3)</script>">
<meta property="og:title" content="<svg onload=alert(4)>">
<meta property="og:image" content="javascript:alert(5)">
<meta name="twitter:image" content="https://127.0.0.1:1/x.png');background:url(javascript:alert(6))">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Article","headline":"</script><script>alert(7)</script>"}</script>
</head><body><h1>Tea <script>alert(8)</script></h1>
<a href="javascript:alert(9)">click</a> <a href="/a&quot;onmouseover=alert(10)">quoted</a>
<a href="JaVaScRiPt:alert(11)">mixed</a> <img src="data:text/html,<script>alert(12)</script>">
<p>Green tea and black tea from the harbour shop, brewed with care.</p></body></html>)HTML";
  srv.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  srv.start();
  TempDir dir;
  const std::string folder = dir.file("report");
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-file", folder, "--disable-external-links",
                        "--max-pages", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(quenlow::testing::live_script_findings(read_file(entry.path().string())), std::vector<std::string>{})
        << entry.path();
  }
  EXPECT_EQ(files, 2u);  // index.html and the page file
}

TEST(ReportFoldersE2e, AReportFileThatCannotBeWrittenFailsTheRun) {
  LoopbackServer srv;
  ASSERT_TRUE(srv.server().set_mount_point("/", SITE));
  srv.start();
  TempDir dir;

  // The pages folder cannot be made: a file stands in its place.
  const std::string blocked = dir.file("blocked");
  fs::create_directories(blocked);
  quenlow::testing::write_file(blocked + "/pages", "not a folder");
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-file", blocked, "--disable-external-links",
                        "--max-pages", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "Error creating pages directory")) << r.err;
  EXPECT_FALSE(contains(r.out, "Crawl completed successfully"));

  // The index cannot be written: a folder stands in its place.
  const std::string no_index = dir.file("no-index");
  fs::create_directories(no_index + "/index.html");
  r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-file", no_index, "--disable-external-links",
                   "--max-pages", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
  EXPECT_TRUE(contains(r.err, no_index + "/index.html")) << r.err;
  EXPECT_FALSE(contains(r.out, "Crawl completed successfully"));
}

}  // namespace
