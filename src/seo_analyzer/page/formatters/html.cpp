#include "seo_analyzer/page/formatters/html.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/url/percent_encoding.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::formatters::html {

namespace {

namespace engine = seo_analyzer::html;

// Section names of the findings by the area prefix of their message keys.
struct FindingArea {
  std::string_view prefix;
  std::string_view name;
};
constexpr FindingArea kFindingAreas[] = {
    {"content.", "Content"},        {"css.", "CSS"},
    {"external_link.", "External Links"}, {"i18n.", "Internationalization"},
    {"js.", "JavaScript"},          {"meta.", "Metadata"},
    {"perf.", "Performance"},       {"security.", "Security"},
    {"structured_data.", "Structured Data"}, {"url.", "URL"},
    {"web_vitals.", "Web Vitals"},
};
constexpr std::string_view kGeneralArea = "General";

// The resource lists of the "Resources" section, in the order they show.
struct ResourceList {
  std::string_view heading;
  std::vector<std::string> PageOutput::*list;
};
constexpr ResourceList kResourceLists[] = {
    {"Internal Links", &PageOutput::internal_links}, {"External Links", &PageOutput::external_links},
    {"Stylesheets", &PageOutput::stylesheets},       {"Scripts", &PageOutput::scripts},
    {"Images", &PageOutput::images},
};

// Web-vitals score bands.
constexpr double kGoodScore = 90.0;
constexpr double kAverageScore = 50.0;

bool is_true(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string or_na(const std::optional<std::string>& value) { return is_true(value) ? *value : "N/A"; }

// The first present value (an empty text counts as present), else "".
std::string first_present(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a) return *a;
  return b.value_or("");
}

TemplateValues optional_text(const std::optional<std::string>& value) {
  return value ? TemplateValues(*value) : TemplateValues(nullptr);
}

TemplateValues text_list(const std::vector<std::string>& items) {
  TemplateValues out = TemplateValues::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

template <class T>
TemplateValues value_list(const std::vector<T>& items) {
  TemplateValues out = TemplateValues::array();
  for (const auto& item : items) out.push_back(item.to_values());
  return out;
}

SocialCardView social_card(std::string label, const std::optional<std::string>& title,
                           const std::optional<std::string>& description, const std::optional<std::string>& image,
                           const PageOutput& page) {
  SocialCardView card;
  card.label = std::move(label);
  if (is_true(image)) {
    card.image_url = css_image_url(*image);
    if (!card.image_url) card.image_text = *image;
  }
  card.title = first_present(title, page.title);
  card.description = first_present(description, page.description);
  card.host = page.hostname.value_or(std::string(kPlaceholderHost));
  return card;
}

}  // namespace

std::optional<std::string> web_href(std::string_view address) {
  auto url = Url::parse(address);
  if (!url) return std::nullopt;
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return url->href();
}

std::optional<std::string> css_image_url(std::string_view address) {
  auto href = web_href(address);
  if (!href) return std::nullopt;
  std::string out;
  out.reserve(href->size());
  for (char c : *href) {
    if (c == '\'' || c == '"' || c == '(' || c == ')' || c == '\\') {
      url_detail::append_percent_byte(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string round_number(double value, int decimals) {
  if (!std::isfinite(value)) return text::format_shortest(value);
  std::string fixed = text::format_fixed(value, decimals);
  if (fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  if (fixed == "-0") fixed = "0";
  return fixed;
}

int bar_percent(double score, double highest) {
  if (!(highest > 0.0) || !std::isfinite(highest) || !std::isfinite(score)) return 0;
  return static_cast<int>(std::lround(std::clamp(score / highest, 0.0, 1.0) * 100.0));
}

std::string_view finding_area(const std::optional<std::string>& key) {
  if (!key) return kGeneralArea;
  for (const auto& area : kFindingAreas) {
    if (key->starts_with(area.prefix)) return area.name;
  }
  return kGeneralArea;
}

LinkView LinkView::of(std::string_view address) { return LinkView{std::string(address), web_href(address)}; }

TemplateValues LinkView::to_values() const {
  TemplateValues v = TemplateValues::object();
  v["text"] = text;
  v["href"] = optional_text(href);
  return v;
}

TemplateValues KeywordView::to_values() const {
  TemplateValues v = TemplateValues::object();
  v["keyword"] = keyword;
  v["score"] = score;
  v["bar"] = std::to_string(bar);
  return v;
}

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

PageView PageView::from_output(const PageOutput& o) {
  PageView v;
  v.page = LinkView::of(o.url);
  v.link_text = is_true(o.title) ? *o.title : o.url;
  v.result_title = or_na(o.title);
  v.result_author = or_na(o.author);
  v.result_description = or_na(o.description);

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
  if (is_true(o.ssl_expiration_date)) v.ssl_expiration_date = o.ssl_expiration_date;

  v.has_web_vitals = o.web_vitals_score != 0.0;
  v.web_vitals_score = round_number(o.web_vitals_score, 1);
  // The band of the score as shown (89.96 shows as 90 and is good).
  const double shown = std::round(o.web_vitals_score * 10.0) / 10.0;
  v.web_vitals_rating = shown >= kGoodScore ? "good" : shown >= kAverageScore ? "average" : "poor";
  v.web_vitals_recommendations = o.web_vitals_recommendations;

  v.keywords = keyword_rows(o.keyword_analysis, kPageKeywordRows);

  v.warnings.reserve(o.warnings.size());
  for (const auto& w : o.warnings) {
    FindingView f{w.message, std::nullopt, std::string(finding_area(w.key))};
    if (w.key) {
      if (auto link = i18n::get_link(*w.key)) f.help_link = web_href(*link);
    }
    v.warnings.push_back(std::move(f));
  }

  for (const auto& list : kResourceLists) {
    const auto& items = o.*list.list;
    if (items.empty()) continue;
    ResourceGroupView group{std::string(list.heading), {}};
    group.links.reserve(items.size());
    for (const auto& item : items) group.links.push_back(LinkView::of(item));
    v.resources.push_back(std::move(group));
  }

  if (o.anthropic_analysis) {
    v.has_anthropic_analysis = true;
    v.ai_recommendations = o.anthropic_analysis->recommendations;
    v.ai_raw_response = o.anthropic_analysis->raw_response;
  }
  return v;
}

TemplateValues PageView::to_values() const {
  TemplateValues v = TemplateValues::object();
  v["page"] = page.to_values();
  v["link_text"] = link_text;
  v["result_title"] = result_title;
  v["result_author"] = result_author;
  v["result_description"] = result_description;

  v["has_social_media"] = has_social_media;
  TemplateValues cards = TemplateValues::array();
  for (const auto& card : social_cards) {
    TemplateValues c = TemplateValues::object();
    c["label"] = card.label;
    c["image_url"] = optional_text(card.image_url);
    c["image_text"] = optional_text(card.image_text);
    c["no_image"] = !card.image_url && !card.image_text;
    c["title"] = card.title;
    c["description"] = card.description;
    c["host"] = card.host;
    cards.push_back(std::move(c));
  }
  v["social_cards"] = std::move(cards);

  v["total_words"] = std::to_string(total_words);
  v["internal_links_count"] = std::to_string(internal_links);
  v["external_links_count"] = std::to_string(external_links);
  v["images_count"] = std::to_string(images);
  v["scripts_count"] = std::to_string(scripts);
  v["stylesheets_count"] = std::to_string(stylesheets);
  v["ssl_expiration_date"] = optional_text(ssl_expiration_date);

  v["has_web_vitals"] = has_web_vitals;
  v["web_vitals_score"] = web_vitals_score;
  v["web_vitals_rating"] = web_vitals_rating;
  v["has_web_vitals_recommendations"] = !web_vitals_recommendations.empty();
  v["web_vitals_recommendations"] = text_list(web_vitals_recommendations);

  v["has_keywords"] = !keywords.empty();
  v["keywords"] = value_list(keywords);

  v["has_warnings"] = !warnings.empty();
  v["warnings_count"] = std::to_string(warnings.size());
  TemplateValues findings = TemplateValues::array();
  for (const auto& f : warnings) {
    TemplateValues w = TemplateValues::object();
    w["message"] = f.message;
    w["link"] = optional_text(f.help_link);
    w["area"] = f.area;
    findings.push_back(std::move(w));
  }
  v["warnings"] = std::move(findings);

  TemplateValues groups = TemplateValues::array();
  for (const auto& g : resources) {
    TemplateValues group = TemplateValues::object();
    group["heading"] = g.heading;
    group["count"] = std::to_string(g.links.size());
    group["links"] = value_list(g.links);
    groups.push_back(std::move(group));
  }
  v["has_resources"] = !resources.empty();
  v["resource_groups"] = std::move(groups);

  v["has_anthropic_analysis"] = has_anthropic_analysis;
  v["has_ai_recommendations"] = !ai_recommendations.empty();
  v["ai_recommendations"] = text_list(ai_recommendations);
  v["ai_raw_response"] = ai_raw_response;
  return v;
}

Result<std::string> builtin_page_template() {
  auto text = resources::find("templates/page.html");
  if (!text) return Error("template 'page.html' is not built in");
  return std::string(*text);
}

Result<std::string> to_html(const PageOutput& output) {
  auto text = builtin_page_template();
  if (!text) return text.take_error();
  engine::TemplateEngine templates;
  if (Status st = templates.add_raw_templates({{"page.html", std::move(*text)}}); !st) return st.take_error();
  return templates.render("page.html", PageView::from_output(output).to_values());
}

}  // namespace quenlow::seo_analyzer::formatters::html
