// The metadata analyzer: the head metadata of an HTML page (meta elements,
// Open Graph and Twitter Card properties, Schema.org data). What it read
// stays in its records, each with the findings raised against it; the
// findings are also returned.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"

namespace quenlow::seo_analyzer {

struct MetaTag {
  std::string name;     // the name attribute, else the property attribute, else empty
  std::string content;  // the content attribute, else empty
  std::vector<WarningOutput> issues;
};

struct OpenGraphData {
  std::string og_type;  // the "type" property, else empty
  std::vector<WarningOutput> issues;
  std::map<std::string, std::string> properties;  // name without "og:" to content
};

struct TwitterCardData {
  std::string card_type;  // the "card" field, else empty
  std::vector<WarningOutput> issues;
  std::map<std::string, std::string> fields;  // name without "twitter:" to content
};

struct SchemaOrgData {
  std::string schema_type;
  std::vector<WarningOutput> issues;
  // A JSON-LD item's members but "@type" and "@context"; none for a
  // microdata item.
  std::map<std::string, nlohmann::json> properties;
};

class MetadataAnalyzer : public Analyzer {
 public:
  std::vector<MetaTag> meta_tags;
  std::vector<OpenGraphData> open_graph;
  std::vector<TwitterCardData> twitter_cards;
  std::vector<SchemaOrgData> schema_org;
  bool check_json_ld = true;  // JSON-LD, and microdata when there is no JSON-LD item
  bool check_open_graph = true;
  bool check_twitter = true;
  bool check_required_properties = true;  // of Open Graph, Twitter Card and JSON-LD records

  // Never fails. Records are appended to the lists above.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

 private:
  void check_meta_elements(const html::Document& document, std::vector<WarningOutput>& findings);
  void check_open_graph_properties(const html::Document& document, std::vector<WarningOutput>& findings);
  void check_twitter_card(const html::Document& document, std::vector<WarningOutput>& findings);
  void check_schema_org(const html::Document& document, std::vector<WarningOutput>& findings);
};

}  // namespace quenlow::seo_analyzer
