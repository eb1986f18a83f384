// The page section of the HTML report: one page's output record rendered
// through the built-in template "page.html". Every choice the section makes
// (roundings, fall-backs, slices, counts, which blocks show) is taken here,
// in the view model PageView; the template only lays it out.
//
// Everything that comes from the page or from a service is escaped where the
// template inserts it, and a link is only made for an http or https target;
// any other address is shown as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/page/page_output.h"
#include "seo_analyzer/utils/html/template_engine.h"

namespace quenlow::seo_analyzer::formatters::html {

using TemplateValues = seo_analyzer::html::TemplateValues;

inline constexpr std::size_t PAGE_KEYWORD_ROWS = 50;
// Shown in a social card when the page has no host name.
inline constexpr std::string_view PLACEHOLDER_HOST = "example.com";

// The address a report link may point to, for an absolute http or https URL:
// the address as written when it is already plain (lower-case scheme and
// host, nothing to escape or encode), else its serialised form; none for
// anything else (javascript:, data:, mailto:, relative or unparsable text).
std::optional<std::string> web_href(std::string_view address);

// The same for a CSS url('...') value: web_href with the characters that
// could end the CSS string or function percent-encoded.
std::optional<std::string> css_image_url(std::string_view address);

// `value` rounded to `decimals` places, written in its shortest form: an
// integral result without a fraction (2.0 -> "2", 2.3456 to 2 -> "2.35").
std::string round_number(double value, int decimals);

// Width of a score's bar in percent of the highest score of its table (0 to
// 100, whole numbers); 0 when the highest score is not positive.
int bar_percent(double score, double highest);

// Section name of a finding, from its message key's area ("css." -> "CSS");
// "General" for findings without key or of another area.
std::string_view finding_area(const std::optional<std::string>& key);

struct LinkView {
  std::string text;
  std::optional<std::string> href;  // only for http and https targets

  static LinkView of(std::string_view address);
  TemplateValues to_values() const;
};

struct KeywordView {
  std::string keyword;
  std::string score;  // rounded to 4 decimals
  int bar = 0;        // bar width in percent

  TemplateValues to_values() const;
};

// The first `limit` keywords with their scores rounded to 4 decimals.
std::vector<KeywordView> keyword_rows(const std::vector<KeywordAnalysis>& keywords, std::size_t limit);

struct FindingView {
  std::string message;
  std::optional<std::string> help_link;  // the key's help link, for http and https links
  std::string area;

  TemplateValues to_values() const;
};

struct SocialCardView {
  std::string label;                      // "Facebook / Open Graph" or "Twitter"
  std::optional<std::string> image_url;   // an http or https image, CSS-safe
  std::optional<std::string> image_text;  // an image address that is not http or https
  std::string title;
  std::string description;
  std::string host;

  TemplateValues to_values() const;
};

struct ResourceGroupView {
  std::string heading;
  std::string key;  // the list's name in the template
  std::vector<LinkView> links;

  TemplateValues to_values() const;
};

struct PageView {
  LinkView page;  // the page URL
  // Text of the header's link to the page: the title, or the URL when the
  // page has no title or an empty one (a link needs a text to be usable).
  std::string link_text;
  // The search-result card; "N/A" for a missing or empty value.
  std::string result_title;
  std::string result_author;
  std::string result_description;

  bool has_social_media = false;
  std::vector<SocialCardView> social_cards;  // Open Graph, then Twitter

  std::uint64_t total_words = 0;
  std::size_t internal_links = 0;
  std::size_t external_links = 0;
  std::size_t images = 0;
  std::size_t scripts = 0;
  std::size_t stylesheets = 0;
  std::optional<std::string> ssl_expiration_date;  // only when not empty

  bool has_web_vitals = false;       // a score other than 0
  std::string web_vitals_score;      // rounded to 1 decimal
  std::string web_vitals_rating;     // "good" (90 and up), "average" (50 and up) or "poor"
  std::vector<std::string> web_vitals_recommendations;

  std::vector<KeywordView> keywords;  // the first 50
  std::vector<FindingView> warnings;
  std::vector<ResourceGroupView> resources;  // the non-empty lists, in the report's order

  bool has_anthropic_analysis = false;
  std::vector<std::string> ai_recommendations;
  std::string ai_raw_response;

  static PageView from_output(const PageOutput& output);
  TemplateValues to_values() const;
};

// The built-in templates of the page section: "page.html" and the
// "resource_list.html" it includes.
Result<seo_analyzer::html::TemplateEngine::NamedTemplates> builtin_section_templates();

// Renders the page section of one output record. A new engine parses the
// templates on every call; the crawl state's engine is not used, so no lock
// is needed. Fails with the engine's error.
Result<std::string> to_html(const PageOutput& output);

}  // namespace quenlow::seo_analyzer::formatters::html
