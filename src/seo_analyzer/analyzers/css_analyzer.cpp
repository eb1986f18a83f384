/*
 * Checks a page's CSS without fetching anything: linked stylesheets, the text of style elements
 * and the count of style attributes. analyze resets result, builds one StylesheetInfo per linked
 * stylesheet, then calls analyze_inline_styles for one record per style element plus an optional
 * style-attribute record. It merges all records into result and gathers findings in a fixed order.
 * Regexes and selectors come from one Tables instance built on first use and then only read.
 */
#include "seo_analyzer/analyzers/css_analyzer.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// ---- Rule tables ----

// The digit and space classes are written bracketed ([\d], [\s]): they
// match what \d and \s match, but the regular-expression engine repeats a
// bracketed class in constant space, while it keeps one backtracking entry
// per repetition of a bare \d or \s and gives up (finding nothing) once a
// run of a few million digits or blanks fills its stack.

// Hexadecimal colours (six or three digits), rgb() and rgba() colours.
constexpr std::string_view COLOR_PATTERN =
    "#[0-9a-fA-F]{6}|#[0-9a-fA-F]{3}|rgb\\([\\s]*[\\d]+[\\s]*,[\\s]*[\\d]+[\\s]*,[\\s]*[\\d]+[\\s]*\\)|"
    "rgba\\([\\s]*[\\d]+[\\s]*,[\\s]*[\\d]+[\\s]*,[\\s]*[\\d]+[\\s]*,[\\s]*[\\d.]+[\\s]*\\)";
constexpr std::string_view IMPORTANT_PATTERN = "!important";
// A number with one of thirteen units.
constexpr std::string_view UNIT_PATTERN = "\\b[\\d]+(\\.[\\d]+)?(px|em|rem|vh|vw|%|pt|pc|in|cm|mm|ex|ch)\\b";
// Only the prefix text is captured, so "-webkit-transform" and "-webkit-box" both yield
// "-webkit-"; the reported set holds at most these four texts.
constexpr std::string_view VENDOR_PREFIX_PATTERN = "(-webkit-|-moz-|-ms-|-o-)";

// More than this many render-blocking stylesheet links in the head, or
// more than this many print stylesheets, raise a finding.
constexpr std::size_t MAX_RENDER_BLOCKING_STYLESHEETS = 2;
constexpr std::size_t MAX_PRINT_STYLESHEETS = 1;
// This many lengths with "em" in them (rem included) make the heavy-em note.
constexpr std::size_t HEAVY_EM_UNITS = 6;

// Compiled once per process, shared read-only by every page-analysis thread.
struct Tables {
  text::Regex color = text::Regex::must(COLOR_PATTERN);
  text::Regex important = text::Regex::must(IMPORTANT_PATTERN);
  text::Regex unit = text::Regex::must(UNIT_PATTERN);
  text::Regex vendor_prefix = text::Regex::must(VENDOR_PREFIX_PATTERN);
  html::Selector stylesheet_links = html::Selector::must("link[rel='stylesheet']");
  html::Selector preload_links = html::Selector::must("link[rel='preload'][href]");
  html::Selector style_elements = html::Selector::must("style");
  html::Selector style_attributes = html::Selector::must("[style]");
  html::Selector media = html::Selector::must("link[rel='stylesheet'][media], style[media]");
  html::Selector coloured = html::Selector::must("[style*='color'], [style*='background']");
  html::Selector font_sizes = html::Selector::must("[style*='font-size']");
  html::Selector render_blocking = html::Selector::must("head > link[rel='stylesheet']:not([media])");
  html::Selector print_stylesheets = html::Selector::must("link[rel='stylesheet'][media='print']");
};

// A function-local static is built on the first call, and C++ runs that initialization once even
// when several threads call in together.
const Tables& tables() {
  static const Tables t;
  return t;
}

using text::contains;

TextSet distinct_matches(const text::Regex& pattern, std::string_view text) {
  TextSet out;
  for (const text::RegexMatch& m : pattern.find_all(text)) out.emplace(m.text);
  return out;
}

// The address of a stylesheet link, cleaned and, with a base, resolved.
std::string link_address(const html::Node& link, const std::optional<std::string>& base_url) {
  // A missing href becomes the empty text before cleaning; a base that does not parse, or an
  // address that does not resolve against it, leaves the cleaned text as it is.
  std::string address = html::clean_url_attribute(link.attr("href").value_or(""));
  if (base_url) {
    if (auto base = url::Url::parse(*base_url)) {
      if (auto resolved = url::Url::parse(address, *base)) address = resolved->href();
    }
  }
  return address;
}

// The unit notes of one style element's lengths.
std::vector<std::string> unit_notes(const TextSet& units) {
  // Each flag stays set once any unit text holds the substring; em counts distinct texts, and
  // "rem" contains "em", so {"1rem", "2em"} counts 2.
  bool px = false, rem = false;
  std::size_t em = 0;
  for (const std::string& u : units) {
    px = px || contains(u, "px");
    rem = rem || contains(u, "rem");
    if (contains(u, "em")) ++em;
  }
  std::vector<std::string> notes;
  // Example: {"10px", "1rem"} sets both flags and gives the mixing note; six distinct em or rem
  // lengths, such as 1em through 6em, give the heavy-em note.
  if (px && rem) notes.emplace_back("mixing px and rem units");
  if (em >= HEAVY_EM_UNITS) notes.emplace_back("heavy use of em units may cause compounding issues");
  return notes;
}

// Selector texts that appear more than once across the page's style
// elements, one finding per repetition, naming the first occurrence.
std::vector<WarningOutput> repeated_selectors(const html::Document& document) {
  std::vector<WarningOutput> findings;
  std::unordered_map<std::string, std::string> first_seen;
  // The raw text is read line by line. On a line with "{", everything before the first brace,
  // trimmed, is the selector, so a selector split over lines or a second rule on the same line is
  // not seen.
  for (const html::Node& style : document.select(tables().style_elements)) {
    const std::string content = style.inner_html();
    std::string_view rest = content;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Drops the carriage return of a CRLF ending, so "a {\r\n" and "a {\n" give the same
      // selector.
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      const std::size_t brace = line.find('{');
      if (brace == std::string_view::npos) continue;
      const std::string selector(text::trim(line.substr(0, brace)));
      if (selector.empty()) continue;
      // The first sighting is stored. Each later line with the same selector, in the same or
      // another style element, adds one finding that names the stored label.
      if (auto it = first_seen.find(selector); it != first_seen.end()) {
        findings.push_back(
            i18n::create_warning("css.duplicate_selector", {{"selector", selector}, {"occurrence", it->second}}));
      } else {
        first_seen.emplace(selector, "style tag " + std::to_string(first_seen.size() + 1));
      }
    }
  }
  return findings;
}

}  // namespace

Result<std::vector<WarningOutput>> CSSAnalyzer::analyze(const html::Document& document, const url::Url&) {
  // Clears the previous page's record, so sets and counts never carry over between runs of the
  // same analyzer.
  result = CssAnalysisResult{};
  const Tables& sel = tables();

  // Linked stylesheets, with a preload hint or a media attribute each.
  std::unordered_set<std::string_view> preloaded;
  for (const html::Node& link : document.select(sel.preload_links)) preloaded.insert(*link.attr("href"));
  std::vector<StylesheetInfo> linked;
  for (const html::Node& link : document.select(sel.stylesheet_links)) {
    StylesheetInfo info;
    info.url = link_address(link, base_url);
    if (auto media = link.attr("media")) info.media_query = std::string(*media);
    // A stylesheet with a media attribute is exempt. Otherwise its address must match the href
    // text of a preload hint, compared as plain text.
    if (!preloaded.contains(*info.url) && !info.media_query)
      info.issues.push_back(i18n::create_warning("css.missing_preload_hint", {{"url", *info.url}}));
    linked.push_back(std::move(info));
  }

  std::vector<WarningOutput> findings;
  for (const StylesheetInfo& info : linked) append_findings(findings, info.issues);

  auto [inline_sheets, style_attribute_count] = analyze_inline_styles(document);
  for (const StylesheetInfo& info : inline_sheets) append_findings(findings, info.issues);
  // Stored in the same order as the findings: linked sheets, then style elements, then the
  // style-attribute record if there is one.
  result->stylesheets = std::move(linked);
  result->stylesheets.insert(result->stylesheets.end(), std::make_move_iterator(inline_sheets.begin()),
                             std::make_move_iterator(inline_sheets.end()));
  result->inline_styles_count = style_attribute_count;

  // Media values come from links and style elements alike; any single one keeps the
  // responsive-design finding away.
  for (const html::Node& e : document.select(sel.media)) result->media_queries.emplace(*e.attr("media"));
  if (result->media_queries.empty()) findings.push_back(i18n::create_warning("css.no_responsive_design", {}));

  if (check_accessibility) {
    std::vector<WarningOutput> issues;
    for (const html::Node& e : document.select(sel.coloured)) {
      const std::string_view style = e.attr("style").value_or("");
      // Example: "color: red" is flagged, but "color: red; background: white" is not, and neither
      // is "background-color: red", since it contains "background".
      if (contains(style, "color") && !contains(style, "background"))
        issues.push_back(i18n::create_warning("css.text_color_no_background", {}));
    }
    for (const html::Node& e : document.select(sel.font_sizes)) {
      const std::string_view style = e.attr("style").value_or("");
      // Matched as literal text with exactly one space after the colon: "font-size: 9px" is
      // flagged, "font-size:9px" is not.
      if (contains(style, "font-size: 10px") || contains(style, "font-size: 9px"))
        issues.push_back(i18n::create_warning("css.small_font_size", {}));
    }
    result->accessibility_issues = issues;
    append_findings(findings, issues);
  }

  if (check_performance) {
    std::vector<WarningOutput> issues;
    const std::size_t blocking = document.select(sel.render_blocking).size();
    if (blocking > MAX_RENDER_BLOCKING_STYLESHEETS)
      issues.push_back(i18n::create_warning("css.render_blocking", {{"count", std::to_string(blocking)}}));
    if (document.select(sel.print_stylesheets).size() > MAX_PRINT_STYLESHEETS)
      issues.push_back(i18n::create_warning("css.multiple_print_stylesheets", {}));
    result->performance_issues = issues;
    append_findings(findings, issues);
  }

  // Repeated selectors are checked whatever the two flags say, and their findings come last.
  result->potential_duplicates = repeated_selectors(document);
  append_findings(findings, result->potential_duplicates);
  return findings;
}

std::pair<std::vector<StylesheetInfo>, std::size_t> CSSAnalyzer::analyze_inline_styles(const html::Document& document) {
  const Tables& p = tables();
  std::vector<StylesheetInfo> sheets;
  for (const html::Node& style : document.select(tables().style_elements)) {
    const std::string content = style.inner_html();
    StylesheetInfo info;
    info.is_inline = true;
    info.size = content.size();
    if (auto media = style.attr("media")) info.media_query = std::string(*media);
    // Size is counted in bytes of the inner HTML; with the default 500000, a 500001-byte element
    // gets the finding.
    if (content.size() > max_inline_stylesheet_size)
      info.issues.push_back(
          i18n::create_warning("css.large_inline_stylesheet", {{"size", std::to_string(content.size())}}));
    // Only takes effect when this method is called on its own, because analyze has already reset
    // result.
    if (!result) result = CssAnalysisResult{};

    // Every occurrence is counted, not distinct ones, and the same finding goes both to the
    // element's issues and to result's list.
    if (const std::size_t important = p.important.count(content); important > 0) {
      WarningOutput finding = i18n::create_warning("css.important_usage", {{"count", std::to_string(important)}});
      result->important_declarations.push_back(finding);
      info.issues.push_back(std::move(finding));
    }

    TextSet prefixes = distinct_matches(p.vendor_prefix, content);
    if (!prefixes.empty())
      info.issues.push_back(i18n::create_warning("css.vendor_prefixes", {{"prefixes", text::join(prefixes, ", ")}}));
    result->vendor_prefixes.merge(prefixes);

    TextSet colors = distinct_matches(p.color, content);
    // Only this element's distinct colours are compared with max_colors; with the default 20, a
    // 21st distinct colour text raises the finding.
    if (colors.size() > max_colors)
      info.issues.push_back(i18n::create_warning("css.color_variations", {{"count", std::to_string(colors.size())}}));
    result->unique_colors.merge(colors);

    TextSet units = distinct_matches(p.unit, content);
    // The prefixes, colours and units are read before merge moves them into result's sets, so
    // every check here looks at this element alone.
    const std::vector<std::string> notes = unit_notes(units);
    result->used_units.merge(units);
    if (!notes.empty()) {
      info.issues.push_back(i18n::create_warning("css.unit_consistency", {{"issues", text::join(notes, ", ")}}));
    }
    sheets.push_back(std::move(info));
  }

  const std::size_t count = document.select(tables().style_attributes).size();
  // With the default 10, an eleventh such element adds one extra inline record that carries only
  // this finding, with no url and no size.
  if (count > max_style_attributes) {
    StylesheetInfo info;
    info.is_inline = true;
    info.issues.push_back(
        i18n::create_warning("css.excessive_style_attrs",
                             {{"count", std::to_string(count)}, {"max", std::to_string(max_style_attributes)}}));
    sheets.push_back(std::move(info));
  }
  return {std::move(sheets), count};
}

}  // namespace quenlow::seo_analyzer
