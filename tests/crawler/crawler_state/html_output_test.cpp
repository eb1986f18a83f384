// The "html-folder" report: the index page's figures and orders, the page
// documents, and the files the two writers leave on disk.
#include "seo_analyzer/crawler/crawler_state/html_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "crawler/crawler_state/folder_output_fixture.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"
#include "support/browser.h"
#include "support/html_safety.h"

namespace quenlow::seo_analyzer {
namespace {

namespace fs = std::filesystem;
using testing::FolderOutputTest;

// Collects the text of every node the selector matches, in document order, so a test can compare a
// whole column at once.
std::vector<std::string> texts(const html::Document& doc, std::string_view selector) {
  std::vector<std::string> out;
  for (const auto& n : doc.select(html::Selector::must(selector))) out.push_back(n.text());
  return out;
}

std::vector<std::string> hrefs(const html::Document& doc, std::string_view selector) {
  std::vector<std::string> out;
  // A match without an href yields "" rather than being dropped, so the count still equals the
  // number of matched nodes.
  for (const auto& n : doc.select(html::Selector::must(selector))) out.emplace_back(n.attr("href").value_or(""));
  return out;
}

TEST(PathDepth, Table) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"h/x/y?q=/z", 2}, {"https://h/x/y?q=/z", 2}, {"https://h", 0}, {"https://h/", 1},
      {"https://h/x://y/z", 1},  // the count stops at a second "://"
      {"h/a/b", 2},              // no "://": the whole text
      {"", 0},
  };
  for (const auto& [url, depth] : cases) EXPECT_EQ(path_depth(url), depth) << url;
}

TEST(PageFileTitle, Table) {
  // A missing title becomes "Untitled" and both slash kinds become '_'. An empty title stays empty
  // here, but the page heading turns it into "N/A".
  EXPECT_EQ(page_file_title(std::nullopt), "Untitled");
  EXPECT_EQ(page_file_title(std::string("a/b\\c")), "a_b_c");
  EXPECT_EQ(page_file_title(std::string("")), "");
  EXPECT_EQ(PageFileView::make("https://h/", "", "").heading_title, "N/A");
  EXPECT_EQ(PageFileView::make("https://h/", "Tea & Co", "").heading_title, "Tea & Co");
}

TEST(PageFileHref, EveryCharacterOfTheStemStaysInTheFileName) {
  EXPECT_EQ(page_file_href("example.com_a"), "pages/example.com_a.html");
  // Backslash, ';', '"', '<' and '>' are percent-encoded, while '_', '.' and '\'' pass through.
  // "ü" becomes its two UTF-8 bytes, %C3%BC.
  EXPECT_EQ(page_file_href("h_a\\b;c'd\"e<f>g"), "pages/h_a%5Cb%3Bc'd%22e%3Cf%3Eg.html");
  EXPECT_EQ(page_file_href("h_über"), "pages/h_%C3%BCber.html");
}

IndexPageInput input(std::string_view url, std::size_t issues, const std::vector<KeywordAnalysis>* keywords = nullptr) {
  return IndexPageInput{url, issues, keywords, std::string(url.substr(url.rfind('/') + 1))};
}

TEST(IndexView, NoPages) {
  // With no pages the average is the text "0", and every list is empty.
  IndexView v = IndexView::build({}, "2025-01-02 03:04:05");
  EXPECT_EQ(v.date, "2025-01-02 03:04:05");
  EXPECT_EQ(v.total_pages, 0u);
  EXPECT_EQ(v.total_issues, 0u);
  EXPECT_EQ(v.avg_issues, "0");
  EXPECT_TRUE(v.top_pages.empty());
  EXPECT_TRUE(v.pages_by_depth.empty());
  EXPECT_TRUE(v.keywords.empty());
}

TEST(IndexView, TotalsAndTopPages) {
  std::vector<std::string> urls;
  for (int i = 0; i < 11; ++i) urls.push_back("https://h/p" + std::to_string(i));
  std::vector<IndexPageInput> pages;
  for (const auto& u : urls) pages.push_back(input(u, 1));
  // Eleven pages with equal counts: the first ten in page-list order.
  IndexView v = IndexView::build(pages, "");
  ASSERT_EQ(v.top_pages.size(), INDEX_TOP_PAGES);
  for (std::size_t i = 0; i < INDEX_TOP_PAGES; ++i) EXPECT_EQ(v.top_pages[i].url, urls[i]);
  EXPECT_EQ(v.top_pages[0].issues, "1");
  EXPECT_EQ(v.top_pages[0].href, "pages/p0.html");

  // The counts are now ten ones plus 5, 5 and 0, a total of 18. Ranking sorts by count from high
  // to low and keeps page-list order on ties: p3, p7, then p0, p1, p2, p4, p5, p6, p8 and p10.
  pages[3].issues = 5;
  pages[7].issues = 5;
  pages[9].issues = 0;
  v = IndexView::build(pages, "");
  EXPECT_EQ(v.total_pages, 11u);
  EXPECT_EQ(v.total_issues, 18u);
  // 18 / 11 = 1.636…, which is shown rounded to two decimals.
  EXPECT_EQ(v.avg_issues, "1.64");  // 18 / 11
  EXPECT_EQ(v.top_pages[0].url, urls[3]);
  EXPECT_EQ(v.top_pages[1].url, urls[7]);
  EXPECT_EQ(v.top_pages[2].url, urls[0]);
  EXPECT_EQ(v.top_pages.back().url, urls[10]);  // the page with 0 findings is the one left out

  // A page without a written file is listed without a link.
  pages[0].file_stem.reset();
  v = IndexView::build(pages, "");
  EXPECT_EQ(v.pages_by_depth[0].url, urls[0]);
  EXPECT_EQ(v.pages_by_depth[0].href, std::nullopt);
}

TEST(IndexView, PagesByPathDepthThenByUrlBytes) {
  const std::vector<std::string> urls = {"https://h/b/", "https://h/b", "https://h/a", "https://h/B",
                                         "https://h/", "https://h/b/c?x=/y/z", "https://h"};
  std::vector<IndexPageInput> pages;
  for (const auto& u : urls) pages.push_back(input(u, 0));
  IndexView v = IndexView::build(pages, "");
  std::vector<std::string> order;
  for (const auto& e : v.pages_by_depth) order.push_back(e.url);
  EXPECT_EQ(order, (std::vector<std::string>{"https://h", "https://h/", "https://h/B", "https://h/a", "https://h/b",
                                             "https://h/b/", "https://h/b/c?x=/y/z"}));
}

TEST(IndexView, KeywordsAreSummedOverThePages) {
  const std::vector<KeywordAnalysis> a = {{"tea", 0.5}, {"Garden", 0.25}};
  const std::vector<KeywordAnalysis> b = {{"tea", 0.25}, {"garden", 0.5}};
  const std::vector<KeywordAnalysis> c = {{"tea", 0.25}, {"odd", std::nan("")}};
  // Keywords are summed by exact text: tea is 0.5+0.25+0.25 = 1, garden is 0.5 and Garden is 0.25.
  // Page d has a null keyword list and adds nothing. The highest total gets a bar of 100, and "1"
  // shows no trailing zeros.
  IndexView v = IndexView::build({input("https://h/a", 0, &a), input("https://h/b", 0, &b),
                                  input("https://h/c", 0, &c), input("https://h/d", 0)},
                                 "");
  ASSERT_EQ(v.keywords.size(), 4u);
  EXPECT_EQ(v.keywords[0].keyword, "tea");
  EXPECT_EQ(v.keywords[0].score, "1");
  EXPECT_EQ(v.keywords[0].bar, 100);
  EXPECT_EQ(v.keywords[1].keyword, "garden");
  EXPECT_EQ(v.keywords[1].score, "0.5");
  EXPECT_EQ(v.keywords[2].keyword, "Garden");
  EXPECT_EQ(v.keywords[3].keyword, "odd");  // a sum that is not a number comes last

  // More than 500 keywords: the 500 highest totals.
  std::vector<KeywordAnalysis> many;
  // The scores are 0 to 699, so keeping the 500 highest leaves k699 down to k200.
  for (int i = 0; i < 700; ++i) many.push_back({"k" + std::to_string(i), static_cast<double>(i)});
  v = IndexView::build({input("https://h/m", 0, &many)}, "");
  ASSERT_EQ(v.keywords.size(), INDEX_KEYWORDS);
  EXPECT_EQ(v.keywords.front().keyword, "k699");
  EXPECT_EQ(v.keywords.back().keyword, "k200");
}

TEST_F(FolderOutputTest, PageFilesAndTheIndexLinkToEachOther) {
  CrawlerState state = make_state(OutputType::HtmlFolder);
  state.html_output_dir->write([&](auto& d) { d = dir_.string(); });
  const fs::path pages_dir = dir_ / "pages";
  fs::create_directories(pages_dir);
  // The https and http home pages map to the same stem "example.com_", so the second one written
  // gets the "-2" suffix.
  const std::vector<std::shared_ptr<Page>> list = {
      page("https://example.com/", std::string("Home / Start"), 1, {{"tea", 0.5}}),
      page("http://example.com/", std::nullopt, 3, {{"tea", 0.25}, {"shop", 0.1}}),  // the same file name
      page("https://example.com/blog/post", std::string(""), 0),
  };
  for (const auto& p : list) {
    add(state, p);
    // Page files are written one at a time before the index, and the index is expected to link to
    // the names those writes chose, suffix included.
    ASSERT_TRUE(state.write_page_html_file(pages_dir, *p));
  }
  ASSERT_TRUE(state.write_html_folder_output());

  EXPECT_TRUE(fs::exists(pages_dir / "example.com_.html"));
  EXPECT_TRUE(fs::exists(pages_dir / "example.com_-2.html"));
  EXPECT_TRUE(fs::exists(pages_dir / "example.com_blog_post.html"));

  const auto index = html::Document::parse(read(dir_ / "index.html"));
  EXPECT_EQ(texts(index, "h1"), std::vector<std::string>{"SEO Analysis Summary"});
  // The figures are 3 pages, 1+3+0 = 4 issues, and 4 / 3 shown as 1.33.
  EXPECT_EQ(texts(index, ".figure-value"), (std::vector<std::string>{"3", "4", "1.33"}));
  EXPECT_EQ(texts(index, ".ranked .page-link"),
            (std::vector<std::string>{"http://example.com/", "https://example.com/", "https://example.com/blog/post"}));
  EXPECT_EQ(texts(index, ".ranked .issues"), (std::vector<std::string>{"3 issues", "1 issues", "0 issues"}));
  EXPECT_EQ(hrefs(index, ".ranked a"), (std::vector<std::string>{"pages/example.com_-2.html",
                                                                   "pages/example.com_.html",
                                                                   "pages/example.com_blog_post.html"}));
  EXPECT_EQ(texts(index, ".keyword"), (std::vector<std::string>{"tea", "shop"}));
  // "tea" is listed once with 0.5 + 0.25 = 0.75, ahead of "shop" at 0.1.
  EXPECT_EQ(texts(index, ".keyword-table .number"), (std::vector<std::string>{"0.75", "0.1"}));
  // Every link of the index leads to the page file of its URL.
  for (const auto& a : index.select(html::Selector::must(".page-list a"))) {
    // Each href is relative to the output folder, and each page file links back with
    // "../index.html" because it sits one folder down in pages/.
    const auto doc = html::Document::parse(read(dir_ / std::string(*a.attr("href"))));
    EXPECT_EQ(texts(doc, ".page-url"), std::vector<std::string>{a.text()});
    EXPECT_EQ(hrefs(doc, "a.back-link"), std::vector<std::string>{"../index.html"});
  }

  const auto home = html::Document::parse(read(pages_dir / "example.com_.html"));
  EXPECT_EQ(texts(home, "title"), std::vector<std::string>{"SEO Analysis - https://example.com/"});
  // The '/' of "Home / Start" becomes '_' in the heading, just as page_file_title does with it.
  EXPECT_EQ(texts(home, "h1"), std::vector<std::string>{"SEO Analysis for Home _ Start"});
  EXPECT_EQ(texts(home, "h2"), std::vector<std::string>{"Page Analysis Report"});
  EXPECT_EQ(texts(html::Document::parse(read(pages_dir / "example.com_-2.html")), "h1"),
            std::vector<std::string>{"SEO Analysis for Untitled"});
  EXPECT_EQ(texts(html::Document::parse(read(pages_dir / "example.com_blog_post.html")), "h1"),
            std::vector<std::string>{"SEO Analysis for N/A"});

  const std::vector<std::string> expected_lines = {
      "Writing page HTML file: " + (pages_dir / "example.com_.html").string(),
      "Writing page HTML file: " + (pages_dir / "example.com_-2.html").string(),
      "Writing page HTML file: " + (pages_dir / "example.com_blog_post.html").string(),
      "Writing index HTML file: " + (dir_ / "index.html").string(),
      "HTML folder output generated successfully"};
  // lines_ must hold exactly these messages, in this order: one per page file, then the index,
  // then the success line.
  EXPECT_EQ(lines_, expected_lines);
}

TEST_F(FolderOutputTest, NoPagesStillWritesTheIndex) {
  CrawlerState state = make_state(OutputType::HtmlFolder);
  state.html_output_dir->write([&](auto& d) { d = dir_.string(); });
  ASSERT_TRUE(state.write_html_folder_output());
  const auto index = html::Document::parse(read(dir_ / "index.html"));
  // An empty crawl still gives the three figures as zeros, and two elements in the index are
  // marked empty.
  EXPECT_EQ(texts(index, ".figure-value"), (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_TRUE(texts(index, ".keyword").empty());
  EXPECT_EQ(texts(index, ".empty").size(), 2u);
}

TEST_F(FolderOutputTest, HostilePageTextsStayText) {
  CrawlerState state = make_state(OutputType::HtmlFolder);
  state.html_output_dir->write([&](auto& d) { d = dir_.string(); });
  const fs::path pages_dir = dir_ / "pages";
  fs::create_directories(pages_dir);
  // Markup sits in the URL, title, keyword and warning message. Every file written under the
  // folder is scanned, and none of them may contain a live script.
  auto p = page("https://example.com/?q=\"><script>alert(1)</script>",
                std::string("</title><script>alert(2)</script><a href=javascript:alert(3)>"), 1,
                {{"<img src=x onerror=alert(4)>", 1.0}});
  p->warnings[0].message = "<iframe src=javascript:alert(5)>";
  add(state, p);
  ASSERT_TRUE(state.write_page_html_file(pages_dir, *p));
  ASSERT_TRUE(state.write_html_folder_output());
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read(entry.path());
    EXPECT_EQ(quenlow::testing::live_script_findings(text), std::vector<std::string>{}) << entry.path();
  }
  const auto index = html::Document::parse(read(dir_ / "index.html"));
  // The keyword survives as literal text in the index rather than as an element.
  EXPECT_EQ(texts(index, ".keyword"), std::vector<std::string>{"<img src=x onerror=alert(4)>"});
}

TEST_F(FolderOutputTest, FailuresAreReportedNotHidden) {
  CrawlerState state = make_state(OutputType::HtmlFolder);
  auto p = page("https://example.com/", std::string("Home"));
  add(state, p);

  // A pages folder that does not exist: the system's error.
  auto missing = state.write_page_html_file(dir_ / "nowhere", *p);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Os);

  // An index that cannot be created names its path.
  fs::create_directories(dir_ / "index.html");
  state.html_output_dir->write([&](auto& d) { d = dir_.string(); });
  auto index = state.write_html_folder_output();
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().text().find((dir_ / "index.html").string()), std::string::npos) << index.error().text();

  // Without a template engine nothing is written.
  state.templates->write([](auto& t) { t.reset(); });
  // Once that folder is removed, only the missing template engine can stop the write, which
  // isolates the error message.
  fs::remove(dir_ / "index.html");
  auto no_engine = state.write_html_folder_output();
  ASSERT_FALSE(no_engine);
  EXPECT_EQ(no_engine.error().text(), "The template engine is not initialized");
  EXPECT_FALSE(fs::exists(dir_ / "index.html"));
  fs::create_directories(dir_ / "pages");
  // The page writer refuses as well and leaves the freshly made pages folder empty.
  EXPECT_FALSE(state.write_page_html_file(dir_ / "pages", *p));
  EXPECT_TRUE(fs::is_empty(dir_ / "pages"));
}

// Every section of a page with everything filled, in a real browser: the
// document loads with nothing on the console (no script error, nothing the
// report's security policy had to block) and the sections are there.
TEST_F(FolderOutputTest, AFullPageOpensCleanlyInChromium) {
  const auto browser = quenlow::testing::chromium_path();
  // The test is skipped rather than failed on machines without Chromium.
  if (!browser) GTEST_SKIP() << "chromium is not installed";
  CrawlerState state = make_state(OutputType::HtmlFolder);
  state.html_output_dir->write([&](auto& d) { d = dir_.string(); });
  const fs::path pages_dir = dir_ / "pages";
  fs::create_directories(pages_dir);
  auto p = page("https://example.com/tea?x=<script>alert(1)</script>", std::string("Tea <b>&</b> \"Co\""), 2,
                {{"tea", 0.9}, {"green tea", 0.5}});
  // This third warning has no rule key, and it makes the "Warnings 3" heading together with the
  // two findings from page().
  p->warnings.push_back({"Certificate check failed: <img src=x onerror=alert(2)>", std::nullopt});
  p->metadata.description = "Loose leaf tea.";
  p->metadata.hostname = "example.com";
  p->metadata.og_title = "Tea";
  p->metadata.twitter_image = "javascript:alert(3)";
  p->resources.internal_links = {"https://example.com/a", "javascript:alert(4)"};
  p->resources.images = {"https://example.com/i.png"};
  p->web_vitals.score = 91.26;
  p->web_vitals.recommendations = {"Preload the hero image"};
  p->ssl_expiration_date = "2030-01-01 00:00:00 UTC";
  p->anthropic_analysis = AnthropicAnalysisResult{{"Add a meta description"}, "</pre><script>alert(5)</script>"};
  add(state, p);
  ASSERT_TRUE(state.write_page_html_file(pages_dir, *p));
  ASSERT_TRUE(state.write_html_folder_output());

  // The file stem is read back from report_files under the page's URL, because this URL's
  // characters make its file name hard to predict.
  const auto stem = state.report_files->read([&](const auto& names) { return names.find(p->url); });
  ASSERT_TRUE(stem.has_value());
  const auto load = quenlow::testing::open_in_chromium(*browser, (pages_dir / (*stem + ".html")).string());
  ASSERT_EQ(load.exit_code, 0);
  EXPECT_EQ(load.console, std::vector<std::string>{});
  const auto doc = html::Document::parse(load.dom);
  // The title reaches the heading as text, with the '/' of "</b>" turned into '_'.
  EXPECT_EQ(texts(doc, "h1"), std::vector<std::string>{"SEO Analysis for Tea <b>&<_b> \"Co\""});
  EXPECT_EQ(texts(doc, "h3"), (std::vector<std::string>{"Social Media Previews", "Summary", "Web Vitals",
                                                         "Keyword Analysis", "Warnings 3", "Resources",
                                                         "AI-Powered SEO Analysis"}));
  // A score of 91.26 is shown with one decimal.
  EXPECT_EQ(texts(doc, ".qa-score-value"), std::vector<std::string>{"91.3"});
  EXPECT_EQ(texts(doc, ".qa-raw"), std::vector<std::string>{"</pre><script>alert(5)</script>"});

  // The index is also opened, so the console check covers both kinds of document.
  const auto index = quenlow::testing::open_in_chromium(*browser, (dir_ / "index.html").string());
  ASSERT_EQ(index.exit_code, 0);
  EXPECT_EQ(index.console, std::vector<std::string>{});
}

}  // namespace
}  // namespace quenlow::seo_analyzer
