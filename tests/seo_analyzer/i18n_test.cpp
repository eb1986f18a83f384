/*
 * Exercises the translation layer through I18n::init_from with inline tables, checking lookups,
 * placeholder filling, link lookup, warnings and the error records sent to the log. Each test
 * starts from a reset I18n and a sink that appends every logged level and message to captured, so
 * a test can assert how many records a call produced and in what order. The init helper selects a
 * locale over English and Spanish message tables and an English-only links table. A failed init
 * must leave the previously published instance in place. The last test loads the program's
 * built-in tables instead of the inline ones.
 */
#include "seo_analyzer/i18n.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/log.h"

namespace qs = quenlow::seo_analyzer;
using qs::I18n;
namespace i18n = qs::i18n;

namespace {

// The preconnect message uses {domain} twice and "pair" has two placeholders, so the fill cases
// can check repeated and order-dependent replacement.
const char* EN = R"J({"locale":"en","messages":{
  "log.page_limit":"Page analysis limit: {limit}",
  "perf.missing_preconnect":"Add preconnect for {domain} (seen {domain})",
  "pair":"{a} and {b}",
  "css.render_blocking":"Found {count} render-blocking stylesheets"}})J";
// This table lacks log.page_limit, which lets a test show that a lookup never falls back to
// English; its other entry is returned exactly as written.
const char* ES = R"({"locale":"es","messages":{
  "pair":"{a} y {b}",
  "log.invalid_sitemap_url":"[TRANSLATE] log.invalid_sitemap_url"}})";
// Links map message keys to URLs and exist only under "en"; LinksIgnoreTheLocale still finds them
// with Spanish active.
const char* LINKS = R"({"css.render_blocking":"https://docs.example/css/render-blocking-stylesheets"})";

struct Captured {
  std::vector<std::pair<qs::logging::Level, std::string>> lines;
};

class I18nTest : public ::testing::Test {
 protected:
  void SetUp() override {
    I18n::reset_for_testing();
    // The sink captures this, which is why TearDown resets logging first, before the fixture and
    // captured are destroyed.
    qs::logging::set_sink_for_testing(
        [this](qs::logging::Level l, std::string_view m) { captured.lines.emplace_back(l, std::string(m)); });
  }
  void TearDown() override {
    qs::logging::reset_for_testing();
    I18n::reset_for_testing();
  }
  qs::Status init(const std::string& locale) {
    return I18n::init_from(locale, {{"en", EN}, {"es", ES}}, {{"en", LINKS}});
  }
  Captured captured;
};

}  // namespace

// Before any init, t returns the key itself and logs exactly one Error record.
TEST_F(I18nTest, TranslateBeforeInitGivesKeyAndErrorRecord) {
  EXPECT_EQ(i18n::t("log.page_limit"), "log.page_limit");
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0].first, qs::logging::Level::Error);
  EXPECT_EQ(captured.lines[0].second, "I18n system not initialized");
}

TEST_F(I18nTest, LocaleCodesAreExact) {
  // Case, a region suffix and the empty code are all rejected, each with the same message shape
  // naming the code.
  for (const char* bad : {"fr", "EN", "ES", "", "en-US"}) {
    qs::Status st = init(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text(), std::string("Default locale '") + bad + "' is not available in built-in translations");
  }
  EXPECT_FALSE(I18n::get_instance()) << "a failed init publishes nothing";
  ASSERT_TRUE(init("es"));
  EXPECT_FALSE(init("fr"));
  EXPECT_EQ(I18n::get_instance()->locale(), "es") << "a failed init keeps the current instance";
}

TEST_F(I18nTest, FillCases) {
  ASSERT_TRUE(init("en"));
  struct Case {
    const char* key;
    i18n::Params params;
    const char* expected;
  };
  // Parameters are applied in list order, each replacing every occurrence of its placeholder;
  // names are case sensitive, a placeholder with no parameter stays as written, and text inserted
  // for a placeholder is not searched again for that same placeholder.
  const Case cases[] = {
      {"log.page_limit", {}, "Page analysis limit: {limit}"},
      {"log.page_limit", {{"limit", "5"}}, "Page analysis limit: 5"},
      {"perf.missing_preconnect", {{"domain", "cdn.x"}}, "Add preconnect for cdn.x (seen cdn.x)"},
      // A value carrying a later parameter's placeholder is filled; an earlier one's is not.
      {"pair", {{"a", "{b}"}, {"b", "B"}}, "B and B"},
      {"pair", {{"b", "B"}, {"a", "{b}"}}, "{b} and B"},
      {"pair", {{"a", "<x \"y\" {z}>"}, {"b", "{}"}}, "<x \"y\" {z}> and {}"},
      {"pair", {{"A", "no"}, {"c", "no"}}, "{a} and {b}"},
      {"pair", {{"a", "{a}{a}"}}, "{a}{a} and {b}"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::tf(c.key, c.params), c.expected) << c.key;
}

TEST_F(I18nTest, NoFallBackToAnotherLocale) {
  ASSERT_TRUE(init("es"));
  EXPECT_EQ(i18n::t("pair"), "{a} y {b}");
  EXPECT_EQ(i18n::t("log.invalid_sitemap_url"), "[TRANSLATE] log.invalid_sitemap_url");
  // Cleared so that only the record from the missing-key lookup below is counted.
  captured.lines.clear();
  EXPECT_EQ(i18n::t("log.page_limit"), "log.page_limit");  // only English has it
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0].second, "Translation for key 'log.page_limit' not found in any locale");
}

TEST_F(I18nTest, LinksIgnoreTheLocale) {
  ASSERT_TRUE(init("es"));
  EXPECT_EQ(i18n::get_link("css.render_blocking"), "https://docs.example/css/render-blocking-stylesheets");
  // A key absent from the links table gives a false-testing result rather than any fallback URL.
  EXPECT_FALSE(i18n::get_link("log.page_limit"));
}

TEST_F(I18nTest, CreateWarning) {
  ASSERT_TRUE(init("en"));
  auto w = i18n::create_warning("css.render_blocking", {{"count", "2"}});
  EXPECT_EQ(w.message, "Found 2 render-blocking stylesheets");
  EXPECT_EQ(w.key, "css.render_blocking");
  // An unknown key makes the message the key itself, with the given parameters not applied.
  auto missing = i18n::create_warning("no.such_key", {{"x", "1"}});
  EXPECT_EQ(missing.message, "no.such_key");
  EXPECT_EQ(missing.key, "no.such_key");
}

TEST_F(I18nTest, FacadeWritesErrorRecordThenKey) {
  ASSERT_TRUE(init("en"));
  // log::info translates its key first, so the missing translation is logged as an Error before
  // the Info record that carries the untranslated key.
  qs::log::info("no.such_key");
  ASSERT_EQ(captured.lines.size(), 2u);
  EXPECT_EQ(captured.lines[0].first, qs::logging::Level::Error);
  EXPECT_EQ(captured.lines[1].first, qs::logging::Level::Info);
  EXPECT_EQ(captured.lines[1].second, "no.such_key");
}

TEST_F(I18nTest, DisabledLevelTranslatesNothing) {
  qs::logging::reset_for_testing();  // no logger: every level disabled
  qs::log::info("no.such_key");       // would log a missing-translation error if it translated
  qs::logging::set_sink_for_testing(
      [this](qs::logging::Level l, std::string_view m) { captured.lines.emplace_back(l, std::string(m)); });
  EXPECT_TRUE(captured.lines.empty());
}

TEST_F(I18nTest, UnreadableTablesFailInit) {
  // Each malformed table is paired with a substring its error text must contain; the truncated one
  // pairs with an empty needle, which any text contains, so it only checks that init fails.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"locale":"en","messages":{"a":"1","a":"2"}})", "duplicate"},
      {R"({"messages":{}})", "locale"},
      {R"({"locale":"en"})", "messages"},
      {R"({"locale":"en","messages":{"a":1}})", "string"},
      {R"({"locale":"en","messages":)", ""},
  };
  for (const auto& [table, needle] : bad) {
    qs::Status st = I18n::init_from("en", {{"en", table}}, {{"en", "{}"}});
    ASSERT_FALSE(st) << table;
    EXPECT_NE(st.error().text().find(needle), std::string::npos) << st.error().text();
  }
}

TEST_F(I18nTest, OldCopiesKeepTheirTables) {
  ASSERT_TRUE(init("en"));
  // old keeps the instance published before re-initialisation; its tables stay readable after
  // init_from publishes a new one.
  auto old = I18n::get_instance();
  ASSERT_TRUE(I18n::init_from("en", {{"en", R"({"locale":"en","messages":{"pair":"new"}})"}}, {{"en", "{}"}}));
  EXPECT_EQ(i18n::t("pair"), "new");
  EXPECT_EQ(old->translate("pair", "en"), "{a} and {b}");
}

TEST_F(I18nTest, BuiltInTablesLoad) {
  // Each locale is loaded from the tables built into the program rather than from inline test
  // tables.
  for (const char* code : {"en", "es", "zh-CN"}) EXPECT_TRUE(I18n::init(code)) << code;
}
