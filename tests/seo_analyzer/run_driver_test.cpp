// Report naming of the run driver: slugs, extensions and timestamped names.
#include "seo_analyzer/run_driver.h"
#include "seo_analyzer/utils/platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>

namespace quenlow::seo_analyzer {
namespace {

// std::tm counts years from 1900 and months from 0, so a month argument of 3 is stored as tm_mon
// 2.
std::tm at(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(RunDriverNames, Slugify) {
  // Letters are lowercased, each run of other characters becomes one hyphen, and hyphens at either
  // end are dropped; input with no letters or digits gives an empty slug.
  const std::pair<std::string, std::string> cases[] = {
      {"Ab.Cd_9", "ab-cd-9"},
      {"www.Example.com", "www-example-com"},
      {"--a  b--", "a-b"},
      {"...", ""},
      {"Caf\xC3\xA9 M\xC3\xBCnchen", "cafe-munchen"},
      {"127.0.0.1", "127-0-0-1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(RunDriverNames, HasExtension) {
  // An extension needs a dot after the first character of the last path component: ".hidden", ".."
  // and "a/." have none, while "out." counts.
  const std::pair<std::string, bool> cases[] = {
      {"out.json", true}, {"out.", true},     {".hidden", false},       {"reports", false},
      {"dir/", false},    {"a.b/c", false},   {"a/b.tar.gz", true},     {"..", false},
      {"a/.", false},     {"x/.y.z", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(has_extension(path), expected) << path;
}

TEST(RunDriverNames, TimestampedSlug) {
  const std::tm t = at(2025, 3, 7, 9, 5, 1);
  EXPECT_EQ(platform::timestamp(t), "20250307090501");
  // Only the host forms the slug: scheme, port, path and query are dropped, and the 14-digit
  // timestamp is joined with an underscore.
  EXPECT_EQ(create_timestamped_slug("https://www.Example.com:8443/a?b", "csv", t), "www-example-com_20250307090501.csv");
  // A blank URL gives the "invalid-url" stem and jsonl regardless of the requested extension; a
  // URL with no host gives "unknown" and keeps the requested extension.
  EXPECT_EQ(create_timestamped_slug("   ", "xml", t), "invalid-url_20250307090501.jsonl");
  EXPECT_EQ(create_timestamped_slug("mailto:a@b.c", "json", t), "unknown_20250307090501.json");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
