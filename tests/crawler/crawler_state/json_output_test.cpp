// The "json-files" report: the index file after every page, the folder the
// writer chooses, and the page files.
#include "seo_analyzer/crawler/crawler_state/json_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crawler/crawler_state/folder_output_fixture.h"
#include "support/run_binary.h"

namespace quenlow::seo_analyzer {
namespace {

namespace fs = std::filesystem;
using testing::FolderOutputTest;

TEST(JsonIndexEntry, EscapesWhatJsonNeeds) {
  EXPECT_EQ(json_index_entry("https://h/a", "h_a.json"), "  {\"url\": \"https://h/a\", \"filename\": \"h_a.json\"}");
  EXPECT_EQ(json_index_entry("https://h/\"q\\\x01", "x.json"),
            "  {\"url\": \"https://h/\\\"q\\\\\\u0001\", \"filename\": \"x.json\"}");
}

TEST(AppendJsonIndexEntry, EveryStartingPointGivesAValidArray) {
  quenlow::testing::TempDir dir;
  const std::string path = dir.file("index.json");
  const std::string e = "  {\"url\": \"u\", \"filename\": \"f.json\"}";
  const std::string one = "[\n" + e + "\n]";
  const std::string two = "[\n" + e + "\n,\n" + e + "\n]";
  // Whatever the file starts with (nothing, blanks, a lone "[", an empty array, a finished array
  // or one missing its "]"), the result is a valid array with the new entry last and entries
  // joined by "\n,\n".
  const std::pair<std::string, std::string> cases[] = {
      {"", one},                              // empty
      {"  \n", one},                          // white space only
      {"[\n", one},                           // freshly prepared
      {"[", one},
      {"[]", one},                            // an empty array
      {"[ ]\n", one},
      {one, two},                             // the usual case
      {one + "\n", two},                      // a line feed after the "]"
      {one + "  \n\n", two},
      {"[\n" + e, two},                      // its "]" never written
  };
  for (const auto& [before, after] : cases) {
    quenlow::testing::write_file(path, before);
    ASSERT_TRUE(append_json_index_entry(path, e)) << before;
    const std::string text = quenlow::testing::read_file(path);
    EXPECT_EQ(text, after) << "from: " << before;
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
  }
  // The index is not created here.
  EXPECT_FALSE(append_json_index_entry(dir.file("missing.json"), e));
}

// The writer takes its folder from OUTPUT_DIR when that is set, so each test starts with it unset
// and puts back the caller's value afterwards.
class JsonFilesTest : public FolderOutputTest {
 protected:
  void SetUp() override {
    FolderOutputTest::SetUp();
    if (const char* old = std::getenv("OUTPUT_DIR")) saved_ = old;
    ::unsetenv("OUTPUT_DIR");
  }
  void TearDown() override {
    if (saved_) ::setenv("OUTPUT_DIR", saved_->c_str(), 1);
    else ::unsetenv("OUTPUT_DIR");
    FolderOutputTest::TearDown();
  }
  std::optional<std::string> saved_;
};

TEST_F(JsonFilesTest, WritesIntoTheNamedFolderAndKeepsTheIndexComplete) {
  CrawlerState state = make_state(OutputType::JsonFiles);
  const std::string base = (dir_ / "report").string();
  state.html_output_dir->write([&](auto& d) { d = base; });
  const std::vector<std::string> urls = {"https://example.com/", "http://example.com/",
                                         "https://example.com/q?\"x\"=\\y"};
  // A repeated URL path gets "-2", and the quote and backslash of the third URL stay in its file
  // name.
  const std::vector<std::string> files = {"example.com_.json", "example.com_-2.json", "example.com_q_\"x\"_\\y.json"};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // The index is parsed after every page, so it must be a complete array at each step and not
    // only at the end.
    ASSERT_TRUE(state.write_page_json(*page(urls[i], std::string("T"))));
    const auto index = nlohmann::json::parse(read(fs::path(base) / "index.json"));
    ASSERT_EQ(index.size(), i + 1);
    EXPECT_EQ(index[i]["url"], urls[i]);
    EXPECT_EQ(index[i]["filename"], files[i]);
    const auto written = nlohmann::json::parse(read(fs::path(base) / "pages" / files[i]));
    EXPECT_EQ(written["url"], urls[i]);
  }
  // The first write records the folder it used, and later pages reuse it.
  EXPECT_EQ(state.json_output_dir->copy(), base);
  const std::string e0 = json_index_entry(urls[0], files[0]);
  const std::string e1 = json_index_entry(urls[1], files[1]);
  const std::string e2 = json_index_entry(urls[2], files[2]);
  EXPECT_EQ(read(fs::path(base) / "index.json"), "[\n" + e0 + "\n,\n" + e1 + "\n,\n" + e2 + "\n]");
  // The first write logs two lines for setting up the folder before it logs its first page file.
  EXPECT_EQ(lines_[0], "Initializing JSON output directory structure in: " + base);
  EXPECT_EQ(lines_[1], "JSON output structure initialized at: " + base);
  EXPECT_EQ(lines_[2], "Writing page JSON file: " + base + "/pages/example.com_.json");
}

TEST_F(JsonFilesTest, OutputDirOverridesAndAnEarlierIndexIsExtended) {
  const std::string base = (dir_ / "from-env").string();
  fs::create_directories(base);
  // The older index ends with a line feed, and the new entry must still join it as a second array
  // element.
  quenlow::testing::write_file(base + "/index.json", "[\n  {\"url\": \"old\", \"filename\": \"old.json\"}\n]\n");
  ::setenv("OUTPUT_DIR", base.c_str(), 1);
  CrawlerState state = make_state(OutputType::JsonFiles);
  state.html_output_dir->write([&](auto& d) { d = (dir_ / "named").string(); });
  ASSERT_TRUE(state.write_page_json(*page("https://example.com/new", std::nullopt)));
  const auto index = nlohmann::json::parse(read(fs::path(base) / "index.json"));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0]["url"], "old");
  EXPECT_EQ(index[1]["filename"], "example.com_new.json");
  // OUTPUT_DIR takes precedence, so the folder named in the state is never created.
  EXPECT_FALSE(fs::exists(dir_ / "named"));
}

TEST_F(JsonFilesTest, AFolderThatCannotBeMadeIsTriedAgainOnTheNextPage) {
  CrawlerState state = make_state(OutputType::JsonFiles);
  const std::string base = (dir_ / "blocked").string();
  // A plain file at the target path makes creating the folder fail.
  quenlow::testing::write_file(base, "a file where the folder should be");
  state.html_output_dir->write([&](auto& d) { d = base; });
  auto first = state.write_page_json(*page("https://example.com/", std::nullopt));
  ASSERT_FALSE(first);
  // No folder is recorded after the failure, so the next page tries to create it again instead of
  // using a broken path.
  EXPECT_EQ(state.json_output_dir->copy(), std::nullopt);
  fs::remove(base);
  ASSERT_TRUE(state.write_page_json(*page("https://example.com/", std::nullopt)));
  // The index holds only the page written after the retry.
  EXPECT_EQ(nlohmann::json::parse(read(fs::path(base) / "index.json")).size(), 1u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
