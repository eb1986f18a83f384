/*
 * Tests the JSON, JSONL, XML and CSV page formatters on two sample outputs: byte-for-byte golden
 * files, the order of top-level JSON keys, how numbers are written, and whether outside tools
 * accept the results. SAMPLES supplies a fresh PageOutput per run, TempDir holds the files handed
 * to xmllint and python3, and run() returns that tool's exit status and combined output for the
 * failure message. The last test pins the full CSV for the minimal sample.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/golden.h"
#include "page/sample_outputs.h"
#include "seo_analyzer/page/formatters/csv.h"
#include "seo_analyzer/page/formatters/json.h"
#include "seo_analyzer/page/formatters/xml.h"

namespace quenlow::seo_analyzer {
namespace {

using testing::expect_golden;
using testing::minimal_output;
using testing::rich_output;

// Both JSON forms must emit exactly these keys in this order, even for the minimal sample, so
// every key is always written. ordered_json keeps parse order, so moving a field in the formatter
// fails the test.
const std::vector<std::string> PAGE_KEYS = {
    "url", "base_domain", "encoding", "title", "description", "author", "hostname", "sitename", "date",
    "og_title", "og_description", "og_image", "twitter_title", "twitter_description", "twitter_image",
    "keyword_analysis", "warnings", "internal_links", "external_links", "total_word_count", "content_hash",
    "headings", "additional_info", "ttfb_millis", "total_load_time_millis", "stylesheets", "scripts", "images",
    "web_vitals_metrics", "web_vitals_score", "web_vitals_recommendations", "css_analysis", "anthropic_analysis",
    "deepseek_analysis", "openai_analysis", "gemini_analysis", "semantic_analysis", "ssl_expiration_date",
    "ssl_issuer_name"};

// The name picks the golden file names and labels each SCOPED_TRACE; the factory builds a new
// PageOutput for every use.
struct Sample {
  const char* name;
  PageOutput (*make)();
};
const Sample SAMPLES[] = {{"minimal", minimal_output}, {"rich", rich_output}};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quenlow_page_test_XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so tmpl must be a writable array; path_
    // copies the result before tmpl goes out of scope.
    path_ = mkdtemp(tmpl);
  }
  // Removes the directory and everything the test wrote into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, out};
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  // A command killed by a signal reports -1 instead of an exit code, so it can never satisfy
  // EXPECT_EQ(status, 0).
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(PageFormatters, GoldenOutputs) {
  for (const auto& sample : SAMPLES) {
    SCOPED_TRACE(sample.name);
    const PageOutput o = sample.make();
    auto json = formatters::json::to_json(o);
    auto jsonl = formatters::json::to_jsonl(o);
    auto xml = formatters::xml::to_xml(o);
    auto csv = formatters::csv::to_csv(o);
    // Checked before any dereference below; all four formatters must succeed.
    ASSERT_TRUE(json && jsonl && xml && csv);
    expect_golden(std::string(sample.name) + ".json", *json);
    expect_golden(std::string(sample.name) + ".jsonl", *jsonl);
    expect_golden(std::string(sample.name) + ".xml", *xml);
    expect_golden(std::string(sample.name) + ".csv", *csv);
  }
}

TEST(PageFormatters, JsonParsesBackWithEveryKeyInOrder) {
  for (const auto& sample : SAMPLES) {
    SCOPED_TRACE(sample.name);
    const PageOutput o = sample.make();
    // Both texts must give the same key list and must not end with a newline.
    for (const auto& text : {*formatters::json::to_json(o), *formatters::json::to_jsonl(o)}) {
      const auto parsed = nlohmann::ordered_json::parse(text);
      std::vector<std::string> keys;
      for (const auto& item : parsed.items()) keys.push_back(item.key());
      EXPECT_EQ(keys, PAGE_KEYS);
      EXPECT_NE(text.back(), '\n');
    }
    // JSONL is one record on one line.
    EXPECT_EQ(formatters::json::to_jsonl(o)->find('\n'), std::string::npos);
  }
}

TEST(PageFormatters, JsonNumberForms) {
  PageOutput o = minimal_output();
  // JSON has no infinity, so HUGE_VAL must come out as null; 3.0 must keep its decimal point.
  o.keyword_analysis = {{"three", 3.0}, {"inf", HUGE_VAL}};
  o.semantic_analysis = SemanticReport{std::nullopt, std::vector<LowRelevanceResult>{{"u", 0.95f}}};
  o.ttfb_millis = 7;
  const auto text = *formatters::json::to_jsonl(o);
  EXPECT_NE(text.find(R"({"keyword":"three","score":3.0})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"keyword":"inf","score":null})"), std::string::npos) << text;
  // The float 0.95f must print as 0.95, not as the longer digits of its widened double value.
  EXPECT_NE(text.find(R"("relevance_to_centroid":0.95})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ttfb_millis":7,)"), std::string::npos) << text;
  // The integer field has no decimal point, while the default web vitals score of zero is written
  // as the double 0.0.
  EXPECT_NE(text.find(R"("web_vitals_score":0.0,)"), std::string::npos) << text;
}

TEST(PageFormatters, EveryXmlPageIsWellFormed) {
  TempDir dir;
  for (const auto& sample : SAMPLES) {
    SCOPED_TRACE(sample.name);
    const std::string path = dir.file(std::string(sample.name) + ".xml");
    testing::write_file(path, *formatters::xml::to_xml(sample.make()));
    // The path is wrapped in single quotes for the shell; 2>&1 puts xmllint's diagnostics into out
    // for the failure message.
    const auto [status, out] = run("xmllint --noout '" + path + "' 2>&1");
    EXPECT_EQ(status, 0) << out;
  }
}

TEST(PageFormatters, XmlReplacesForbiddenCharacters) {
  // Control characters other than tab, CR and LF are not allowed in XML, so each becomes U+FFFD
  // (EF BF BD).
  EXPECT_EQ(formatters::xml::escape("a\x01" "b\x0B" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  EXPECT_EQ(formatters::xml::escape("\xEF\xBF\xBE"), "\xEF\xBF\xBD");  // U+FFFE
  // A lone UTF-8 lead byte with no continuation byte is also replaced.
  EXPECT_EQ(formatters::xml::escape("bad \xC3 byte"), "bad \xEF\xBF\xBD byte");
  // The five markup characters become entities; tab, CR and LF pass through unchanged.
  EXPECT_EQ(formatters::xml::escape("<a href='x'>&\"\t\r\n"), "&lt;a href=&apos;x&apos;&gt;&amp;&quot;\t\r\n");
  EXPECT_EQ(formatters::xml::escape("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(PageFormatters, CsvReadsBackAsThreeFieldRecords) {
  TempDir dir;
  // Every record must have exactly three fields. Rows are printed joined by '|', with embedded
  // newlines shown as \n, so each record fits on one output line for find() below.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "assert rows and all(len(r)==3 for r in rows), rows\n"
      "for r in rows: print('|'.join(r).replace('\\n','\\\\n'))\n";
  testing::write_file(dir.file("check.py"), script);
  for (const auto& sample : SAMPLES) {
    SCOPED_TRACE(sample.name);
    const std::string path = dir.file(std::string(sample.name) + ".csv");
    testing::write_file(path, *formatters::csv::to_csv(sample.make()));
    const auto [status, out] = run("python3 '" + dir.file("check.py") + "' '" + path + "' 2>&1");
    EXPECT_EQ(status, 0) << out;
    if (std::string(sample.name) == "rich") {
      // Cells starting with = or - get a leading apostrophe, so a spreadsheet shows them as text
      // instead of evaluating them.
      EXPECT_NE(out.find("basic_info|sitename|'=HYPERLINK(\"http://evil.example\")\n"), std::string::npos) << out;
      EXPECT_NE(out.find("social|twitter_title|'-2+3\n"), std::string::npos) << out;
      EXPECT_NE(out.find("warning|message|Failed to parse \"x\"\n"), std::string::npos) << out;
      // Quotes and a newline inside a field survive the round trip through Python's csv reader.
      EXPECT_NE(out.find("basic_info|title|Fish & Chips <Best> in \"Town\"\\nsecond line\n"), std::string::npos)
          << out;
    }
  }
}

TEST(PageFormatters, MinimalCsvHasOnlyTheAlwaysPresentRecords) {
  // The minimal output has exactly these five records; its zero score is written as 0 here, unlike
  // the 0.0 in JSON.
  EXPECT_EQ(*formatters::csv::to_csv(minimal_output()),
            "basic_info,url,https://example.com/\n"
            "basic_info,base_domain,https://example.com/\n"
            "basic_info,encoding,utf-8\n"
            "statistics,total_word_count,0\n"
            "web_vitals,score,0\n");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
