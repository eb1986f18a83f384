/*
 * Checks a page's structured data in three independent passes: JSON-LD scripts, microdata elements
 * and RDFa elements. Each pass finds its elements with a selector that is built once. analyze
 * always runs the JSON-LD pass and runs the other two only when their flags are on, joining the
 * findings in that order. Each pass appends one record per item to the analyzer's lists, which
 * nothing here clears, so records pile up across calls. check_properties turns a type's table row
 * into missing-property findings; microdata and RDFa answer property lookups through an
 * AttributeIndex built once per pass instead of walking each item's subtree.
 */
#include "seo_analyzer/analyzers/structured_data_analyzer.h"

#include <string_view>

#include "seo_analyzer/analyzers/lookup_tables.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/attribute_index.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/text/json.h"

namespace quenlow::seo_analyzer {

namespace {

// ---- Rule tables (type names match exactly and case-sensitively) ----

const TypeProperties STRUCTURED_DATA_REQUIRED_PROPERTIES[] = {
    {"Product", {"name", "image", "description", "offers", "brand"}},
    {"Article", {"headline", "author", "datePublished", "articleBody"}},
    {"Recipe", {"name", "recipeIngredient", "recipeInstructions"}},
    {"Event", {"name", "startDate", "location"}},
    {"Organization", {"name", "address"}},
    {"Person", {"name", "givenName", "familyName"}},
    {"LocalBusiness", {"name", "address", "telephone"}},
    {"Review", {"itemReviewed", "reviewRating", "author"}},
    {"BreadcrumbList", {"itemListElement"}},
    {"FAQPage", {"mainEntity"}},
};

// Only JSON-LD items are checked against this table; microdata and RDFa use the required table
// alone. BreadcrumbList and FAQPage have no row here, so they never get recommended-property
// findings.
const TypeProperties STRUCTURED_DATA_RECOMMENDED_PROPERTIES[] = {
    {"Product", {"sku", "mpn", "review", "aggregateRating"}},
    {"Article", {"publisher", "image", "dateModified", "keywords"}},
    {"Recipe", {"cookTime", "prepTime", "nutrition", "recipeYield"}},
    {"Event", {"endDate", "performer", "offers", "description"}},
    {"Organization", {"logo", "url", "contactPoint", "sameAs"}},
    {"Person", {"jobTitle", "affiliation", "birthDate", "image"}},
    {"LocalBusiness", {"openingHours", "priceRange", "geo"}},
    {"Review", {"datePublished", "reviewBody", "publisher"}},
};

// DEPRECATED_SCHEMA_PROPERTIES is shared with the other analyzers (lookup_tables.h).

struct Tables {
  // Under CSS attribute-equality rules the type must equal this text as a whole, so a script whose
  // type carries extra text after it is not picked up.
  html::Selector json_ld = html::Selector::must("script[type='application/ld+json']");
  html::Selector microdata_items = html::Selector::must("[itemscope]");
  html::Selector microdata_properties = html::Selector::must("[itemprop]");
  html::Selector rdfa_items = html::Selector::must("[typeof]");
  html::Selector rdfa_properties = html::Selector::must("[property]");
};

// A function-local static, so the selectors are parsed on the first call only and every later call
// shares them.
const Tables& tables() {
  static const Tables t;
  return t;
}

// One finding of the key per property of the type's row in the table for
// which has(property) is false, in row order.
template <class Has>
void check_properties(std::span<const TypeProperties> table, std::string_view key, std::string_view type, Has has,
                      std::vector<WarningOutput>& findings) {
  for_each_missing(table, type, has, [&](std::string_view prop) {
    // Each missing property gives one finding naming both the property and the type; for example,
    // a Product without brand gives prop=brand, type=Product.
    findings.push_back(i18n::create_warning(key, {{"prop", std::string(prop)}, {"type", std::string(type)}}));
  });
}

// Message keys shared by the passes; only the JSON-LD pass uses the recommended one.
constexpr std::string_view MISSING_REQUIRED = "structured_data.missing_required_property";
constexpr std::string_view MISSING_RECOMMENDED = "structured_data.missing_recommended_property";

}  // namespace

// The page URL is ignored because every check reads markup alone.
Result<std::vector<WarningOutput>> StructuredDataAnalyzer::analyze(const html::Document& document, const url::Url&) {
  std::vector<WarningOutput> findings = analyze_json_ld(document);
  if (check_microdata) append_findings(findings, analyze_microdata(document));
  if (check_rdfa) append_findings(findings, analyze_rdfa(document));
  return findings;
}

// Only the top-level value of a script, or the top-level elements of an
// array, are items; nothing nested is unpacked.
std::vector<WarningOutput> StructuredDataAnalyzer::analyze_json_ld(const html::Document& document) {
  std::vector<WarningOutput> findings;
  // Each script is parsed on its own, so one malformed script gives one invalid_json_ld finding
  // and the remaining scripts are still checked.
  for (const html::Node& script : document.select(tables().json_ld)) {
    // inner_html is the raw script text; JSON_LD_MAX_DEPTH is passed to the parser as its nesting
    // limit.
    auto value = text::parse_json(script.inner_html(), JSON_LD_MAX_DEPTH);
    if (!value) {
      findings.push_back(i18n::create_warning("structured_data.invalid_json_ld", {{"error", value.error().text()}}));
    } else if (value->is_array()) {
      // Array elements that are not objects get their own missing-type finding from
      // analyze_json_ld_item; an array inside the array is not unpacked.
      for (const nlohmann::json& element : *value) analyze_json_ld_item(element, findings);
    } else if (value->is_object()) {
      analyze_json_ld_item(*value, findings);
    } else {
      // Reached for a top-level string, number, boolean or null.
      findings.push_back(i18n::create_warning("structured_data.json_ld_not_an_object_or_array", {}));
    }
  }
  return findings;
}

void StructuredDataAnalyzer::analyze_json_ld_item(const nlohmann::json& value,
                                                  std::vector<WarningOutput>& findings) {
  // find is called only on objects; any other value falls back to end(), so the test below treats
  // it as untyped. An @type written as an array, such as ["Product","Thing"], is not a string and
  // is reported as missing a type.
  auto type = value.is_object() ? value.find("@type") : value.end();
  if (!value.is_object() || type == value.end() || !type->is_string()) {
    findings.push_back(i18n::create_warning("structured_data.json_ld_item_missing_type", {}));
    return;
  }
  StructuredDataItem item;
  item.item_type = type->get<std::string>();
  // Keywords such as @context and @id are left out, and so is a member with an empty name.
  for (const auto& [name, member] : value.items())
    if (!name.empty() && name[0] != '@') item.properties.emplace(name, member);

  // One flag controls both tables; a type with no row in a table gets no findings from that table.
  if (check_required_properties) {
    check_properties(STRUCTURED_DATA_REQUIRED_PROPERTIES, MISSING_REQUIRED, item.item_type, has_key(item.properties),
                     item.warnings);
    check_properties(STRUCTURED_DATA_RECOMMENDED_PROPERTIES, MISSING_RECOMMENDED, item.item_type,
                     has_key(item.properties), item.warnings);
  }
  // This walks every member of the raw object, @-prefixed ones included, not only the stored
  // properties.
  if (check_deprecated_properties) {
    // In the order of the member names.
    for (const auto& [name, member] : value.items())
      if (DEPRECATED_SCHEMA_PROPERTIES.contains(name))
        item.warnings.push_back(i18n::create_warning("structured_data.deprecated_property_usage", {{"prop", name}}));
  }
  // The findings are copied before the item is moved, so the stored item keeps its own warnings
  // too.
  append_findings(findings, item.warnings);
  // seen_types is a set, so two Product items add a single entry.
  seen_types.insert(item.item_type);
  json_ld_items.push_back(std::move(item));
}

// Every item element with an itemtype, nested ones included; only
// schema.org types are checked, and only for required properties. An
// item's properties are those of every element with itemprop below it,
// nested items' own included.
std::vector<WarningOutput> StructuredDataAnalyzer::analyze_microdata(const html::Document& document) {
  std::vector<WarningOutput> findings;
  // Built once from every itemprop element on the page; the loop's below calls query it for each
  // item.
  const html::AttributeIndex properties(document, tables().microdata_properties, "itemprop");
  for (const html::Node& element : document.select(tables().microdata_items)) {
    auto itemtype = element.attr("itemtype");
    // An element with itemscope but no itemtype is selected and then skipped: it gets no record
    // and no finding.
    if (!itemtype) continue;
    MicrodataItem item;
    // This is a substring test on the raw itemtype. Only required properties are checked, against
    // the row chosen by schema_type_name.
    if (itemtype->find("schema.org") != std::string_view::npos) {
      check_properties(
          STRUCTURED_DATA_REQUIRED_PROPERTIES, MISSING_REQUIRED, schema_type_name(*itemtype),
          [&](std::string_view name) { return properties.below(element, name); }, item.warnings);
    }
    // A typed item outside schema.org still gets an empty record, so microdata_items holds one
    // entry per typed item.
    append_findings(findings, item.warnings);
    microdata_items.push_back(std::move(item));
  }
  return findings;
}

// Every element with typeof; its properties are the elements with a
// property attribute below it.
std::vector<WarningOutput> StructuredDataAnalyzer::analyze_rdfa(const html::Document& document) {
  std::vector<WarningOutput> findings;
  const html::AttributeIndex properties(document, tables().rdfa_properties, "property");
  for (const html::Node& element : document.select(tables().rdfa_items)) {
    // The dereference relies on the selector, which yields only elements that have typeof.
    RDFaItem item{std::string(*element.attr("typeof"))};
    if (item.item_type.find("schema.org") != std::string::npos) {
      check_properties(
          STRUCTURED_DATA_REQUIRED_PROPERTIES, MISSING_REQUIRED, schema_type_name(item.item_type),
          [&](std::string_view name) { return properties.below(element, name); }, findings);
    }
    rdfa_items.push_back(std::move(item));
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
