// Shared helpers of the analyzer tests: run an analyzer on a snippet of
// HTML and read back the keys of its findings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::testing {

// The message keys of the findings, in order ("-" for a finding without key).
inline std::vector<std::string> keys_of(const std::vector<WarningOutput>& findings) {
  std::vector<std::string> keys;
  for (const WarningOutput& f : findings) keys.push_back(f.key.value_or("-"));
  return keys;
}

inline std::vector<std::string> messages_of(const std::vector<WarningOutput>& findings) {
  std::vector<std::string> messages;
  for (const WarningOutput& f : findings) messages.push_back(f.message);
  return messages;
}

// The findings of one run of the analyzer on the page; fails the test when
// the analyzer returns an error.
inline std::vector<WarningOutput> run(Analyzer& analyzer, const std::string& html,
                                      const std::string& page_url = "https://example.com/page.html") {
  const html::Document document = html::Document::parse(html);
  auto url = url::Url::parse(page_url);
  EXPECT_TRUE(url.ok()) << page_url;
  if (!url.ok()) return {};
  auto findings = analyzer.analyze(document, url.value());
  EXPECT_TRUE(findings.ok()) << (findings.ok() ? "" : findings.error().text());
  return findings.ok() ? std::move(findings.value()) : std::vector<WarningOutput>{};
}

// English messages for every analyzer test.
class AnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(I18n::init("en").ok()); }
};

}  // namespace quenlow::seo_analyzer::testing
