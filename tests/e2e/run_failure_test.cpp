// Failures that must end a run with status 1 instead of being reported as
// success.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/loopback_server.h"
#include "support/run_binary.h"

using quenlow::testing::LoopbackServer;
using quenlow::testing::run_quenlow;
using quenlow::testing::TempDir;

namespace {

void serve_one_page(LoopbackServer& srv) {
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Tea</title></head><body><p>Green tea and black tea from the harbour "
                    "shop.</p></body></html>",
                    "text/html; charset=utf-8");
  });
  srv.start();
}

}  // namespace

// A keyword model that cannot be built fails the run instead of quietly
// dropping every page's keywords.
TEST(RunFailureE2e, ForcedGpuWithoutCudaEndsWithStatusOne) {
  LoopbackServer srv;
  serve_one_page(srv);
  TempDir dir;
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file",
                        dir.file("out.jsonl"), "--device", "gpu", "--disable-external-links"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: \"Failed to create KeywordExtractionModel: "), std::string::npos) << r.err;
  // A run that fails never reports success.
  EXPECT_EQ(r.out.find("Crawl completed successfully"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Headless crawl failed: Failed to create KeywordExtractionModel: "), std::string::npos)
      << r.err;
}

// A report that cannot be written (a full disk) is not a successful crawl.
TEST(RunFailureE2e, ReportWriteFailureEndsWithStatusOne) {
  LoopbackServer srv;
  serve_one_page(srv);
  TempDir dir;
  const std::string report = dir.file("full.jsonl");
  ASSERT_EQ(::symlink("/dev/full", report.c_str()), 0);
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file", report,
                        "--disable-external-links"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Failed to write the report"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Crawl completed successfully"), std::string::npos) << r.out;
}

// A semantic report that was asked for and could not be written is a failed
// run, reported after the crawl.
TEST(RunFailureE2e, SemanticReportThatCannotBeCreatedEndsWithStatusOne) {
  LoopbackServer srv;
  serve_one_page(srv);
  TempDir dir;
  const std::string report = dir.file("missing-folder/semantic.json");
  auto r = run_quenlow({"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl", "--output-file",
                        dir.file("out.jsonl"), "--semantic-report-path", report, "--disable-external-links"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: \"Failed to create the semantic report " + report + ": No such file or directory\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("log.semantic_report_create_error"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Crawl completed successfully"), std::string::npos) << r.out;
}

// A start URL that gives nothing to crawl is a failed run, not an empty
// success: one that is no page (an image) and one that is not http or https.
TEST(RunFailureE2e, StartUrlThatIsNoPageOrNoWebUrlEndsWithStatusOne) {
  LoopbackServer srv;
  srv.server().Get("/logo.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png");
  });
  srv.start();
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {srv.url("/logo.png"), "Error: \"Failed to crawl the start URL " + srv.url("/logo.png") +
                                 ": not an HTML or XML page (Content-Type image/png)\""},
      {"ftp://127.0.0.1/", "Error: \"Only http and https URLs can be crawled: ftp://127.0.0.1/\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string report = dir.file("out.jsonl");
    auto r = run_quenlow(
        {"--url-to-begin-crawl", c.url, "--output-type", "jsonl", "--output-file", report, "--disable-external-links"});
    EXPECT_EQ(r.exit_code, 1) << c.url << r.out << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Crawl completed successfully"), std::string::npos) << r.out;
    EXPECT_EQ(quenlow::testing::read_file(report), "") << c.url;
  }
}
