/*
 * Fixes the behaviour of the crawl-state helpers in utils: the siphash13 hash, the file stems made
 * from URLs and their long-name hashing, ReportFileNames' collision suffixes, the fallback report
 * folder name, and the rendering wrapper, whose output extract_performance_metrics must take apart
 * again. Several expected values are computed through the local hex helper and siphash13, so the
 * filename tests depend on the hash tests staying stable.
 */
#include "seo_analyzer/crawler/crawler_state/utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace quenlow::seo_analyzer::utils {
namespace {

// Formats without leading zeros in lower case. The 17-byte buffer holds the widest 64-bit value,
// 16 hex digits, plus the NUL.
std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(SipHash13, GoldenValues) {
  // A single 0xFF byte is pinned to one fixed value, so any change in the hash breaks this line.
  EXPECT_EQ(hex(siphash13(std::string(1, '\xFF'))), "30406ea523c53def");
  // Messages of 7, 8 and 9 bytes cross the block boundary in different ways;
  // each must differ from the others and stay stable.
  EXPECT_NE(siphash13("abcdefg"), siphash13("abcdefgh"));
  EXPECT_NE(siphash13("abcdefgh"), siphash13("abcdefghi"));
  // The two overloads, a literal and a std::string, must hash the same bytes to the same value.
  EXPECT_EQ(siphash13("abcdefghi"), siphash13(std::string("abcdefghi")));
}

struct NameCase {
  const char* url;
  const char* stem;
};

TEST(SafeFilenameFromUrl, ShortNames) {
  const NameCase cases[] = {
      {"https://example.com/a/b?x=1", "example.com_a_b_x_1"},
      {"http://example.com/page#top", "example.com_page_top"},
      {"https://example.com/a%20b", "example.com_a_20b"},
      {"https://example.com/x?next=http://other.org/y", "example.com_x_next_other.org_y"},
      {"https://example.com/a&b=c d", "example.com_a_b_c_d"},
      {"https://exämple.com/über+x;y-z.html", "exämple.com_über+x;y-z.html"},
      {"", ""},
      {"http://", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_filename_from_url(c.url), c.stem) << c.url;
}

TEST(SafeFilenameFromUrl, LongNamesArePrefixPlusHash) {
  const std::string url = "https://example.com/" + std::string(120, 'a');
  // 12 bytes of "example.com_" plus 120 a's exceed 100 bytes. The stem keeps a 90-byte prefix, 12
  // plus 78 a's, followed by the hex hash.
  EXPECT_EQ(safe_filename_from_url(url), "example.com_" + std::string(78, 'a') + "f1f7329b3a3d1bb4");
}

TEST(SafeFilenameFromUrl, HundredBytesStayWholeAndOneMoreIsHashed) {
  // "example.com_" is 12 bytes after the scheme is removed.
  const std::string exact = "https://example.com/" + std::string(88, 'b');
  // 12 plus 88 is exactly 100 bytes, the largest stem that is kept whole.
  EXPECT_EQ(safe_filename_from_url(exact), "example.com_" + std::string(88, 'b'));
  const std::string longer = "https://example.com/" + std::string(89, 'b');
  const std::string stem = safe_filename_from_url(longer);
  EXPECT_EQ(stem.substr(0, 90), "example.com_" + std::string(78, 'b'));
  // 12 plus 89 is 101 bytes and gets hashed. The hex hash drops leading zeros, so the suffix has 1
  // to 16 digits and the total is 91 to 106 bytes.
  EXPECT_GT(stem.size(), 90u);
  EXPECT_LE(stem.size(), 106u);
}

TEST(SafeFilenameFromUrl, LongNamesWithTheSamePrefixDiffer) {
  const std::string base = "https://example.com/" + std::string(100, 'c');
  // The two URLs differ only past the kept prefix, so only the hash tells them apart.
  EXPECT_NE(safe_filename_from_url(base + "1"), safe_filename_from_url(base + "2"));
  // Characters replaced by "_" at the same place give the same name.
  EXPECT_EQ(safe_filename_from_url(base + "/x"), safe_filename_from_url(base + "?x"));
}

TEST(SafeFilenameFromUrl, PrefixNeverSplitsACharacter) {
  // 12 bytes of host, 77 ASCII bytes, then "é" (2 bytes) at bytes 89 and 90.
  const std::string url = "https://example.com/" + std::string(77, 'd') + "é" + std::string(20, 'e');
  const std::string stem = safe_filename_from_url(url);
  // The hash covers the whole sanitized name with a 0xFF byte appended. The prefix stops at 89
  // bytes because 90 would cut "é" in half.
  const std::string hash = hex(siphash13("example.com_" + std::string(77, 'd') + "é" + std::string(20, 'e') + "\xFF"));
  EXPECT_EQ(stem, "example.com_" + std::string(77, 'd') + hash);
}

TEST(ReportFileNames, TwoUrlsNeverShareAFile) {
  ReportFileNames names;
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.com/a", "example.com_a"},
      {"https://example.com/a", "example.com_a-2"},      // the scheme is not in the name
      {"https://example.com/a?", "example.com_a_"},
      {"https://example.com/a#", "example.com_a_-2"},    // "?" and "#" both become "_"
      {"https://example.com/A", "example.com_A-3"},      // case-insensitive file systems
      {"https://example.com/a-2", "example.com_a-2-2"},  // a natural name already given out
      {"http://example.com/a", "example.com_a"},         // a URL keeps its name
      {"https://Example.com/x", "Example.com_x"},
  };
  // A collision gets the next free "-N". Names are compared without case, so "A" takes -3 after
  // "a" and "a-2". A URL whose natural name is already taken as a suffix gets "-2" on top. A URL
  // seen before gets its earlier name back.
  for (const auto& [url, stem] : cases) EXPECT_EQ(names.assign(url), stem) << url;
  EXPECT_EQ(names.find("https://example.com/a"), "example.com_a-2");
  // find only looks up names that assign has already given out, and it answers nullopt for any
  // other URL.
  EXPECT_EQ(names.find("https://example.com/never"), std::nullopt);
}

TEST(FallbackReportFolder, NamedAfterTheDomainAndTheTime) {
  // tm_year counts from 1900 and tm_mon from zero, which is why the stamp's year and month differ
  // from the raw fields.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 1;
  EXPECT_EQ(fallback_report_folder(std::string("example.com"), t), "seo_analysis_example.com_20250307090501");
  // With no domain the folder uses "unknown_domain" in its place.
  EXPECT_EQ(fallback_report_folder(std::nullopt, t), "seo_analysis_unknown_domain_20250307090501");
}

TEST(RenderingWrapper, IsCompactJsonWithTheHtmlEscaped) {
  EXPECT_EQ(build_rendering_wrapper(12, 3456, "<p a=\"x\">b\\c\td\ne\r\b\f\x01\x1f café</p>"),
            R"({"__ttfb_millis":12,"__total_load_time_millis":3456,)"
            R"("__content":"<p a=\"x\">b\\c\td\ne\r\b\f\u0001\u001f café</p>"})");
}

TEST(ExtractPerformanceMetrics, TakesApartWrappersAndPassesEverythingElseThrough) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> ttfb;
    std::optional<std::uint64_t> total;
    std::string content;  // "=" for the whole text
  };
  const std::string html = "<html>\"q\" \\ \t\n\x01 caf\xC3\xA9</html>";
  // A wrapper is recognised only in the exact compact form that build_rendering_wrapper writes. A
  // leading space, or JSON that is cut short, leaves the text whole. A negative, fractional or
  // over-64-bit number drops only that field. A __content that is not a string leaves the whole
  // text as content while the timings are still read.
  const Case cases[] = {
      {build_rendering_wrapper(5, 900, html), 5, 900, html},
      {build_rendering_wrapper(0, 0, ""), 0, 0, ""},
      {"<html><body>plain</body></html>", std::nullopt, std::nullopt, "="},
      {R"({"page": 1, "__ttfb_millis": 2})", std::nullopt, std::nullopt, "="},       // JSON of another shape
      {R"({ "__ttfb_millis":1,"__total_load_time_millis":2,"__content":"x"})", std::nullopt, std::nullopt, "="},
      {R"({"__ttfb_millis":1,"__total_load_time_millis":2,"__content":"x")", std::nullopt, std::nullopt, "="},
      {R"({"__ttfb_millis":)", std::nullopt, std::nullopt, "="},
      {R"({"__ttfb_millis":-5,"__total_load_time_millis":7,"__content":"x"})", std::nullopt, 7, "x"},
      {R"({"__ttfb_millis":1.5,"__total_load_time_millis":7,"__content":"x"})", std::nullopt, 7, "x"},
      {R"({"__ttfb_millis":18446744073709551615,"__content":"x"})", 18446744073709551615u, std::nullopt, "x"},
      {R"({"__ttfb_millis":18446744073709551616,"__content":"x"})", std::nullopt, std::nullopt, "x"},
      {R"({"__ttfb_millis":3,"__total_load_time_millis":"4","__content":5})", 3, std::nullopt, "="},
  };
  for (const Case& c : cases) {
    const PerformanceMetrics m = extract_performance_metrics(c.text);
    EXPECT_EQ(m.ttfb_millis, c.ttfb) << c.text;
    EXPECT_EQ(m.total_load_time_millis, c.total) << c.text;
    // "=" stands for the input itself, so a passed-through text is compared with c.text.
    EXPECT_EQ(m.content, c.content == "=" ? c.text : c.content) << c.text;
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::utils
