// The CSS analyzer: the stylesheets a page links, the CSS in its style
// elements and the style attributes of its elements. Nothing is fetched;
// linked stylesheets are recorded, never read.
//
// The page driver runs it directly on every HTML page (it is not in the
// page's analyzer list) and keeps a copy of `result` as the page's CSS
// analysis.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/page/css_analysis.h"

namespace quenlow::seo_analyzer {

class CSSAnalyzer : public Analyzer {
 public:
  // Built from its field values; the defaults are those the page driver uses.
  std::optional<std::string> base_url;              // resolves stylesheet links when set
  std::optional<CssAnalysisResult> result;          // replaced at the start of every run
  std::size_t max_inline_stylesheet_size = 500000;  // bytes of one style element
  std::size_t max_style_attributes = 10;            // elements with a style attribute
  std::size_t max_colors = 20;                      // distinct colours in one style element
  bool check_accessibility = true;                  // colour without background, small fonts
  bool check_performance = true;                    // render-blocking and print stylesheets

  // Never fails. Findings in this order: linked stylesheets, style elements
  // and style attributes, responsive design, accessibility, performance,
  // repeated selectors.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // The per-style-element checks and the style-attribute count: the inline
  // records in document order (the excessive-style-attributes record last)
  // and the number of elements with a style attribute. Adds to the sets and
  // to `important_declarations` of `result`, creating it when there is none.
  std::pair<std::vector<StylesheetInfo>, std::size_t> analyze_inline_styles(const html::Document& document);
};

}  // namespace quenlow::seo_analyzer
