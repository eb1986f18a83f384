// Language and locale markup of an HTML page: the html lang attribute and
// its agreement with a content-language declaration, hreflang alternates,
// the declared character encoding, right-to-left support, mixed date
// formats, untranslated-text markers and time elements without a time zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

class InternationalizationAnalyzer : public Analyzer {
 public:
  // Findings in the order of the checks above. Never fails.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // Whether a lang value has the form ll or ll-CC: two lower-case ASCII
  // letters, then optionally a subtag that is not two letters long or is
  // two upper-case ASCII letters; later subtags are not looked at.
  static bool is_valid_lang_code(std::string_view code);

  // What the run gathered; nothing reads it after the call.
  std::vector<std::string> no_translate_texts;
  std::optional<std::string> url;
  std::optional<std::string> lang;
  // The distinct date texts in the order they first appear (the order in
  // which a finding lists them).
  std::vector<std::string> date_formats;
  std::unordered_set<std::string> number_formats;
  std::unordered_set<std::string> currency_formats;
  std::unordered_set<std::string> languages;
  std::unordered_set<std::string> charsets;
  bool has_rtl_support = false;
};

}  // namespace quenlow::seo_analyzer
