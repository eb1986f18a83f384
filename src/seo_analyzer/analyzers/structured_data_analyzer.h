// The structured-data analyzer: the JSON-LD scripts, microdata items and
// RDFa items of an HTML page. It records every item it can read and reports
// items that cannot be read, items without a type, and items of well-known
// schema.org types that lack required or recommended properties or use
// deprecated ones.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

// One JSON-LD object with a text "@type".
struct StructuredDataItem {
  std::string item_type;
  std::map<std::string, nlohmann::json> properties;  // members not starting with "@"
  std::vector<WarningOutput> warnings;
};

// One element with itemscope and itemtype, and one with typeof. Their
// records keep no properties and no nested items: no check reads them, and
// on nested items they would repeat, once per level of nesting, everything
// below (the nested items, their properties and their texts), which grows
// with the square of the page on hostile pages. The checks ask an index of
// the page's property elements instead (html::AttributeIndex).
struct MicrodataItem {
  std::vector<WarningOutput> warnings;
};

struct RDFaItem {
  std::string item_type;  // the typeof text
};

class StructuredDataAnalyzer : public Analyzer {
 public:
  // Empty lists, all four checks on.
  static StructuredDataAnalyzer create() { return StructuredDataAnalyzer(); }

  std::vector<StructuredDataItem> json_ld_items;
  std::vector<MicrodataItem> microdata_items;
  std::vector<RDFaItem> rdfa_items;
  std::set<std::string> seen_types;         // of the JSON-LD items read
  bool check_required_properties = true;    // required and recommended properties of JSON-LD items
  bool check_deprecated_properties = true;  // of JSON-LD items
  bool check_microdata = true;
  bool check_rdfa = true;

  // Never fails. Findings: all JSON-LD ones, then microdata, then RDFa.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // One top-level JSON-LD value: checked, and stored when it has a type.
  void analyze_json_ld_item(const nlohmann::json& value, std::vector<WarningOutput>& findings);

 private:
  std::vector<WarningOutput> analyze_json_ld(const html::Document& document);
  std::vector<WarningOutput> analyze_microdata(const html::Document& document);
  std::vector<WarningOutput> analyze_rdfa(const html::Document& document);
};

}  // namespace quenlow::seo_analyzer
