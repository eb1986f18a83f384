// Sitemap crawls by the real executable: the example site's sitemap.xml (as
// the demo serves it), the JSON Lines report of a sitemap run with the JSON
// format, and a start sitemap that cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/utils/text/unicode.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::vector<std::string> report_urls(const std::string& jsonl) {
  std::vector<std::string> urls;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) urls.push_back(nlohmann::json::parse(line).at("url"));
  return urls;
}

// The example site on loopback, with its sitemap naming the port in use (as
// examples/demo.sh serves it).
class SitemapE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(std::string(QUENLOW_SOURCE_DIR) + "/examples/site", site_.path(), fs::copy_options::recursive);
    ASSERT_TRUE(srv_.server().set_mount_point("/", site_.path()));
    srv_.start();
    const std::string sitemap = site_.file("sitemap.xml");
    quenlow::testing::write_file(
        sitemap, quenlow::seo_analyzer::text::replace_all(read_file(sitemap), "SITE_PORT", std::to_string(srv_.port())));
  }
  std::string url(const std::string& path) const { return srv_.url(path); }

  TempDir site_;
  LoopbackServer srv_;
};

TEST_F(SitemapE2eTest, ExampleSitemapIsCrawled) {
  TempDir dir;
  const std::string report = dir.file("sitemap.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/sitemap.xml"), "--is-sitemap", "--output-type", "jsonl",
                        "--output-file", report, "--disable-external-links", "--rate-limit", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Crawl completed successfully! Output saved to: " + report + "\n"));

  // Every page the sitemap lists is in the report, but for one of the two
  // posts with the same content; the loop also follows the pages' links.
  const auto urls = report_urls(read_file(report));
  const std::set<std::string> got(urls.begin(), urls.end());
  EXPECT_EQ(got.size(), urls.size()) << "a page is written twice";
  const std::string sitemap = read_file(site_.file("sitemap.xml"));
  const std::regex loc("<loc>([^<]*)</loc>");
  std::size_t listed = 0;
  for (auto it = std::sregex_iterator(sitemap.begin(), sitemap.end(), loc); it != std::sregex_iterator(); ++it) {
    ++listed;
    const std::string page = (*it)[1].str();
    if (page == url("/blog/brewing-green-tea.html") || page == url("/blog/green-tea-brewing-guide.html")) continue;
    EXPECT_TRUE(got.count(page)) << page;
  }
  EXPECT_EQ(listed, 12u);
  EXPECT_EQ(got.count(url("/blog/brewing-green-tea.html")) + got.count(url("/blog/green-tea-brewing-guide.html")), 1u);
  EXPECT_FALSE(got.count(url("/sitemap.xml")));
}

TEST_F(SitemapE2eTest, JsonFormatWritesJsonLinesBesideAnEmptyJsonFile) {
  TempDir cwd;
  RunOptions opts;
  opts.working_dir = cwd.path();
  auto r = run_quenlow({"--url-to-begin-crawl", url("/sitemap.xml"), "--is-sitemap", "--output-type", "json",
                        "--disable-external-links", "--max-pages", "1"},
                       opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Using JSONL format for sitemap output\n")) << r.out;

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(cwd.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files[0].extension(), ".json");
  EXPECT_EQ(files[1].extension(), ".jsonl");
  EXPECT_EQ(files[0].stem(), files[1].stem());
  EXPECT_EQ(fs::file_size(files[0]), 0u);
  EXPECT_EQ(report_urls(read_file(files[1].string())).size(), 1u);
  EXPECT_THAT(r.out, HasSubstr("Crawl completed successfully! Output saved to: " + files[1].filename().string() + "\n"))
      << r.out;
}

TEST_F(SitemapE2eTest, StartSitemapThatCannotBeReadFailsTheRun) {
  TempDir dir;
  const std::string report = dir.file("r.jsonl");
  // An HTML page is no sitemap: its meta element is never closed.
  auto r = run_quenlow({"--url-to-begin-crawl", url("/about.html"), "--is-sitemap", "--output-type", "jsonl",
                        "--output-file", report});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("Error: ")) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Failed to read the sitemap " + url("/about.html") + ": XML error at line ")) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("Crawl completed successfully")));
}

TEST_F(SitemapE2eTest, GzipFileAsStartSitemapIsCrawled) {
  // A sitemap.xml.gz as servers often send it: the gzip file itself, with
  // no Content-Encoding.
  quenlow::testing::write_file(site_.file("sitemap.xml.gz"),
                               quenlow::testing::gzip(read_file(site_.file("sitemap.xml"))));
  TempDir dir;
  const std::string report = dir.file("r.jsonl");
  auto r = run_quenlow({"--url-to-begin-crawl", url("/sitemap.xml.gz"), "--is-sitemap", "--output-type", "jsonl",
                        "--output-file", report, "--disable-external-links", "--rate-limit", "0", "--max-pages", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto urls = report_urls(read_file(report));
  EXPECT_EQ(urls.size(), 2u) << r.out;
  for (const auto& page : urls) EXPECT_EQ(page.rfind(url("/"), 0), 0u) << page;
}

// The peak resident memory of a run, from /usr/bin/time's report on
// standard error, in KiB.
long peak_kib(const std::string& err) {
  const std::string label = "Maximum resident set size (kbytes): ";
  const auto at = err.find(label);
  return at == std::string::npos ? -1 : std::stol(err.substr(at + label.size()));
}

TEST_F(SitemapE2eTest, StartSitemapThatIsNotXmlFailsTheRunWithBoundedMemory) {
  // Sixteen members of 64 MiB of spaces each: a gigabyte in about 1 MB.
  std::string bomb = quenlow::testing::gzip("<urlset>");
  const std::string spaces = quenlow::testing::gzip(std::string(std::size_t{64} << 20, ' '));
  for (int i = 0; i < 16; ++i) bomb += spaces;
  struct Case {
    std::string file;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"garbage.xml", std::string("\x00\x01\x02garbage\xff\xfe<loc>", 17),
       ": the document is not XML (a sitemap is an XML file, plain or compressed with gzip)"},
      {"bomb.xml.gz", bomb,
       ": the gzip-compressed sitemap cannot be read: the decompressed data exceeds the limit of 52428800 bytes"},
  };
  const auto time = quenlow::testing::find_program("time");
  ASSERT_TRUE(time) << "the time program measures the run's memory";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    quenlow::testing::write_file(site_.file(c.file), c.bytes);
    TempDir dir;
    auto r = quenlow::testing::run_program(
        *time, {"-v", QUENLOW_BINARY, "--url-to-begin-crawl", url("/" + c.file), "--is-sitemap", "--output-type",
                "jsonl", "--output-file", dir.file("r.jsonl")});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("Error: ")) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the sitemap " + url("/" + c.file) + c.error)) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Crawl completed successfully")));
    // Decompression stops at the bound: far from the gigabyte the bomb holds.
    const long peak = peak_kib(r.err);
    EXPECT_GT(peak, 0) << r.err;
    EXPECT_LT(peak, 256 * 1024) << r.err;
  }
}

}  // namespace
