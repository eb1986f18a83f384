/*
 * Builds the page section of the HTML report from one page's output record. PageView::from_output
 * turns the record into display strings, counts and flags; each view's to_values turns that into a
 * TemplateValues object; to_html loads the built-in templates into a fresh engine and renders
 * "page.html" with it. Every link target goes through web_href, which passes plain http(s)
 * addresses through a fast check and sends the rest through the URL parser, so only http and https
 * addresses become links. Scores are rounded and trimmed by round_number, and keyword bars are
 * scaled against the highest finite score among the rows shown.
 */
#include "seo_analyzer/page/formatters/html.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/utils/html/template_values.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/url/percent_encoding.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::formatters::html {

namespace {

namespace engine = seo_analyzer::html;
using engine::object_value;
using engine::optional_text;
using engine::text_list;
using engine::value_list;

// Section names of the findings by the area prefix of their message keys.
struct FindingArea {
  std::string_view prefix;
  std::string_view name;
};
// finding_area checks these in order and returns the first prefix that starts the key. Each prefix
// ends with a dot, so a key such as "cssx.a" does not fall in the CSS area.
constexpr FindingArea FINDING_AREAS[] = {
    {"content.", "Content"},        {"css.", "CSS"},
    {"external_link.", "External Links"}, {"i18n.", "Internationalization"},
    {"js.", "JavaScript"},          {"meta.", "Metadata"},
    {"perf.", "Performance"},       {"security.", "Security"},
    {"structured_data.", "Structured Data"}, {"url.", "URL"},
    {"web_vitals.", "Web Vitals"},
};
constexpr std::string_view GENERAL_AREA = "General";

// The resource lists of the "Resources" section, in the order they show:
// heading, the list's name in the template, the list.
struct ResourceList {
  std::string_view heading;
  std::string_view key;
  // A pointer to member, so one loop over the table can read each list from any PageOutput through
  // o.*list.
  std::vector<std::string> PageOutput::*list;
};
// This order sets the order of PageView::resources and the keys that PageView::to_values resets to
// false before filling in the present groups.
constexpr ResourceList RESOURCE_LISTS[] = {
    {"Internal Links", "internal_links", &PageOutput::internal_links},
    {"External Links", "external_links", &PageOutput::external_links},
    {"Stylesheets", "stylesheets", &PageOutput::stylesheets},
    {"Scripts", "scripts", &PageOutput::scripts},
    {"Images", "images", &PageOutput::images},
};

// The templates of the page section: the section and the resource list it includes.
constexpr std::string_view SECTION_TEMPLATES[] = {"page.html", "resource_list.html"};

// Web-vitals score bands.
constexpr double GOOD_SCORE = 90.0;
// Both bands are compared with the score rounded to one decimal, not the raw score.
constexpr double AVERAGE_SCORE = 50.0;

// An absent value and an empty one are both false, so an empty meta tag is treated like a missing
// one.
bool is_true(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string or_na(const std::optional<std::string>& value) { return is_true(value) ? *value : "N/A"; }

// The first present value (an empty text counts as present), else "".
std::string first_present(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a) return *a;
  return b.value_or("");
}

SocialCardView social_card(std::string label, const std::optional<std::string>& title,
                           const std::optional<std::string>& description, const std::optional<std::string>& image,
                           const PageOutput& page) {
  SocialCardView card;
  card.label = std::move(label);
  // An image that is an http(s) address becomes a CSS-ready URL; any other non-empty address is
  // kept as text so the card can still show it. An empty one leaves both unset, which makes
  // no_image true.
  if (is_true(image)) {
    card.image_url = css_image_url(*image);
    if (!card.image_url) card.image_text = *image;
  }
  card.title = first_present(title, page.title);
  card.description = first_present(description, page.description);
  // A missing host name shows the placeholder host, so the card's host line is never empty.
  card.host = page.hostname.value_or(std::string(PLACEHOLDER_HOST));
  return card;
}

}  // namespace

namespace {

// Upper-case letters are not accepted, so a host such as "Example.com" misses the fast path and
// takes the parser's serialised form.
bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// An address every URL parser reads as an absolute http or https URL with the
// same meaning: a lower-case scheme, a lower-case host name (with a port),
// and then only visible ASCII characters that need no escaping or encoding.
// Links found in pages are mostly of this form; parsing each again cost a
// tenth of the time of a page's report.
bool is_plain_web_url(std::string_view s) {
  std::size_t i;
  if (s.starts_with("https://")) i = 8;
  else if (s.starts_with("http://")) i = 7;
  else return false;
  const std::size_t host_start = i;
  while (i < s.size() && is_host_char(s[i])) ++i;
  if (i == host_start) return false;
  if (i < s.size() && s[i] == ':') {
    const std::size_t port_start = ++i;
    unsigned port = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && port <= 65535) port = port * 10 + (s[i++] - '0');
    if (i == port_start || port > 65535) return false;
  }
  if (i < s.size() && s[i] != '/' && s[i] != '?' && s[i] != '#') return false;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Controls, space, DEL and every non-ASCII byte leave the fast path.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
      // Quotes, angle brackets, backslash, braces and similar characters, and any percent escape,
      // also leave the fast path, so the full parser decides on them.
      case '"': case '\'': case '<': case '>': case '\\': case '`': case '{': case '}': case '|': case '^': case '%':
        return false;
      default: break;
    }
  }
  return true;
}

}  // namespace

// The fast path returns the text unchanged and skips a second parse. Anything else is parsed, and
// only an http or https result gives the parser's href; unparsable text and other schemes give
// nullopt.
std::optional<std::string> web_href(std::string_view address) {
  if (is_plain_web_url(address)) return std::string(address);
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return parsed->href();
}

// Quotes, parentheses and backslash are written as percent escapes, so the value cannot close the
// url(...) function or the quoted string around it in the template's CSS.
std::optional<std::string> css_image_url(std::string_view address) {
  auto href = web_href(address);
  if (!href) return std::nullopt;
  std::string out;
  out.reserve(href->size());
  for (char c : *href) {
    if (c == '\'' || c == '"' || c == '(' || c == ')' || c == '\\') {
      url::append_percent_byte(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string round_number(double value, int decimals) {
  // Infinity and NaN have no fixed form, so they are written by format_shortest instead.
  if (!std::isfinite(value)) return text::format_shortest(value);
  std::string fixed = text::format_fixed(value, decimals);
  // Zeros are trimmed only after a decimal point, so "100" keeps its zeros while "2.500" becomes
  // "2.5" and "2.000" becomes "2".
  if (fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  // A small negative value such as -0.04 to 1 decimal gives "-0.0", which trims to "-0" and is
  // shown as "0".
  if (fixed == "-0") fixed = "0";
  return fixed;
}

int bar_percent(double score, double highest) {
  // The !(highest > 0.0) test also rejects a NaN highest. A zero, negative or non-finite highest,
  // or a non-finite score, gives a bar of 0.
  if (!(highest > 0.0) || !std::isfinite(highest) || !std::isfinite(score)) return 0;
  // The ratio is clamped, so a negative score gives 0 and 100 is the widest bar. Score 3 against
  // highest 4 gives 0.75, which is 75.
  return static_cast<int>(std::lround(std::clamp(score / highest, 0.0, 1.0) * 100.0));
}

std::string_view finding_area(const std::optional<std::string>& key) {
  if (!key) return GENERAL_AREA;
  for (const auto& area : FINDING_AREAS) {
    if (key->starts_with(area.prefix)) return area.name;
  }
  return GENERAL_AREA;
}

LinkView LinkView::of(std::string_view address) { return LinkView{std::string(address), web_href(address)}; }

TemplateValues LinkView::to_values() const {
  TemplateValues v = object_value();
  v["text"] = text;
  v["href"] = optional_text(href);
  return v;
}

TemplateValues KeywordView::to_values() const {
  TemplateValues v = object_value();
  v["keyword"] = keyword;
  v["score"] = score;
  v["bar"] = std::to_string(bar);
  return v;
}

// The highest score comes only from the rows that will show and skips non-finite scores. It starts
// at 0, so a list whose scores are all negative gives every bar 0.
std::vector<KeywordView> keyword_rows(const std::vector<KeywordAnalysis>& keywords, std::size_t limit) {
  const std::size_t n = std::min(limit, keywords.size());
  double highest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(keywords[i].score)) highest = std::max(highest, keywords[i].score);
  }
  std::vector<KeywordView> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows.push_back({keywords[i].keyword, round_number(keywords[i].score, 4), bar_percent(keywords[i].score, highest)});
  }
  return rows;
}

TemplateValues FindingView::to_values() const {
  TemplateValues v = object_value();
  v["message"] = message;
  v["link"] = optional_text(help_link);
  v["area"] = area;
  return v;
}

TemplateValues SocialCardView::to_values() const {
  TemplateValues v = object_value();
  v["label"] = label;
  v["image_url"] = optional_text(image_url);
  v["image_text"] = optional_text(image_text);
  v["no_image"] = TemplateValues(!image_url && !image_text);
  v["title"] = title;
  v["description"] = description;
  v["host"] = host;
  return v;
}

TemplateValues ResourceGroupView::to_values() const {
  TemplateValues v = object_value();
  v["heading"] = heading;
  // The count is the number of links in the group, written as text.
  v["count"] = std::to_string(links.size());
  v["links"] = value_list(links);
  return v;
}

PageView PageView::from_output(const PageOutput& o) {
  PageView v;
  v.page = LinkView::of(o.url);
  v.link_text = is_true(o.title) ? *o.title : o.url;
  v.result_title = or_na(o.title);
  v.result_author = or_na(o.author);
  v.result_description = or_na(o.description);

  // Presence alone counts here, even an empty value, while a card needs a non-empty value. So this
  // flag can be true with no cards.
  v.has_social_media = o.og_title || o.og_description || o.og_image || o.twitter_title || o.twitter_description ||
                       o.twitter_image;
  if (is_true(o.og_title) || is_true(o.og_description) || is_true(o.og_image)) {
    v.social_cards.push_back(social_card("Facebook / Open Graph", o.og_title, o.og_description, o.og_image, o));
  }
  if (is_true(o.twitter_title) || is_true(o.twitter_description) || is_true(o.twitter_image)) {
    v.social_cards.push_back(social_card("Twitter", o.twitter_title, o.twitter_description, o.twitter_image, o));
  }

  v.total_words = o.total_word_count;
  v.internal_links = o.internal_links.size();
  v.external_links = o.external_links.size();
  v.images = o.images.size();
  v.scripts = o.scripts.size();
  v.stylesheets = o.stylesheets.size();
  // An empty date stays unset, so the template sees it as missing.
  if (is_true(o.ssl_expiration_date)) v.ssl_expiration_date = o.ssl_expiration_date;

  // A score of exactly 0 means no web-vitals block; any other value, negative or non-finite
  // included, shows it.
  v.has_web_vitals = o.web_vitals_score != 0.0;
  v.web_vitals_score = round_number(o.web_vitals_score, 1);
  // The band of the score as shown (89.96 shows as 90 and is good).
  const double shown = std::round(o.web_vitals_score * 10.0) / 10.0;
  v.web_vitals_rating = shown >= GOOD_SCORE ? "good" : shown >= AVERAGE_SCORE ? "average" : "poor";
  v.web_vitals_recommendations = o.web_vitals_recommendations;

  v.keywords = keyword_rows(o.keyword_analysis, PAGE_KEYWORD_ROWS);

  v.warnings.reserve(o.warnings.size());
  for (const auto& w : o.warnings) {
    // The area comes from the message key; a finding without a key falls in "General" and gets no
    // help link.
    FindingView f{w.message, std::nullopt, std::string(finding_area(w.key))};
    if (w.key) {
      // A help link is kept only when the key has one and web_href accepts it, so a javascript: or
      // relative link is dropped.
      if (auto link = i18n::get_link(*w.key)) f.help_link = web_href(*link);
    }
    v.warnings.push_back(std::move(f));
  }

  for (const auto& list : RESOURCE_LISTS) {
    const auto& items = o.*list.list;
    // Empty lists get no group, so their template keys stay false.
    if (items.empty()) continue;
    ResourceGroupView group{std::string(list.heading), std::string(list.key), {}};
    group.links.reserve(items.size());
    for (const auto& item : items) group.links.push_back(LinkView::of(item));
    v.resources.push_back(std::move(group));
  }

  // Only the Anthropic review reaches this section; the other reviews in the record are not read
  // here.
  if (o.anthropic_analysis) {
    v.has_anthropic_analysis = true;
    v.ai_recommendations = o.anthropic_analysis->recommendations;
    v.ai_raw_response = o.anthropic_analysis->raw_response;
  }
  return v;
}

TemplateValues PageView::to_values() const {
  TemplateValues v = object_value();
  v["page"] = page.to_values();
  v["link_text"] = link_text;
  v["result_title"] = result_title;
  v["result_author"] = result_author;
  v["result_description"] = result_description;

  v["has_social_media"] = TemplateValues(has_social_media);
  v["social_cards"] = value_list(social_cards);

  v["total_words"] = std::to_string(total_words);
  v["internal_links_count"] = std::to_string(internal_links);
  v["external_links_count"] = std::to_string(external_links);
  v["images_count"] = std::to_string(images);
  v["scripts_count"] = std::to_string(scripts);
  v["stylesheets_count"] = std::to_string(stylesheets);
  v["ssl_expiration_date"] = optional_text(ssl_expiration_date);

  v["has_web_vitals"] = TemplateValues(has_web_vitals);
  v["web_vitals_score"] = web_vitals_score;
  v["web_vitals_rating"] = web_vitals_rating;
  v["has_web_vitals_recommendations"] = TemplateValues(!web_vitals_recommendations.empty());
  v["web_vitals_recommendations"] = text_list(web_vitals_recommendations);

  v["has_keywords"] = TemplateValues(!keywords.empty());
  v["keywords"] = value_list(keywords);

  v["has_warnings"] = TemplateValues(!warnings.empty());
  v["warnings_count"] = std::to_string(warnings.size());
  v["warnings"] = value_list(warnings);

  // One value per list rather than a list of groups, which would copy every
  // link once more (a site index has thousands).
  v["has_resources"] = TemplateValues(!resources.empty());
  // Each list key is first set to false and then overwritten by the groups present, so the
  // template finds every key even for an empty list.
  for (const auto& list : RESOURCE_LISTS) v[std::string(list.key)] = TemplateValues(false);
  for (const auto& group : resources) v[group.key] = group.to_values();

  v["has_anthropic_analysis"] = TemplateValues(has_anthropic_analysis);
  v["has_ai_recommendations"] = TemplateValues(!ai_recommendations.empty());
  v["ai_recommendations"] = text_list(ai_recommendations);
  v["ai_raw_response"] = ai_raw_response;
  return v;
}

Result<engine::TemplateEngine::NamedTemplates> builtin_section_templates() {
  engine::TemplateEngine::NamedTemplates list;
  for (std::string_view name : SECTION_TEMPLATES) {
    // Each template is looked up under "templates/". The first one that is missing fails the whole
    // call, naming that template.
    auto text = resources::find("templates/" + std::string(name));
    if (!text) return Error("template '" + std::string(name) + "' is not built in");
    list.emplace_back(std::string(name), std::string(*text));
  }
  return list;
}

Result<std::string> to_html(const PageOutput& output) {
  auto texts = builtin_section_templates();
  if (!texts) return texts.take_error();
  engine::TemplateEngine templates;
  // All templates are added before rendering, so the include of "resource_list.html" in
  // "page.html" can resolve. An add or render error is returned as the result.
  if (Status st = templates.add_raw_templates(*texts); !st) return st.take_error();
  return templates.render("page.html", PageView::from_output(output).to_values());
}

}  // namespace quenlow::seo_analyzer::formatters::html
