// The structured-data analyzer: the JSON-LD scripts, microdata items and
// RDFa items of an HTML page. It records every item it can read and reports
// items that cannot be read, items without a type, and items of well-known
// schema.org types that lack required or recommended properties or use
// deprecated ones.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

// One JSON-LD object with a text "@type".
struct StructuredDataItem {
  std::string item_type;
  std::map<std::string, nlohmann::ordered_json> properties;  // members not starting with "@"
  std::vector<WarningOutput> warnings;
};

// One element with itemscope and itemtype. Its properties include those of
// the items nested in it. The nested items are not listed in it: every
// nested item is visited as an item of its own anyway, and listing them
// would mean walking each one again for every item around it, which grows
// exponentially with the nesting depth.
struct MicrodataItem {
  std::map<std::string, std::string> properties;  // the whole itemprop text to value
  std::vector<WarningOutput> warnings;
};

// One element with a typeof attribute.
struct RDFaItem {
  std::string item_type;                          // the typeof text
  std::map<std::string, std::string> properties;  // the property text to value
};

class StructuredDataAnalyzer : public Analyzer {
 public:
  // Empty lists, all four checks on.
  static StructuredDataAnalyzer create() { return StructuredDataAnalyzer(); }

  std::vector<StructuredDataItem> json_ld_items;
  std::vector<MicrodataItem> microdata_items;
  std::vector<RDFaItem> rdfa_items;
  std::set<std::string> seen_types;  // of the JSON-LD items read
  bool check_required_properties = true;  // required and recommended properties of JSON-LD items
  bool check_deprecated_properties = true;  // of JSON-LD items
  bool check_microdata = true;
  bool check_rdfa = true;

  // Never fails. Findings: all JSON-LD ones, then microdata, then RDFa.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const Url& url) override;

  // One top-level JSON-LD value: checked, and stored when it has a type.
  void analyze_json_ld_item(const nlohmann::ordered_json& value, std::vector<WarningOutput>& findings);

  // The item's properties, from every element with itemprop below it.
  static MicrodataItem extract_microdata_item(const html::Node& element);

 private:
  std::vector<WarningOutput> analyze_json_ld(const html::Document& document);
  std::vector<WarningOutput> analyze_microdata(const html::Document& document);
  std::vector<WarningOutput> analyze_rdfa(const html::Document& document);
};

}  // namespace quenlow::seo_analyzer
