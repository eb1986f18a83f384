// The record of a page's CSS analysis, kept whole by the page and printed by
// the reports.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "seo_analyzer/warning_output.h"

namespace quenlow::seo_analyzer {

struct StylesheetInfo {
  std::optional<std::string> url;          // none for inline records
  std::optional<std::string> media_query;  // the media attribute, when present
  bool is_inline = false;                  // written "inline" in every serialised form
  std::optional<std::size_t> size;         // byte length of a style element's content
  std::vector<WarningOutput> issues;

  bool operator==(const StylesheetInfo&) const = default;
};

// Sets of text are ordered, so that reports list their members the same
// way on every run.
using TextSet = std::set<std::string>;

struct CssAnalysisResult {
  std::vector<StylesheetInfo> stylesheets;
  std::size_t inline_styles_count = 0;
  TextSet unique_colors;
  TextSet used_units;
  TextSet vendor_prefixes;
  TextSet media_queries;
  std::vector<WarningOutput> important_declarations;
  std::vector<WarningOutput> potential_duplicates;
  std::vector<WarningOutput> accessibility_issues;
  std::vector<WarningOutput> performance_issues;

  bool operator==(const CssAnalysisResult&) const = default;
};

}  // namespace quenlow::seo_analyzer
