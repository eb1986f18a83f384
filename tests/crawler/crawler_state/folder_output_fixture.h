// A crawl state and pages for the tests of the two folder writers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"

namespace quenlow::seo_analyzer::testing {

// Gives each test its own temporary folder and collects every logged line in lines_, so a test can
// check the files written and the exact messages in order.
class FolderOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is edited through data() and
    // afterwards holds the created folder's path.
    std::string pattern = std::filesystem::temp_directory_path() / "folder-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The expected headings and log texts in the tests are English, so the messages must load in
    // "en" before anything is rendered or logged.
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level, std::string_view text) { lines_.emplace_back(text); });
  }
  void TearDown() override {
    // The sink captures `this`, so it is reset before the fixture goes away and before the folder
    // is removed.
    logging::reset_for_testing();
    std::filesystem::remove_all(dir_);
  }

  CrawlerState make_state(OutputType type) {
    // Only output_type differs between the tests. A zero rate limit, one concurrent request and no
    // external links are the same for all of them.
    CrawlerConfig config;
    config.rate_limit = 0;
    config.concurrent_requests = 1;
    config.output_type = type;
    config.disable_external_links = true;
    return CrawlerState::create(config);
  }

  // A finished page with a title, `issues` findings and the keywords given.
  static std::shared_ptr<Page> page(const std::string& url, std::optional<std::string> title, std::size_t issues = 0,
                                    std::vector<KeywordAnalysis> keywords = {}) {
    auto created = Page::create(url, "https://example.com/", true, true, "utf-8");
    EXPECT_TRUE(created.ok());
    auto p = std::make_shared<Page>(std::move(created.value()));
    p->metadata.title = std::move(title);
    for (std::size_t i = 0; i < issues; ++i) {
      // Every finding uses the same rule key and differs only in its message, numbered from 0, so
      // `issues` is the number of warnings.
      p->warnings.push_back({"Finding " + std::to_string(i), std::string("css.important_usage")});
    }
    p->content.keywords = std::move(keywords);
    return p;
  }

  static void add(CrawlerState& state, std::shared_ptr<Page> p) {
    // The page goes into the shared page list through the state's write accessor, the list that
    // the folder writers report on.
    state.pages->write([&](auto& pages) { pages.push_back(std::move(p)); });
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
  std::vector<std::string> lines_;
};

}  // namespace quenlow::seo_analyzer::testing
