// Whole crawls by the real executable against the example site served on
// 127.0.0.1: every single-file format, the page limit, an unreachable start
// URL, a page whose header request fails and the interactive prompts under a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_values.h"
#include "support/loopback_server.h"
#include "support/raw_http_server.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::json_values;
using quenlow::testing::LoopbackServer;
using quenlow::testing::pages_by_url;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

const std::string SITE = std::string(QUENLOW_SOURCE_DIR) + "/examples/site";

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The pages, by URL, of a JSON Lines report of a crawl of the loopback
// site from its home page (no external links checked, no delay).
std::map<std::string, nlohmann::json> crawl_from_home(const LoopbackServer& srv) {
  TempDir dir;
  const std::string report = dir.file("site.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--disable-external-links", "--rate-limit", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return pages_by_url(read_file(report));
}

class CrawlE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv_.server().set_mount_point("/", SITE));
    srv_.start();
  }
  std::string url(const std::string& path) const { return srv_.url(path); }

  // The pages of the site that a crawl from "/" reaches. The two blog posts
  // have the same content: exactly one of them is kept.
  std::set<std::string> fixed_pages() const {
    std::set<std::string> out;
    for (const char* p : {"/", "/about.html", "/contact.html", "/privacy.html", "/blog/", "/products/",
                          "/products/green-tea.html", "/products/black-tea.html", "/products/herbal-tea.html",
                          "/products/tea-sampler.html", "/blog/brewing-green-tea.html", "/blog/tea-tips.html", "/es/",
                          "/products/offers.html", "/wholesale-account.html"}) {
      out.insert(url(p));
    }
    return out;
  }
  void expect_site_pages(std::vector<std::string> pages, const std::string& what) const {
    const std::size_t expected = fixed_pages().size();
    ASSERT_EQ(pages.size(), expected) << what;
    std::set<std::string> got(pages.begin(), pages.end());
    EXPECT_EQ(got.size(), expected) << what << ": a page is written twice";
    const std::string a = url("/blog/brewing-green-tea.html");
    const std::string b = url("/blog/green-tea-brewing-guide.html");
    EXPECT_NE(got.count(a), got.count(b)) << what << ": exactly one of the duplicate posts";
    got.erase(b);
    got.insert(a);
    EXPECT_EQ(got, fixed_pages()) << what;
  }

  LoopbackServer srv_;
};

std::vector<std::string> regex_all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// The faults of the sampler page for the CSS, metadata, structured-data and
// web-vitals analyzers, with the CSS record and the web-vitals block.
void expect_sampler_findings(const nlohmann::json& page) {
  std::set<std::string> keys;
  for (const auto& w : page.at("warnings"))
    if (w.at("key").is_string()) keys.insert(w.at("key").get<std::string>());
  for (const char* key : {"css.important_usage", "css.vendor_prefixes", "css.duplicate_selector",
                          "css.text_color_no_background", "css.small_font_size", "meta.viewport_no_zoom",
                          "meta.description_too_long", "meta.robots_nofollow_suggestion", "meta.canonical_not_https",
                          "meta.og_missing_property", "meta.twitter_missing_field", "meta.schema_missing_property",
                          "meta.schema_invalid_json", "structured_data.missing_required_property",
                          "structured_data.missing_recommended_property", "structured_data.invalid_json_ld",
                          "web_vitals.lcp_image_missing_srcset", "web_vitals.document_write_blocks_parsing",
                          "web_vitals.font_not_woff2", "web_vitals.script_missing_async_defer"})
    EXPECT_TRUE(keys.count(key)) << key;
  // Its text is the performance analyzer's, which comes first: the page keeps that one.
  EXPECT_FALSE(keys.count("web_vitals.font_missing_crossorigin"));
  EXPECT_TRUE(keys.count("perf.font_crossorigin"));
  EXPECT_EQ(page.at("css_analysis").at("potential_duplicates").size(), 1u);
  EXPECT_EQ(page.at("web_vitals_metrics").size(), 6u);
  EXPECT_EQ(page.at("web_vitals_score"), 100.0);
  EXPECT_EQ(page.at("web_vitals_recommendations").size(), 4u);
}

TEST_F(CrawlE2eTest, EverySingleFileFormatReportsTheSitesPagesAndLinks) {
  TempDir dir;
  const std::vector<std::string> internal_of_home = {
      url("/"),         url("/about.html"),   url("/blog/"),
      url("/products/"), url("/contact.html"), url("/products/green-tea.html"),
      url("/products/black-tea.html"), url("/products/herbal-tea.html"), url("/blog/"),
      url("/products/gift-box.html"),  url("/privacy.html")};

  for (const std::string type : {"json", "jsonl", "xml", "csv", "csv-flat"}) {
    SCOPED_TRACE(type);
    const std::string report = dir.file("report-" + type + "." + (type == "csv-flat" ? "csv" : type));
    auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", type, "--output-file", report,
                          "--disable-external-links", "--rate-limit", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Crawl completed successfully! Output saved to: " + report + "\n"));
    const std::string text = read_file(report);

    std::vector<std::string> pages;
    if (type == "json" || type == "jsonl") {
      const auto values = json_values(text);
      for (const auto& v : values) pages.push_back(v.at("url").get<std::string>());
      if (type == "jsonl") {
        // One line per page, each ended by a line break.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), values.size());
      }
      for (const auto& v : values) {
        if (v.at("url") == url("/")) {
          EXPECT_EQ(v.at("internal_links").get<std::vector<std::string>>(), internal_of_home);
        }
        if (v.at("url") == url("/products/tea-sampler.html")) expect_sampler_findings(v);
        if (v.at("url") == url("/wholesale-account.html")) {
          std::set<std::string> keys;
          for (const auto& w : v.at("warnings"))
            if (!w.at("key").is_null()) keys.insert(w.at("key").get<std::string>());
          for (const char* key : {"security.inline_script_no_nonce", "security.form_missing_csrf",
                                  "security.password_field_type", "security.form_insecure_http",
                                  "security.mixed_content", "url.insecure_http", "url.too_many_segments",
                                  "url.contains_index", "url.tracking_param"})
            EXPECT_EQ(keys.count(key), 1u) << key;
          // A page served over plain HTTP has no certificate to read.
          EXPECT_TRUE(v.at("ssl_expiration_date").is_null());
        }
      }
    } else if (type == "xml") {
      pages = regex_all(text, "<page><url>([^<]*)</url>");
      EXPECT_TRUE(contains(text, url("/products/gift-box.html")));
      EXPECT_TRUE(contains(text, "Form is missing a CSRF token."));
    } else {
      pages = regex_all(text, "(?:^|\n)basic_info,url,([^\n]*)");
      EXPECT_TRUE(contains(text, url("/products/gift-box.html")));
      EXPECT_TRUE(contains(text, "Form is missing a CSRF token."));
    }
    expect_site_pages(pages, type);
    // The sampler page's deliberate faults, one per analyzer, in every format.
    for (const char* message : {"Found 1 use(s) of !important which may indicate specificity issues",
                                "Viewport meta tag prevents zooming which impacts accessibility",
                                "Missing required property", "Found document.write which blocks parsing"})
      EXPECT_TRUE(contains(text, message)) << message;
  }
}

// The example pages with faults of the text, the language markup, the
// scripts and the loading of resources show them in the report.
TEST_F(CrawlE2eTest, ContentLanguageScriptAndLoadingFaultsAreReported) {
  TempDir dir;
  const std::string report = dir.file("faults.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--disable-external-links", "--rate-limit", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<std::string, std::set<std::string>> keys;
  for (const auto& page : json_values(read_file(report)))
    for (const auto& warning : page.at("warnings"))
      if (!warning.at("key").is_null()) keys[page.at("url")].insert(warning.at("key").get<std::string>());
  const std::map<std::string, std::vector<std::string>> expected = {
      {"/blog/tea-tips.html", {"content.too_short", "content.short_sentence", "content.keyword_stuffing"}},
      {"/es/",
       {"i18n.invalid_lang_code", "i18n.mismatch_lang", "i18n.duplicate_hreflang", "i18n.invalid_url_hreflang",
        "i18n.missing_x_default", "i18n.non_standard_charset", "i18n.rtl_no_support", "i18n.multiple_date_formats",
        "i18n.untranslated_marker", "i18n.missing_timezone"}},
      {"/products/offers.html",
       {"js.blocking_render", "js.missing_integrity", "js.redundant_attributes", "js.console_log", "js.eval_usage",
        "js.inline_event_handler", "js.third_party_script_blocking", "perf.script_blocking", "perf.critical_path",
        "perf.lazy_load_image", "perf.font_crossorigin", "perf.missing_preconnect", "content.low_density"}},
  };
  for (const auto& [path, wanted] : expected)
    for (const std::string& key : wanted) EXPECT_EQ(keys[url(path)].count(key), 1u) << path << " " << key;
}

// Two crawls of the site write the same JSON Lines report: one request at a
// time, byte for byte; with many at once (pages then finish, and share the
// keyword model's passes, in another order), every page's line is the same
// byte for byte (which of the two duplicate posts is kept may change).
TEST_F(CrawlE2eTest, JsonLinesReportIsTheSameFromRunToRun) {
  TempDir dir;
  auto crawl = [&](const std::string& name, const std::string& concurrency) {
    const std::string report = dir.file(name);
    auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                          "--disable-external-links", "--rate-limit", "0", "--concurrent-requests", concurrency});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return read_file(report);
  };
  const std::string one_a = crawl("one-a.jsonl", "1");
  const std::string one_b = crawl("one-b.jsonl", "1");
  EXPECT_FALSE(one_a.empty());
  EXPECT_TRUE(one_a == one_b) << "reports of one request at a time differ";

  auto lines_by_url = [](const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out[nlohmann::json::parse(line).at("url")] = line;
    return out;
  };
  const auto many_a = lines_by_url(crawl("many-a.jsonl", "10"));
  const auto many_b = lines_by_url(crawl("many-b.jsonl", "10"));
  EXPECT_EQ(many_a.size(), fixed_pages().size());
  std::size_t compared = 0;
  for (const auto& [page, line] : many_a) {
    auto other = many_b.find(page);
    if (other == many_b.end()) continue;
    ++compared;
    EXPECT_TRUE(line == other->second) << page;
  }
  EXPECT_GE(compared, fixed_pages().size() - 1);
}

TEST_F(CrawlE2eTest, PageLimitOfThreeWritesThreePages) {
  TempDir dir;
  const std::string report = dir.file("limited.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--disable-external-links", "--max-pages", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Page limit reached (3 pages). Stopping crawl.\n"));
  EXPECT_TRUE(contains(r.out, "Total pages analyzed: 3\n"));
  EXPECT_EQ(json_values(read_file(report)).size(), 3u);
}

TEST_F(CrawlE2eTest, HtmlFolderFormatCreatesTheNamedFolder) {
  TempDir dir;
  const std::string folder = dir.file("site-report");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "html-folder", "--output-file", folder,
                        "--disable-external-links", "--max-pages", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(contains(r.out, "Crawl completed successfully! Output saved to: " + folder + "\n"));
}

TEST_F(CrawlE2eTest, SinglePageApplicationSwitchChoosesTheBrowserStrategy) {
  TempDir dir;
  const std::string report = dir.file("r.jsonl");
  auto plain = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                            "--disable-external-links", "--max-pages", "1", "--user-agent", "probe/1"});
  EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_TRUE(contains(plain.out,
                       "Creating crawler with is_spa=false, disable_external_links=true, use_anthropic_analyzer=false, "
                       "use_deepseek_analyzer=false, use_openai_analyzer=false, use_gemini_analyzer=false, "
                       "user_agent=probe/1\nUsing RequestCrawler\n"))
      << plain.out;
  // "Starting stack processing" is written by the run and by the loop.
  std::size_t starts = 0;
  for (std::size_t pos = 0; (pos = plain.out.find("Starting stack processing\n", pos)) != std::string::npos; ++pos) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u);

  auto spa = run_quenlow({"--url-to-begin-crawl", url("/"), "--output-type", "jsonl", "--output-file", report,
                          "--spa", "--max-pages", "1"});
  EXPECT_EQ(spa.exit_code, 0) << spa.out << spa.err;
  EXPECT_TRUE(contains(spa.out, "Creating crawler with is_spa=true, ")) << spa.out;
  EXPECT_TRUE(contains(spa.out, "Using BrowserCrawler\n"));
  EXPECT_TRUE(contains(spa.out, "BrowserCrawler: Attempting to extract domain from " + url("/") + "\n"));
  EXPECT_TRUE(contains(spa.out, "Creating SPA renderer for URL: " + url("/") + "\n"));
  EXPECT_TRUE(contains(spa.out, "Completed stack processing\n"));
  EXPECT_EQ(json_values(read_file(report)).size(), 1u);
}

// A select left open hides nothing of its page: its headings, links and
// images are in the page's record and the page it links is crawled, as a
// browser builds the page.
TEST(CrawlE2e, AnUnclosedSelectHidesNothingOfItsPage) {
  LoopbackServer srv;
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html lang=en><head><title>Teas</title></head><body>"
                    "<p>Before text</p><select><option>x</option><p>para words</p><h1>Title here</h1>"
                    "<a href=\"/next.html\">next page</a><img src=\"/pic.png\" alt=\"A cup\">",
                    "text/html");
  });
  srv.server().Get("/next.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html lang=en><head><title>Next</title></head><body><p>The next page.</p>",
                    "text/html");
  });
  srv.start();
  auto pages = crawl_from_home(srv);
  ASSERT_EQ(pages.count(srv.url("/next.html")), 1u) << "the linked page is crawled";
  ASSERT_EQ(pages.count(srv.url("/")), 1u);
  const nlohmann::json& home = pages[srv.url("/")];
  EXPECT_EQ(home.at("headings").at("h1"), nlohmann::json::array({"Title here"}));
  EXPECT_EQ(home.at("internal_links"), nlohmann::json::array({srv.url("/next.html")}));
  EXPECT_EQ(home.at("images"), nlohmann::json::array({srv.url("/pic.png")}));
}

// A click on an SVG a loads the page it names, one on an a in MathML loads
// nothing (checked in Chromium): a crawl follows the home page's only link
// to the second page, an SVG one, and lists it; the MathML one to the third
// page is neither followed nor listed.
TEST(CrawlE2e, AnSvgLinkIsFollowedAndAMathMlOneIsNot) {
  LoopbackServer srv;
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html lang=en><head><title>Teas</title></head><body><p>Our teas.</p>"
                    "<svg width=\"200\" height=\"40\"><a href=\"/second.html\"><rect width=\"200\" height=\"40\"/>"
                    "<text x=\"10\" y=\"25\">Second page</text></a></svg>"
                    "<math><a href=\"/third.html\"><mi>x</mi></a></math>",
                    "text/html");
  });
  for (const std::string name : {"second", "third"}) {
    srv.server().Get("/" + name + ".html", [name](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html lang=en><head><title>" + name + "</title></head><body><p>The " + name +
                          " page.</p>",
                      "text/html");
    });
  }
  srv.start();
  auto pages = crawl_from_home(srv);
  std::set<std::string> urls;
  for (const auto& [url, page] : pages) urls.insert(url);
  EXPECT_EQ(urls, (std::set<std::string>{srv.url("/"), srv.url("/second.html")}));
  ASSERT_EQ(pages.count(srv.url("/")), 1u);
  EXPECT_EQ(pages[srv.url("/")].at("internal_links"), nlohmann::json::array({srv.url("/second.html")}));
}

// A site of HTML pages whose server resets the connection of a HEAD
// request for one path once it has read the request (a GET of that path
// gets its page); each answer closes its connection.
quenlow::testing::RawHttpServer::Answer site_resetting_head_of(std::map<std::string, std::string> pages,
                                                              std::string reset_path) {
  return [pages = std::move(pages), reset_path = std::move(reset_path)](int fd, std::string& received) {
    std::string method, path;
    std::istringstream(received.substr(0, received.find("\r\n"))) >> method >> path;
    if (method == "HEAD" && path == reset_path) {
      // Closed with a zero linger time, the socket sends a reset.
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    const auto page = pages.find(path);
    const std::string body = page == pages.end() ? "" : page->second;
    quenlow::testing::send_all(fd, std::string("HTTP/1.1 ") + (page == pages.end() ? "404 Not Found" : "200 OK") +
                                       "\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                       (method == "HEAD" ? "" : body));
  };
}

// A linked page whose header request fails is left out of the report and
// the run succeeds, as before, and one warning line names the page and the
// error: a page that failed is told from one that was never linked.
TEST(CrawlE2e, APageWhoseHeaderRequestFailsIsNamedInTheLog) {
  const quenlow::testing::RawHttpServer site(site_resetting_head_of(
      {{"/", "<!DOCTYPE html><html lang=en><head><title>Teas</title></head><body><p>Our teas.</p>"
             "<a href=\"/next.html\">next page</a> <a href=\"/gone.html\">gone page</a>"},
       {"/next.html", "<!DOCTYPE html><html lang=en><head><title>Next</title></head><body><p>The next page.</p>"},
       {"/gone.html", "<!DOCTYPE html><html lang=en><head><title>Gone</title></head><body><p>Never read.</p>"}},
      "/gone.html"));
  TempDir dir;
  const std::string report = dir.file("reset.jsonl");
  const std::string log = dir.file("run.log");
  auto r = run_quenlow({"--url-to-begin-crawl", site.base_url() + "/", "--output-type", "jsonl", "--output-file",
                        report, "--log-file", log, "--disable-external-links", "--rate-limit", "0"});
  const std::string log_text = read_file(log);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << log_text;
  EXPECT_TRUE(contains(log_text, "Crawl completed successfully! Output saved to: " + report + "\n")) << log_text;
  std::set<std::string> pages;
  for (const auto& page : json_values(read_file(report))) pages.insert(page.at("url").get<std::string>());
  EXPECT_EQ(pages, (std::set<std::string>{site.base_url() + "/", site.base_url() + "/next.html"}));

  std::vector<std::string> failures;
  std::istringstream lines(log_text);
  for (std::string line; std::getline(lines, line);) {
    if (contains(line, "HEAD request failed")) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 1u) << log_text;
  const std::string prefix = "HEAD request failed for " + site.base_url() + "/gone.html" + ": ";
  EXPECT_EQ(failures[0].rfind(prefix, 0), 0u) << failures[0];
  EXPECT_TRUE(contains(failures[0].substr(prefix.size()), "Connection reset by peer")) << failures[0];
}

TEST(CrawlE2e, UnreachableStartUrlFailsCleanly) {
  std::string dead;
  {
    LoopbackServer gone;
    gone.start();
    dead = gone.url("/");
  }  // nothing listens on that port any more
  TempDir dir;
  const std::string report = dir.file("dead.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", dead, "--output-type", "jsonl", "--output-file", report});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "Headless crawl failed: ")) << r.err;
  EXPECT_FALSE(contains(r.out, "Crawl completed successfully"));
  EXPECT_EQ(read_file(report), "");
}

TEST(CrawlE2e, StartUrlThatIsNotAUrlFails) {
  TempDir dir;
  RunOptions opts;
  opts.working_dir = dir.path();
  auto r = run_quenlow({"--url-to-begin-crawl", "not a url", "--output-type", "jsonl"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "Error during crawl: Invalid URL\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Headless crawl failed: Invalid URL\n")) << r.err;
  // The report is named and created before the crawl starts.
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    found = found || e.path().filename().string().rfind("invalid-url_", 0) == 0;
  }
  EXPECT_TRUE(found);
}

const std::string URL_PROMPT = "Please enter the URL to begin the crawl: ";

// Runs the executable on a pseudo-terminal, answering the prompts. Its
// standard input is always the terminal; its standard output goes to the
// terminal too, or into a pipe (as in `quenlow | tee log`, standard error
// with it), or into a file (as in `quenlow > crawl.log`, standard error
// staying on the terminal).
enum class Output { Terminal, Pipe, File };

struct PtyRun {
  int exit_code = -1;
  std::string transcript;  // what the terminal showed
  std::string output;      // what went into the pipe or the file
};

// Each (prompt, keys) pair: once the prompt has been shown (after the
// previous answer), on the terminal or in the output, the keys are typed
// on the terminal.
using Answers = std::vector<std::pair<std::string, std::string>>;

PtyRun run_on_pty(const std::vector<std::string>& args, const Answers& answers, const std::string& home,
                  const std::string& cwd, Output output = Output::Terminal) {
  TempDir scratch;
  const std::string script = scratch.file("pty_run.py");
  quenlow::testing::write_file(script, R"PY(
import os, pty, sys, select, json, signal, time
cfg = json.load(open(sys.argv[1]))
mode = cfg["output"]
out_read = None
if mode == "terminal":
    pid, fd = pty.fork()
else:
    fd, terminal = pty.openpty()  # the answers go in through fd
    if mode == "pipe":
        out_read, out_write = os.pipe()
    else:
        out_write = os.open(cfg["output_file"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        out_read = os.open(cfg["output_file"], os.O_RDONLY)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        os.dup2(terminal, 0)
        os.dup2(out_write, 1)
        os.dup2(out_write if mode == "pipe" else terminal, 2)
    else:
        os.close(terminal)
        os.close(out_write)
if pid == 0:
    os.chdir(cfg["cwd"])
    os.environ["HOME"] = cfg["home"]
    os.execv(cfg["argv"][0], cfg["argv"])
sources = [fd] + ([out_read] if out_read is not None else [])
texts = {source: b"" for source in sources}
marks = {source: 0 for source in sources}
answers = [(p.encode(), a.encode()) for p, a in cfg["answers"]]
watched = [fd] + ([out_read] if mode == "pipe" else [])
last_data = time.monotonic()
killed = False
while watched:
    # A file is never waited on: it is read again after every short wait.
    r, _, _ = select.select(watched, [], [], 0.1 if mode == "file" else 120)
    if mode == "file":
        r.append(out_read)
    got = False
    for source in r:
        try:
            data = os.read(source, 65536)
        except OSError:
            data = b""
        if data:
            texts[source] += data
            got = True
        elif source in watched:
            watched.remove(source)
    if got:
        last_data = time.monotonic()
    elif time.monotonic() - last_data > 120 and not killed:
        os.kill(pid, signal.SIGKILL)  # a prompt never came: do not wait forever
        killed = True
    # Answer each prompt once it has been shown after the previous answer.
    while answers:
        prompt = answers[0][0]
        shown = [source for source in sources if prompt in texts[source][marks[source]:]]
        if not shown:
            break
        end = texts[shown[0]].index(prompt, marks[shown[0]]) + len(prompt)
        for source in sources:
            marks[source] = len(texts[source])
        marks[shown[0]] = end
        os.write(fd, answers[0][1])
        answers.pop(0)
_, status = os.waitpid(pid, 0)
while mode == "file":
    data = os.read(out_read, 65536)
    if not data:
        break
    texts[out_read] += data
open(cfg["transcript"], "wb").write(texts[fd])
open(cfg["output_text"], "wb").write(texts[out_read] if out_read is not None else b"")
sys.exit(os.waitstatus_to_exitcode(status))
)PY");
  nlohmann::json cfg;
  std::vector<std::string> argv = {QUENLOW_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  cfg["argv"] = argv;
  cfg["home"] = home;
  cfg["cwd"] = cwd;
  cfg["transcript"] = scratch.file("transcript.txt");
  cfg["output_text"] = scratch.file("output.txt");
  cfg["output_file"] = scratch.file("stdout.log");
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [prompt, keys] : answers) list.push_back({prompt, keys});
  cfg["answers"] = list;
  cfg["output"] = output == Output::Terminal ? "terminal" : output == Output::Pipe ? "pipe" : "file";
  quenlow::testing::write_file(scratch.file("cfg.json"), cfg.dump());
  PtyRun run;
  const std::string cmd = "python3 " + script + " " + scratch.file("cfg.json");
  const int status = std::system(cmd.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.transcript = read_file(scratch.file("transcript.txt"));
  run.output = read_file(scratch.file("output.txt"));
  return run;
}

TEST_F(CrawlE2eTest, InteractiveRunAsksForTheUrlAndTheFolder) {
  TempDir home;
  TempDir cwd;
  // The URL with blanks around it is accepted; the folder answer has no
  // extension, so the report is named inside that folder.
  auto run = run_on_pty({"--output-type", "jsonl", "--disable-external-links", "--max-pages", "2"},
                        {{URL_PROMPT, "  " + url("/") + "  \r"},
                         {"Enter the directory to save the crawl output [", "answers\r"},
                         {"Press ENTER to exit...", "\r"}},
                        home.path(), cwd.path());
  EXPECT_EQ(run.exit_code, 0) << run.transcript;
  EXPECT_TRUE(contains(run.transcript, "Running in interactive mode")) << run.transcript;
  EXPECT_TRUE(contains(run.transcript, "Enter the directory to save the crawl output [" + home.path() + "]: "))
      << run.transcript;
  const std::filesystem::path folder = std::filesystem::path(cwd.path()) / "answers";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << run.transcript;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".jsonl");
  EXPECT_EQ(files[0].filename().string().rfind("127-0-0-1_", 0), 0u) << files[0];
  EXPECT_EQ(json_values(read_file(files[0].string())).size(), 2u);
  EXPECT_TRUE(contains(run.transcript, "Crawl completed successfully! Output saved to: answers/")) << run.transcript;
}

// With standard output in a pipe the prompts still reach the user before
// the program waits for an answer: on the terminal, where the answers are
// typed, while the log lines go into the pipe.
TEST_F(CrawlE2eTest, PromptsAreShownWhenTheOutputGoesIntoAPipe) {
  TempDir home;
  TempDir cwd;
  auto run = run_on_pty({"--output-type", "jsonl", "--disable-external-links", "--max-pages", "1"},
                        {{URL_PROMPT, url("/") + "\r"},
                         {"Enter the directory to save the crawl output [", "answers\r"},
                         {"Press ENTER to exit...", "\r"}},
                        home.path(), cwd.path(), Output::Pipe);
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.output;
  EXPECT_TRUE(contains(run.output, "Crawl completed successfully! Output saved to: answers/")) << run.output;
  EXPECT_TRUE(contains(run.transcript, URL_PROMPT)) << run.transcript;
  EXPECT_FALSE(contains(run.output, URL_PROMPT)) << run.output;
}

// `quenlow > crawl.log` at a terminal: the prompts, the answer to a bad URL
// and the final wait for Enter are shown on the terminal and the answers
// typed there are read; the log lines go into the file, and nothing of the
// dialogue does.
TEST_F(CrawlE2eTest, PromptsAreShownOnTheTerminalWhenTheOutputGoesIntoAFile) {
  TempDir home;
  TempDir cwd;
  auto run = run_on_pty({"--output-type", "jsonl", "--disable-external-links", "--max-pages", "1"},
                        {{URL_PROMPT, "example.com\r"},
                         {URL_PROMPT, url("/") + "\r"},
                         {"Enter the directory to save the crawl output [", "answers\r"},
                         {"Press ENTER to exit...", "\r"}},
                        home.path(), cwd.path(), Output::File);
  EXPECT_EQ(run.exit_code, 0) << run.transcript << run.output;
  const std::string dialogue[] = {
      URL_PROMPT,
      "Invalid URL format: ",
      "Enter the directory to save the crawl output [" + home.path() + "]: ",
      "Press ENTER to exit...",
  };
  for (const std::string& text : dialogue) {
    EXPECT_TRUE(contains(run.transcript, text)) << text << "\n" << run.transcript;
    EXPECT_FALSE(contains(run.output, text)) << text << "\n" << run.output;
  }
  for (const char* log_line :
       {"Running in interactive mode", "Crawl completed successfully! Output saved to: answers/"}) {
    EXPECT_TRUE(contains(run.output, log_line)) << log_line << "\n" << run.output;
    EXPECT_FALSE(contains(run.transcript, log_line)) << log_line << "\n" << run.transcript;
  }
  const std::filesystem::path folder = std::filesystem::path(cwd.path()) / "answers";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << run.transcript;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(json_values(read_file(files[0].string())).size(), 1u);
}

TEST(CrawlE2e, InteractiveUrlPromptAsksAgainForABadUrl) {
  TempDir home;
  // Three bad answers, then end of input at the fourth ask. The answers come
  // through a pipe: how a pseudo-terminal delivers an end-of-file key differs
  // between kernels and sandboxes, a closed pipe does not.
  RunOptions opts;
  opts.env["HOME"] = home.path();
  opts.stdin_text = "example.com\nmailto:someone@example.com\nftp://example.com/\n";
  auto r = run_quenlow({}, opts);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Running in interactive mode")) << r.out;
  EXPECT_TRUE(contains(r.out, "Invalid URL format: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Invalid URL: Please include a valid protocol (e.g., http:// or https://) and a domain."))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Invalid URL: Only http:// and https:// URLs can be crawled.")) << r.out;
  EXPECT_TRUE(contains(r.out + r.err, "Aborted by user.")) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
}

}  // namespace
