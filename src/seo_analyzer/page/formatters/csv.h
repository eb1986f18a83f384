// The CSV form of a page's output record: one record of three fields
// (section, key, value) per fact of the page, no header row. Fields are
// quoted only when they hold a comma, a double quote, CR or LF. A text cell
// that a spreadsheet would run as a formula (leading "=", "+", "-", "@",
// tab or CR) gets a leading apostrophe.
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/page_output.h"

namespace quenlow::seo_analyzer::formatters::csv {

class CsvWriter {
 public:
  // One record of text cells (neutralised against formulas).
  void record(std::string_view section, std::string_view key, std::string_view value);
  // One record whose value is a number written by us (kept as it is).
  void number_record(std::string_view section, std::string_view key, std::string_view number);

  std::string take() { return std::move(out_); }

 private:
  void field(std::string_view text, bool neutralise);
  std::string out_;
};

Result<std::string> to_csv(const PageOutput& output);

void write_basic_info_csv(CsvWriter& writer, std::string_view section, std::string_view key,
                          const std::optional<std::string>& value);
void write_web_vitals_csv(CsvWriter& writer, const PageOutput& output);
void write_headings_csv(CsvWriter& writer, const std::optional<TextGroups>& headings);
void write_additional_info_csv(CsvWriter& writer, const std::optional<TextGroups>& additional_info);
void write_css_analysis_csv(CsvWriter& writer, const std::optional<CssAnalysisResult>& css);
void write_anthropic_analysis_csv(CsvWriter& writer, const std::optional<AnthropicAnalysisResult>& review);

}  // namespace quenlow::seo_analyzer::formatters::csv
