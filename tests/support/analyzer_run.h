// Running one rule-based analyzer over an HTML snippet in a test, with the
// English message tables loaded and log lines kept instead of printed.
//
//   quenlow::testing::AnalyzerTest (a fixture) and
//   auto findings = run(analyzer, "<img src=a.png>");
//   EXPECT_EQ(keys(findings), (Keys{"web_vitals.image_missing_dimensions"}));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::testing {

using Keys = std::vector<std::string>;
using Findings = std::vector<seo_analyzer::WarningOutput>;

inline constexpr std::string_view PAGE_URL = "https://example.com/page.html";

// The keys of the findings, in order ("" for a finding without key).
inline Keys keys(const Findings& findings) {
  Keys out;
  for (const auto& f : findings) out.push_back(f.key.value_or(""));
  return out;
}

inline Keys messages(const Findings& findings) {
  Keys out;
  for (const auto& f : findings) out.push_back(f.message);
  return out;
}

// Parses the snippet as a whole document and runs the analyzer once. The
// analyzer must not fail.
inline Findings run(seo_analyzer::Analyzer& analyzer, std::string_view html, std::string_view url = PAGE_URL) {
  const auto document = seo_analyzer::html::Document::parse(html);
  auto page_url = seo_analyzer::url::Url::parse(url);
  EXPECT_TRUE(page_url.ok());
  auto findings = analyzer.analyze(document, page_url.value());
  EXPECT_TRUE(findings.ok()) << (findings.ok() ? "" : findings.error().text());
  return findings.ok() ? findings.value() : Findings{};
}

class AnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(seo_analyzer::I18n::init("en").ok());
    seo_analyzer::logging::set_sink_for_testing(
        [this](seo_analyzer::logging::Level, std::string_view line) { log_lines.emplace_back(line); });
  }
  void TearDown() override { seo_analyzer::logging::reset_for_testing(); }

  std::vector<std::string> log_lines;
};

}  // namespace quenlow::testing
