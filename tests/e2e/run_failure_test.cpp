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

// A start URL that is not http or https would crawl nothing: the run fails
// instead of ending as an empty success.
TEST(RunFailureE2e, StartUrlThatIsNoWebUrlEndsWithStatusOne) {
  TempDir dir;
  const std::string report = dir.file("out.jsonl");
  auto r = run_quenlow(
      {"--url-to-begin-crawl", "ftp://127.0.0.1/", "--output-type", "jsonl", "--output-file", report,
       "--disable-external-links"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: \"Only http and https URLs can be crawled: ftp://127.0.0.1/\""), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Crawl completed successfully"), std::string::npos) << r.out;
  EXPECT_EQ(quenlow::testing::read_file(report), "");
}
