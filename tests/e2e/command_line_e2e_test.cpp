// The command line and the prompts as a user meets them: the real executable
// against a one-page site on 127.0.0.1, run in a scratch folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::RunOptions;
using quenlow::testing::TempDir;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class CommandLineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("<html><head><title>Tea</title></head><body><p>Green tea from the harbour shop.</p></body></html>",
                      "text/html; charset=utf-8");
    });
    srv_.start();
  }

  LoopbackServer srv_;
  std::atomic<int> requests_{0};
};

// A value given to a flag is a usage error, whatever the value; nothing is
// fetched and nothing is written. An "=value" that belongs to an option
// taking a value, or a text with "=" that is the value of such an option, is
// fine.
TEST_F(CommandLineE2eTest, FlagWithAValueIsAUsageError) {
  struct Case {
    std::vector<std::string> extra;
    int status;
  };
  const Case cases[] = {
      {{"--spa=true"}, 2},
      {{"--disable-external-links=true"}, 2},
      {{"--is-sitemap=1"}, 2},
      {{"--spa=false"}, 2},
      {{"--use-gemini-analyzer="}, 2},
      {{"--rate-limit=0", "--user-agent", "-spa=true", "--disable-external-links"}, 0},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.extra) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    TempDir cwd;
    RunOptions opts;
    opts.working_dir = cwd.path();
    std::vector<std::string> args = {"--url-to-begin-crawl", srv_.url("/"), "--output-type", "jsonl",
                                     "--output-file", "report.jsonl", "--max-pages", "1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const int before = requests_.load();
    auto r = run_quenlow(args, opts);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(contains(r.err, "error: ")) << r.err;
      EXPECT_TRUE(contains(r.err, c.extra.front().substr(0, c.extra.front().find('=')))) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(requests_.load(), before);
      EXPECT_TRUE(entries(cwd.path()).empty());
    } else {
      EXPECT_TRUE(contains(read_file(cwd.file("report.jsonl")), "\"title\":\"Tea\"")) << r.out;
    }
  }
}

// An empty --output-file is the current folder: a single-file report is
// named from the host and the time inside it, a folder format writes there.
TEST_F(CommandLineE2eTest, EmptyOutputFileIsTheCurrentFolder) {
  struct Case {
    std::vector<std::string> output;
    const char* report_extension;  // the one file in the folder; "" for a folder format
  };
  const Case cases[] = {
      {{"--output-type", "jsonl", "--output-file", ""}, ".jsonl"},
      {{"--output-file=", "--output-type", "csv"}, ".csv"},
      {{"--output-type", "html-folder", "--output-file", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output[1]);
    TempDir cwd;
    RunOptions opts;
    opts.working_dir = cwd.path();
    std::vector<std::string> args = {"--url-to-begin-crawl", srv_.url("/"), "--disable-external-links",
                                     "--max-pages", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    auto r = run_quenlow(args, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Crawl completed successfully! Output saved to: ")) << r.out;
    if (*c.report_extension) {
      const auto names = entries(cwd.path());
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(names[0].rfind("127-0-0-1_", 0), 0u) << names[0];
      EXPECT_EQ(std::filesystem::path(names[0]).extension(), c.report_extension);
      EXPECT_TRUE(contains(read_file(cwd.file(names[0])), "Tea"));
      EXPECT_TRUE(contains(r.out, names[0] + "\n")) << r.out;
    }
  }
}

// Answers piped in: the prompts are shown although standard input is not a
// terminal, each on a line of its own.
TEST_F(CommandLineE2eTest, PromptsAreShownWhenAnswersComeThroughAPipe) {
  TempDir home, cwd;
  RunOptions opts;
  opts.env["HOME"] = home.path();
  opts.working_dir = cwd.path();
  opts.stdin_is_pipe = true;
  opts.stdin_text = srv_.url("/") + "\nanswers\n\n";
  auto r = run_quenlow({"--output-type", "jsonl", "--disable-external-links", "--max-pages", "1"}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Please enter the URL to begin the crawl: \n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Enter the directory to save the crawl output [" + home.path() + "]: \n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Output saved to: answers/")) << r.out;
  EXPECT_EQ(entries(cwd.path() + "/answers").size(), 1u);
}

}  // namespace
