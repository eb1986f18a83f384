/*
 * Turns a PageOutput into CSV with three columns (section, key, value) and one record per fact,
 * through CsvWriter, which appends to a buffer that take() returns. Every cell is first repaired
 * to valid UTF-8, then quoted when it holds a comma, quote or line break, with inner quotes
 * doubled. Text cells that begin like a spreadsheet formula get a leading apostrophe, while
 * number_record leaves its value cell unguarded. Optional fields without a value are left out
 * rather than written empty, and each list item becomes its own record.
 */
#include "seo_analyzer/page/formatters/csv.h"

#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::formatters::csv {

namespace {

// These are leading characters that spreadsheets may read as the start of a formula. Empty text
// returns false, so an empty cell stays empty.
bool looks_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string float_text(double value) { return text::format_shortest(value); }

void write_groups(CsvWriter& w, std::string_view section, const std::optional<TextGroups>& groups) {
  if (!groups) return;
  // Each text of each tag is its own record: two h2 texts give two rows with section "heading" and
  // key "h2".
  for (const auto& [tag, texts] : *groups)
    for (const auto& text : texts) w.record(section, tag, text);
}

void write_findings(CsvWriter& w, std::string_view section, std::string_view key,
                    const std::vector<WarningOutput>& findings) {
  for (const auto& f : findings) w.record(section, key, f.message);
}

}  // namespace

// Example: with neutralise set, =1+1 becomes '=1+1, left unquoted because it has no special
// character. The text a,"b" holds a comma and quotes, so it is written as "a,""b""".
void CsvWriter::field(std::string_view text, bool neutralise) {
  std::string repaired;
  if (!text::is_valid_utf8(text)) {
    repaired = text::to_valid_utf8(text);
    text = repaired;
  }
  std::string cell;
  // The apostrophe is added before the quoting check, so it ends up inside the quotes when the
  // cell needs them.
  if (neutralise && looks_like_formula(text)) cell.push_back('\'');
  cell.append(text);
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    out_ += cell;
    return;
  }
  out_ += '"';
  for (char c : cell) {
    if (c == '"') out_ += '"';
    out_ += c;
  }
  out_ += '"';
}

void CsvWriter::record(std::string_view section, std::string_view key, std::string_view value) {
  field(section, true);
  out_ += ',';
  field(key, true);
  out_ += ',';
  field(value, true);
  out_ += '\n';
}

void CsvWriter::number_record(std::string_view section, std::string_view key, std::string_view number) {
  field(section, true);
  out_ += ',';
  field(key, true);
  out_ += ',';
  // The number cell is not neutralised, because a value such as -0.5 would otherwise gain an
  // apostrophe and read as text.
  field(number, false);
  out_ += '\n';
}

void write_basic_info_csv(CsvWriter& writer, std::string_view section, std::string_view key,
                          const std::optional<std::string>& value) {
  if (value) writer.record(section, key, *value);
}

void write_web_vitals_csv(CsvWriter& w, const PageOutput& o) {
  // The score is always written. Each metric then yields three records (name, value, rating) in
  // that order, and only their position ties them together.
  w.number_record("web_vitals", "score", float_text(o.web_vitals_score));
  for (const auto& [name, metric] : o.web_vitals_metrics) {
    w.record("web_vitals_metric", "name", name);
    w.number_record("web_vitals_metric", "value", float_text(metric.value));
    w.record("web_vitals_metric", "rating", metric_rating_name(metric.rating));
  }
  for (const auto& text : o.web_vitals_recommendations) w.record("web_vitals_recommendation", "message", text);
}

void write_headings_csv(CsvWriter& writer, const std::optional<TextGroups>& headings) {
  write_groups(writer, "heading", headings);
}

void write_additional_info_csv(CsvWriter& writer, const std::optional<TextGroups>& additional_info) {
  write_groups(writer, "additional_info", additional_info);
}

void write_css_analysis_csv(CsvWriter& w, const std::optional<CssAnalysisResult>& css) {
  if (!css) return;
  for (const auto& sheet : css->stylesheets) {
    write_basic_info_csv(w, "css_stylesheet", "url", sheet.url);
    write_basic_info_csv(w, "css_stylesheet", "media_query", sheet.media_query);
    w.record("css_stylesheet", "inline", sheet.is_inline ? "true" : "false");
    if (sheet.size) w.number_record("css_stylesheet", "size", std::to_string(*sheet.size));
    // Sheets with a url key their issues by it. Inline sheets use the key "inline", so the issues
    // of several inline sheets share one key.
    const std::string& owner = sheet.url ? *sheet.url : std::string("inline");
    for (const auto& issue : sheet.issues) w.record("css_stylesheet_issue", owner, issue.message);
  }
  // Written whenever a CSS result exists, even when the count is 0.
  w.number_record("css_summary", "inline_styles_count", std::to_string(css->inline_styles_count));
  for (const auto& v : css->unique_colors) w.record("css_detail", "unique_color", v);
  for (const auto& v : css->used_units) w.record("css_detail", "used_unit", v);
  for (const auto& v : css->vendor_prefixes) w.record("css_detail", "vendor_prefix", v);
  for (const auto& v : css->media_queries) w.record("css_detail", "media_query", v);
  write_findings(w, "css_issue", "important_declaration", css->important_declarations);
  write_findings(w, "css_issue", "potential_duplicate", css->potential_duplicates);
  write_findings(w, "css_issue", "accessibility", css->accessibility_issues);
  write_findings(w, "css_issue", "performance", css->performance_issues);
}

void write_anthropic_analysis_csv(CsvWriter& w, const std::optional<AnthropicAnalysisResult>& review) {
  if (!review) return;
  for (const auto& text : review->recommendations) w.record("anthropic_recommendation", "message", text);
  w.record("anthropic_raw_response", "response", review->raw_response);
}

// Sections follow a fixed order: basic info, social, timing, security, statistics, keywords,
// resources, warnings, web vitals, headings, elements, CSS and review. url, base_domain and
// encoding are always written; the timing fields are written only when present.
Result<std::string> to_csv(const PageOutput& o) {
  CsvWriter w;
  w.record("basic_info", "url", o.url);
  w.record("basic_info", "base_domain", o.base_domain);
  w.record("basic_info", "encoding", o.encoding);
  write_basic_info_csv(w, "basic_info", "title", o.title);
  write_basic_info_csv(w, "basic_info", "description", o.description);
  write_basic_info_csv(w, "basic_info", "author", o.author);
  write_basic_info_csv(w, "basic_info", "hostname", o.hostname);
  write_basic_info_csv(w, "basic_info", "sitename", o.sitename);
  write_basic_info_csv(w, "basic_info", "date", o.date);
  write_basic_info_csv(w, "social", "og_title", o.og_title);
  write_basic_info_csv(w, "social", "og_description", o.og_description);
  write_basic_info_csv(w, "social", "og_image", o.og_image);
  write_basic_info_csv(w, "social", "twitter_title", o.twitter_title);
  write_basic_info_csv(w, "social", "twitter_description", o.twitter_description);
  write_basic_info_csv(w, "social", "twitter_image", o.twitter_image);
  if (o.ttfb_millis) w.number_record("basic_info", "ttfb_millis", std::to_string(*o.ttfb_millis));
  if (o.total_load_time_millis)
    w.number_record("performance", "total_load_time_millis", std::to_string(*o.total_load_time_millis));
  write_basic_info_csv(w, "security", "ssl_expiration_date", o.ssl_expiration_date);
  write_basic_info_csv(w, "security", "ssl_issuer_name", o.ssl_issuer_name);
  w.number_record("statistics", "total_word_count", std::to_string(o.total_word_count));
  write_basic_info_csv(w, "statistics", "content_hash", o.content_hash);
  // The keyword text is the key column and is neutralised like any key. Its score goes through
  // float_text into an unguarded number cell.
  for (const auto& k : o.keyword_analysis) w.number_record("keyword", k.keyword, float_text(k.score));
  for (const auto& v : o.internal_links) w.record("resource", "internal_link", v);
  for (const auto& v : o.external_links) w.record("resource", "external_link", v);
  for (const auto& v : o.stylesheets) w.record("resource", "stylesheet", v);
  for (const auto& v : o.scripts) w.record("resource", "script", v);
  for (const auto& v : o.images) w.record("resource", "image", v);
  for (const auto& f : o.warnings) w.record("warning", "message", f.message);
  write_web_vitals_csv(w, o);
  write_headings_csv(w, o.headings);
  write_additional_info_csv(w, o.additional_info);
  write_css_analysis_csv(w, o.css_analysis);
  write_anthropic_analysis_csv(w, o.anthropic_analysis);
  return w.take();
}

}  // namespace quenlow::seo_analyzer::formatters::csv
