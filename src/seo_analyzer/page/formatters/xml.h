// The XML form of a page's output record: one "page" element, no
// declaration, no indentation, no attributes. Text is escaped, and
// characters that XML 1.0 forbids are written as U+FFFD so that every
// report is well-formed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/page_output.h"

namespace quenlow::seo_analyzer::formatters::xml {

// A minimal event writer into memory: start tag, text, end tag.
class XmlWriter {
 public:
  void start(std::string_view name);
  void text(std::string_view text);
  // Closes the innermost open element.
  void end();
  // Start tag, escaped text, end tag (never self-closing).
  void element(std::string_view name, std::string_view text);

  // The document so far; fails when elements are still open.
  Result<std::string> finish();

 private:
  std::string out_;
  std::vector<std::string> open_;
};

// Text escaped for element content: & < > ' " as entities, ill-formed UTF-8
// and characters outside the XML 1.0 character range as U+FFFD.
std::string escape(std::string_view text);

Result<std::string> to_xml(const PageOutput& output);

void write_element(XmlWriter& writer, std::string_view name, std::string_view text);
void write_string_list(XmlWriter& writer, std::string_view wrapper, std::string_view item,
                       const std::vector<std::string>& items);
void write_hashset(XmlWriter& writer, std::string_view wrapper, std::string_view item, const TextSet& items);
void write_web_vitals_xml(XmlWriter& writer, const PageOutput& output);
void write_headings_xml(XmlWriter& writer, const std::optional<TextGroups>& headings);
void write_additional_info_xml(XmlWriter& writer, const std::optional<TextGroups>& additional_info);
void write_css_analysis_xml(XmlWriter& writer, const std::optional<CssAnalysisResult>& css);
void write_anthropic_analysis_xml(XmlWriter& writer, const std::optional<AnthropicAnalysisResult>& review);

}  // namespace quenlow::seo_analyzer::formatters::xml
