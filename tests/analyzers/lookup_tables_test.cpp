/*
 * Pins down three constant lookup tables: exact, case-sensitive whole-entry membership through
 * contains, substring search in a text through occurs_in, iteration in the listed order, and fixed
 * sizes. The tests only read the tables, so they need no setup and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/analyzers/lookup_tables.h"

namespace quenlow::seo_analyzer {
namespace {

TEST(LookupTables, MembershipIsExactAndCaseSensitive) {
  EXPECT_TRUE(ESSENTIAL_META_NAMES.contains("description"));
  EXPECT_FALSE(ESSENTIAL_META_NAMES.contains("Description"));
  EXPECT_FALSE(ESSENTIAL_META_NAMES.contains("descriptio"));
  EXPECT_TRUE(DEPRECATED_SCHEMA_PROPERTIES.contains("newCondition"));
  EXPECT_FALSE(DEPRECATED_SCHEMA_PROPERTIES.contains("newcondition"));
  // contains compares whole entries, so a text that merely holds a keyword is no member; occurs_in
  // is the search for that.
  EXPECT_FALSE(CRITICAL_RESOURCE_KEYWORDS.contains("hero-large"));
}

TEST(LookupTables, CriticalResourceContainment) {
  struct Case {
    const char* text;
    bool critical;
  };
  const Case cases[] = {
      {"https://example.com/img/hero-large.jpg", true},
      {"https://example.com/img/Hero.jpg", false},
      {"/css/main-content.css", true},
      {"/js/above-fold.js", true},
      {"/css/maincontent.css", false},
      {"/css/headers.css", true},
      {"", false},
  };
  // Containment is case-sensitive, so "Hero.jpg" matches nothing; "maincontent" without the hyphen
  // matches nothing while "main-content" does; an empty text contains no keyword.
  for (const auto& c : cases) EXPECT_EQ(CRITICAL_RESOURCE_KEYWORDS.occurs_in(c.text), c.critical) << c.text;
}

TEST(LookupTables, EssentialMetaNamesWalkInListedOrder) {
  std::vector<std::string> walked(ESSENTIAL_META_NAMES.begin(), ESSENTIAL_META_NAMES.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"description", "viewport", "robots", "author", "canonical"}));
  // The sizes pin the table lengths, so adding or removing an entry must change these counts.
  EXPECT_EQ(DEPRECATED_SCHEMA_PROPERTIES.size(), 5u);
  EXPECT_EQ(CRITICAL_RESOURCE_KEYWORDS.size(), 7u);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
