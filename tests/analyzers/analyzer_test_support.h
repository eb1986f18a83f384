// Shared helpers of the analyzer tests: run an analyzer on a snippet of
// HTML and read back the keys of its findings, or their messages from a
// table that echoes each key and its parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::testing {

// The piece n times over: large hostile pages.
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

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
inline std::vector<WarningOutput> run(Analyzer& analyzer, std::string_view html,
                                      std::string_view page_url = "https://example.com/page.html") {
  const html::Document document = html::Document::parse(html);
  auto url = url::Url::parse(page_url);
  EXPECT_TRUE(url.ok()) << page_url;
  if (!url.ok()) return {};
  auto findings = analyzer.analyze(document, url.value());
  EXPECT_TRUE(findings.ok()) << (findings.ok() ? "" : findings.error().text());
  return findings.ok() ? std::move(findings.value()) : std::vector<WarningOutput>{};
}

// A message key and the names of its parameters.
struct KeyParams {
  std::string key;
  std::vector<std::string> params;
};

// Installs an "en" table in which each given key reads "key" followed by
// " name={name}" for each parameter, so that a finding shows its key and
// parameters even where the built-in tables have no text for the key.
inline void use_echo_table(const std::vector<KeyParams>& keys) {
  nlohmann::json messages = nlohmann::json::object();
  for (const auto& [key, params] : keys) {
    std::string text = key;
    for (const auto& p : params) text += " " + p + "={" + p + "}";
    messages[key] = text;
  }
  const std::string table = nlohmann::json{{"locale", "en"}, {"messages", messages}}.dump();
  ASSERT_TRUE(I18n::init_from("en", {{"en", table}}, {}).ok());
}

// The messages of the findings, after checking that each starts with its key.
inline std::vector<std::string> echoed(const std::vector<WarningOutput>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) {
    EXPECT_TRUE(f.key && f.message.starts_with(*f.key)) << f.message;
    out.push_back(f.message);
  }
  return out;
}

// English messages for every analyzer test.
class AnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(I18n::init("en").ok()); }
};

}  // namespace quenlow::seo_analyzer::testing
