/*
 * Checks a page's head metadata and reports findings in a fixed order: every meta element with its
 * name-specific rules, then the essential names the page lacks, then Open Graph properties,
 * Twitter card fields and finally Schema.org data from JSON-LD scripts or, failing that, microdata
 * items. The last three run only when their member flags are set. Each check builds a record
 * (MetaTag, OpenGraphData, TwitterCardData, SchemaOrgData), appends its issues to the findings and
 * stores the record in a member vector. check_meta_elements reads meta_tags back to find missing
 * essential names, and check_schema_org reads schema_org to decide whether to fall back to
 * microdata.
 */
#include "seo_analyzer/analyzers/metadata_analyzer.h"

#include <set>
#include <string_view>

#include "seo_analyzer/analyzers/lookup_tables.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/json.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// ---- Rule tables (names and types match exactly and case-sensitively) ----

const TypeProperties OPEN_GRAPH_REQUIRED_PROPERTIES[] = {
    {"article", {"published_time", "modified_time", "author"}},
    {"profile", {"first_name", "last_name", "username"}},
    {"book", {"author", "isbn", "release_date"}},
    {"product", {"price:amount", "price:currency"}},
};

// The "card" field is both in each row and the source of the type used to pick the row.
const TypeProperties TWITTER_CARD_REQUIRED_FIELDS[] = {
    {"summary", {"card", "title", "description"}},
    {"summary_large_image", {"card", "title", "description", "image"}},
    {"app", {"card", "app:id:iphone", "app:id:ipad", "app:id:googleplay"}},
    {"player", {"card", "player", "player:width", "player:height"}},
};

const TypeProperties SCHEMA_REQUIRED_PROPERTIES[] = {
    {"Article", {"headline", "author", "datePublished", "articleBody"}},
    {"Product", {"name", "description", "offers", "brand"}},
    {"Event", {"name", "startDate", "location"}},
    {"Organization", {"name", "address"}},
    {"Person", {"name", "givenName", "familyName"}},
};

// Content of an essential meta element shorter than this is too short.
constexpr std::size_t MIN_ESSENTIAL_CONTENT = 5;
// Bounds of a good description, in bytes.
constexpr std::size_t MIN_DESCRIPTION = 50;
// A description of 50 to 160 bytes passes; 49 bytes is too short and 161 is too long.
constexpr std::size_t MAX_DESCRIPTION = 160;

struct Tables {
  html::Selector meta = html::Selector::must("meta");
  html::Selector open_graph = html::Selector::must("meta[property^=\"og:\"]");
  html::Selector twitter = html::Selector::must("meta[name^=\"twitter:\"]");
  html::Selector json_ld = html::Selector::must("script[type=\"application/ld+json\"]");
  html::Selector microdata_items = html::Selector::must("[itemtype]");
};

const Tables& tables() {
  // A function-local static is built once, on first use, and C++ makes that first initialization
  // thread-safe, so every selector is parsed only once.
  static const Tables t;
  return t;
}

using text::contains;

// The content of each meta element of the selection that has both the
// naming attribute and content, under its name with every occurrence of the
// prefix removed; a later element of a name replaces an earlier one.
std::map<std::string, std::string> named_contents(const html::Document& document, const html::Selector& selector,
                                                  std::string_view attribute, std::string_view prefix) {
  std::map<std::string, std::string> out;
  for (const html::Node& meta : document.select(selector)) {
    auto name = meta.attr(attribute);
    auto content = meta.attr("content");
    // Because the map is ordered by key, later checks see the names sorted, not in page order. For
    // example, "og:price:amount" is stored as "price:amount", the form the rule tables use.
    if (name && content) out[text::replace_all(*name, prefix, "")] = std::string(*content);
  }
  return out;
}

// The findings of one meta element by its name (viewport, description,
// robots, canonical).
void check_named_content(std::string_view name, std::string_view content, std::vector<WarningOutput>& issues) {
  if (name == "viewport") {
    if (!contains(content, "width=")) issues.push_back(i18n::create_warning("meta.viewport_missing_width", {}));
    if (!contains(content, "initial-scale=")) issues.push_back(i18n::create_warning("meta.viewport_missing_scale", {}));
    if (contains(content, "user-scalable=no")) issues.push_back(i18n::create_warning("meta.viewport_no_zoom", {}));
  } else if (name == "description") {
    if (content.size() < MIN_DESCRIPTION) issues.push_back(i18n::create_warning("meta.description_too_short", {}));
    if (content.size() > MAX_DESCRIPTION) issues.push_back(i18n::create_warning("meta.description_too_long", {}));
  } else if (name == "robots") {
    std::set<std::string> directives;
    std::size_t pos = 0;
    while (true) {
      const std::size_t comma = content.find(',', pos);
      // When no comma is left, comma - pos is huge, and substr clamps it to the end of the text.
      // For example, "NoIndex, follow" yields {"noindex", "follow"}, while a trailing comma adds
      // an empty directive.
      directives.insert(text::to_lower(text::trim(content.substr(pos, comma - pos))));
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
    auto has = [&](const char* d) { return directives.contains(d); };
    if (has("index") && has("noindex")) issues.push_back(i18n::create_warning("meta.robots_conflicting_index", {}));
    if (has("follow") && has("nofollow")) issues.push_back(i18n::create_warning("meta.robots_conflicting_follow", {}));
    // A page marked noindex but not nofollow gets a suggestion to add nofollow.
    if (has("noindex") && !has("nofollow"))
      issues.push_back(i18n::create_warning("meta.robots_nofollow_suggestion", {}));
  } else if (name == "canonical") {
    if (content.empty()) {
      issues.push_back(i18n::create_warning("meta.canonical_empty", {}));
      // The early return skips the URL checks, since an empty value cannot be parsed.
      return;
    }
    auto url = url::Url::parse(html::clean_url_attribute(content));
    if (!url) {
      issues.push_back(i18n::create_warning("meta.canonical_invalid_format", {}));
      return;
    }
    if (url->fragment()) issues.push_back(i18n::create_warning("meta.canonical_has_fragment", {}));
    if (url->query()) issues.push_back(i18n::create_warning("meta.canonical_has_query", {}));
    if (url->scheme() != "https") issues.push_back(i18n::create_warning("meta.canonical_not_https", {}));
  }
}

}  // namespace

// The page URL is unused. The check order here fixes the order of the findings.
Result<std::vector<WarningOutput>> MetadataAnalyzer::analyze(const html::Document& document, const url::Url&) {
  std::vector<WarningOutput> findings;
  check_meta_elements(document, findings);
  if (check_open_graph) check_open_graph_properties(document, findings);
  if (check_twitter) check_twitter_card(document, findings);
  if (check_json_ld) check_schema_org(document, findings);
  return findings;
}

// Every meta element, then the essential names that no meta element gave.
void MetadataAnalyzer::check_meta_elements(const html::Document& document, std::vector<WarningOutput>& findings) {
  for (const html::Node& meta : document.select(tables().meta)) {
    MetaTag tag;
    // When there is no name attribute, property is used, so <meta property="og:title"> is recorded
    // as "og:title". A name attribute that is present but empty still wins.
    tag.name = std::string(meta.attr("name").value_or(meta.attr("property").value_or("")));
    tag.content = std::string(meta.attr("content").value_or(""));
    if (ESSENTIAL_META_NAMES.contains(tag.name)) {
      if (tag.content.empty()) {
        tag.issues.push_back(i18n::create_warning("meta.empty_essential", {{"name", tag.name}}));
        // An empty essential element produces two findings: missing_content goes straight into
        // findings, and empty_essential follows it through the tag's issues.
        findings.push_back(i18n::create_warning("meta.missing_content", {{"name", tag.name}}));
      } else if (tag.content.size() < MIN_ESSENTIAL_CONTENT) {
        // For example, the content "abc" is 3 bytes, under the 5-byte minimum.
        tag.issues.push_back(i18n::create_warning("meta.content_too_short", {{"name", tag.name}}));
      }
    }
    // This runs for every meta element, essential or not, and adds to the same tag.issues.
    check_named_content(tag.name, tag.content, tag.issues);
    // The issues are appended before the tag is moved into meta_tags, because reading tag.issues
    // after the move would see a moved-from vector.
    append_findings(findings, tag.issues);
    meta_tags.push_back(std::move(tag));
  }

  // The views point into names held by meta_tags, which is not changed while the set is in use.
  std::set<std::string_view> named;
  for (const MetaTag& tag : meta_tags) named.insert(tag.name);
  // Missing names are reported in table order: description, viewport, robots, author, canonical.
  for (std::string_view essential : ESSENTIAL_META_NAMES)
    if (!named.contains(essential))
      findings.push_back(i18n::create_warning("meta.missing_essential", {{"name", std::string(essential)}}));
}

void MetadataAnalyzer::check_open_graph_properties(const html::Document& document,
                                                   std::vector<WarningOutput>& findings) {
  std::map<std::string, std::string> properties = named_contents(document, tables().open_graph, "property", "og:");
  if (properties.empty()) {
    findings.push_back(i18n::create_warning("meta.no_opengraph", {}));
    return;
  }
  OpenGraphData data;
  // Without an og:type entry, og_type keeps its initial value. Only a value equal to a row type
  // (article, profile, book, product) leads to required-property checks.
  if (auto it = properties.find("type"); it != properties.end()) data.og_type = it->second;
  // The type is read through the iterator before the map is moved, since the move would leave that
  // iterator unusable.
  data.properties = std::move(properties);
  if (check_required_properties) {
    for_each_missing(
        OPEN_GRAPH_REQUIRED_PROPERTIES, data.og_type, has_key(data.properties), [&](std::string_view prop) {
          data.issues.push_back(
              i18n::create_warning("meta.og_missing_property", {{"type", data.og_type}, {"prop", std::string(prop)}}));
        });
  }
  append_findings(findings, data.issues);
  open_graph.push_back(std::move(data));
}

void MetadataAnalyzer::check_twitter_card(const html::Document& document, std::vector<WarningOutput>& findings) {
  std::map<std::string, std::string> fields = named_contents(document, tables().twitter, "name", "twitter:");
  if (fields.empty()) {
    findings.push_back(i18n::create_warning("meta.no_twitter_card", {}));
    return;
  }
  TwitterCardData data;
  // The card type comes from the twitter:card element's content. For example,
  // "summary_large_image" requires card, title, description and image.
  if (auto it = fields.find("card"); it != fields.end()) data.card_type = it->second;
  data.fields = std::move(fields);
  if (check_required_properties) {
    for_each_missing(TWITTER_CARD_REQUIRED_FIELDS, data.card_type, has_key(data.fields), [&](std::string_view field) {
      data.issues.push_back(i18n::create_warning("meta.twitter_missing_field",
                                                 {{"type", data.card_type}, {"field", std::string(field)}}));
    });
  }
  append_findings(findings, data.issues);
  twitter_cards.push_back(std::move(data));
}

// JSON-LD scripts, and Schema.org microdata when no JSON-LD item was read.
void MetadataAnalyzer::check_schema_org(const html::Document& document, std::vector<WarningOutput>& findings) {
  // The JSON-LD and microdata findings are gathered here and added to findings only after both
  // passes, which keeps them together at the end.
  std::vector<WarningOutput> structured;
  for (const html::Node& script : document.select(tables().json_ld)) {
    // A script nested deeper than JSON_LD_MAX_DEPTH fails like any other parse error and is
    // reported with the parser's message.
    auto value = text::parse_json(script.inner_html(), JSON_LD_MAX_DEPTH);
    if (!value) {
      structured.push_back(i18n::create_warning("meta.schema_invalid_json", {{"error", value.error().text()}}));
      continue;
    }
    const nlohmann::json& item = *value;
    auto type = item.is_object() ? item.find("@type") : item.end();
    // Only a JSON object with a string @type is read. A top-level array, or "@type": ["Article"],
    // produces a single missing_type finding.
    if (!item.is_object() || type == item.end() || !type->is_string()) {
      structured.push_back(i18n::create_warning("meta.schema_missing_type", {}));
      continue;
    }
    SchemaOrgData data;
    data.schema_type = type->get<std::string>();
    for (const auto& [name, member] : item.items())
      if (name != "@type" && name != "@context") data.properties.emplace(name, member);
    if (check_required_properties) {
      for_each_missing(
          SCHEMA_REQUIRED_PROPERTIES, data.schema_type, has_key(data.properties), [&](std::string_view prop) {
            data.issues.push_back(i18n::create_warning("meta.schema_missing_property",
                                                       {{"type", data.schema_type}, {"prop", std::string(prop)}}));
          });
    }
    append_findings(structured, data.issues);
    schema_org.push_back(std::move(data));
  }

  // Microdata is examined only when schema_org holds no record; a JSON-LD script that failed to
  // parse or lacked a type adds no record.
  if (schema_org.empty()) {
    for (const html::Node& item : document.select(tables().microdata_items)) {
      // The [itemtype] selector matches only elements that have the attribute, so attr returns a
      // value here.
      const std::string_view itemtype = *item.attr("itemtype");
      if (!contains(itemtype, "schema.org")) continue;
      // The record keeps no properties: no check reads them, and on nested
      // items their texts would repeat the text below them once per level.
      SchemaOrgData data;
      data.schema_type = std::string(schema_type_name(itemtype));
      // Each schema.org microdata item produces exactly one finding, and no required-property
      // check is run on it.
      data.issues.push_back(i18n::create_warning("meta.schema_using_microdata", {}));
      append_findings(structured, data.issues);
      schema_org.push_back(std::move(data));
    }
  }
  append_findings(findings, structured);
}

}  // namespace quenlow::seo_analyzer
