// Data checks over the built-in message tables and help links: which keys
// each locale holds, that translations keep their placeholders, and what
// users see for the keys with special handling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {
namespace {

using Table = std::map<std::string, std::string>;
using KeySet = std::set<std::string>;

// Every untranslated entry begins with this marker and goes on with its own key. The tests compare
// whole texts with marked(key) rather than looking for the marker alone.
constexpr const char* TRANSLATE_PREFIX = "[TRANSLATE] ";

// English keys that neither the Spanish nor the Chinese table holds.
const std::vector<std::string> ENGLISH_ONLY = {
    "log.running_interactive", "log.crawl_completed_output_path", "log.no_effective_page_limit",
    "log.using_device", "log.model_device_forced_gpu", "log.model_device_forced_cpu",
    "log.model_device_auto_gpu", "log.model_device_auto_cpu", "log.model_device_auto_other",
    "log.actor_received_message", "log.actor_processing_analyze_keywords",
    "log.actor_finished_analyze_keywords", "log.actor_processing_analyze_keywords_with_options",
    "log.actor_finished_analyze_keywords_with_options", "log.actor_processing_generate_embedding",
    "log.actor_finished_generate_embedding", "log.error_generating_embedding", "log.actor_shutdown_signal",
    "log.models_dropped", "log.performing_semantic_analysis", "log.semantic_similarity_results_count",
    "log.semantic_similarity_result_item", "log.low_relevance_results_count", "log.low_relevance_result_item",
};

// Keys the program looks up although no table holds them.
const std::vector<std::string> LOOKED_UP_MISSING = {
    "log.adding_urls_to_stack", "log.content_fetched", "log.extracting_domain", "log.low_relevance_error",
    "log.low_relevance_error_browser", "log.low_relevance_error_browser_sitemap",
    "log.low_relevance_error_sitemap", "log.low_relevance_no_results", "log.low_relevance_no_results_browser",
    "log.low_relevance_no_results_browser_sitemap", "log.low_relevance_no_results_sitemap",
    "log.low_relevance_result_item_browser", "log.low_relevance_result_item_browser_sitemap",
    "log.low_relevance_result_item_sitemap", "log.low_relevance_results_count_browser",
    "log.low_relevance_results_count_browser_sitemap", "log.low_relevance_results_count_sitemap",
    "log.performing_semantic_analysis_browser", "log.performing_semantic_analysis_browser_sitemap",
    "log.performing_semantic_analysis_sitemap", "log.request_failed", "log.response_text_failed",
    "log.semantic_report_create_error", "log.semantic_report_create_error_browser",
    "log.semantic_report_create_error_sitemap", "log.semantic_report_saved",
    "log.semantic_report_saved_browser", "log.semantic_report_saved_sitemap",
    "log.semantic_report_serialize_error", "log.semantic_report_serialize_error_browser",
    "log.semantic_report_serialize_error_sitemap", "log.semantic_report_write_error",
    "log.semantic_report_write_error_browser", "log.semantic_report_write_error_sitemap",
    "log.semantic_similarity_error", "log.semantic_similarity_error_browser",
    "log.semantic_similarity_error_browser_sitemap", "log.semantic_similarity_error_sitemap",
    "log.semantic_similarity_no_results", "log.semantic_similarity_no_results_browser",
    "log.semantic_similarity_no_results_browser_sitemap", "log.semantic_similarity_no_results_sitemap",
    "log.semantic_similarity_result_item_browser", "log.semantic_similarity_result_item_browser_sitemap",
    "log.semantic_similarity_result_item_sitemap", "log.semantic_similarity_results_count_browser",
    "log.semantic_similarity_results_count_browser_sitemap", "log.semantic_similarity_results_count_sitemap",
    "log.sitemap_fetch_failed", "log.sitemap_fetched", "log.sitemap_parse_failed", "log.sitemap_parsed",
    "log.urls_added_to_stack", "security.mixed_content", "structured_data.deprecated_property_usage",
    "structured_data.json_ld_item_missing_type", "structured_data.json_ld_not_an_object_or_array",
    "url.fragment_too_long", "url.fragment_unsafe_char", "url.path_length_exceeded",
    "url.query_length_exceeded", "url.segment_too_long", "url.too_many_params", "url.total_length_exceeded",
    "url.tracking_param", "url.unsafe_character",
};

// Looked-up message keys that only the Spanish and Chinese tables hold,
// with the untranslated marker.
const std::vector<std::string> MARKED_ONLY_KEYS = {
    "meta.canonical_has_fragment", "meta.canonical_has_query", "meta.canonical_invalid_format",
    "security.credit_card_pattern", "security.password_field_type", "security.resource_insecure_http",
    "url.category_too_deep", "url.contains_index", "url.insecure_http", "url.pagination_missing_first",
};

// Keys shared with English whose Spanish and Chinese texts are the
// untranslated marker.
const std::vector<std::string> MARKED_SHARED_KEYS = {
    "url.param_value_too_long", "security.dangerous_pattern", "security.remove_unsafe_content",
    "link.empty_fragment", "link.failed_check_error", "link.file_size_check_error", "link.invalid_url_format",
    "link.redirect_check_error", "log.invalid_sitemap_url",
};

// Every placeholder name that an English text may use.
const KeySet PLACEHOLDER_NAMES = {
    "addr", "analyzer", "api", "args", "breakpoint", "char", "charset", "code", "count", "datetime",
    "density", "device", "dir", "domain", "element", "error", "field", "formats", "fragment", "futures",
    "handler", "height", "host", "html_content", "issues", "keyword", "lang", "length", "limit", "locale",
    "marker", "max", "message", "mime", "min", "min_height", "min_width", "name", "occurrence", "param",
    "path", "pattern", "pos1", "pos2", "prefixes", "prop", "resources", "response", "score", "scripts",
    "selector", "sentence", "size", "snippet", "src", "status", "status_code", "suggestion", "tasks", "time",
    "timing", "type", "unit", "url", "value", "width",
};

// Each of the three locales must hold all four prompt keys. PromptsCarryThePageAndItsFraming
// checks their placeholders and how each one ends.
const std::vector<std::string> PROMPT_KEYS = {"anthropic.seo_analysis_prompt", "openai.seo_analysis_prompt",
                                              "deepseek.seo_analysis_prompt", "gemini.seo_analysis_prompt"};

// Builds the exact text an untranslated entry holds. For "url.insecure_http" it gives "[TRANSLATE]
// url.insecure_http".
std::string marked(const std::string& key) { return TRANSLATE_PREFIX + key; }

// Picks the built-in table whose code equals the locale and parses its JSON. It checks that the
// table's own "locale" member agrees, then copies the "messages" object into a sorted map. A
// message value that is not a string makes get<std::string> throw, which fails the calling test.
Table load_table(const std::string& locale) {
  for (const auto& [code, text] : i18n::embedded_translations()) {
    if (code != locale) continue;
    auto j = nlohmann::json::parse(text);
    // This check is non-fatal, so a mismatched table is still returned and the other checks still
    // run on it.
    EXPECT_EQ(j.at("locale").get<std::string>(), locale);
    Table table;
    for (auto it = j.at("messages").begin(); it != j.at("messages").end(); ++it) {
      table.emplace(it.key(), it.value().get<std::string>());
    }
    return table;
  }
  // An unknown locale records a failure but returns an empty table. Later comparisons then fail on
  // missing keys instead of stopping the test here.
  ADD_FAILURE() << "no built-in table for " << locale;
  return {};
}

// Help links come from exactly one English source, a flat JSON object that maps keys to URLs.
// Every locale therefore shares one set of links.
Table load_links() {
  const auto& sources = i18n::embedded_help_links();
  EXPECT_EQ(sources.size(), 1u);
  Table table;
  // This guard keeps front() from being called on an empty list after the size check above has
  // already recorded a failure.
  if (sources.empty()) return table;
  EXPECT_EQ(sources.front().first, "en");
  auto j = nlohmann::json::parse(sources.front().second);
  for (auto it = j.begin(); it != j.end(); ++it) table.emplace(it.key(), it.value().get<std::string>());
  return table;
}

// Returns a std::set, so the key sets come out sorted and can be compared directly or fed to
// set_difference.
KeySet keys_of(const Table& t) {
  KeySet keys;
  for (const auto& entry : t) keys.insert(entry.first);
  return keys;
}

// Placeholder names of a text, in order, repeats kept.
std::vector<std::string> placeholders(const std::string& text) {
  // Only lower-case letters, digits and underscores between braces count as a placeholder.
  // "{Name}" or "{a-b}" is ignored. The regex is static so it is compiled once across all calls.
  static const std::regex pattern(R"(\{([a-z_0-9]+)\})");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  // Sorting makes the result independent of where placeholders stand while keeping how often each
  // occurs. "{b} {a} {a}" and "{a} {b} {a}" both give a, a, b. So a translation may move
  // placeholders but not drop or duplicate them.
  std::sort(names.begin(), names.end());
  return names;
}

// rfind starting at position 0 can only match at the very start, so this is a plain prefix test.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The size check comes first so that compare is never given a start position beyond the string.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Fixture for tests that go through the live I18n instance. It records every Error-level log
// message in errors_. TearDown resets logging and I18n so no locale or sink carries over into the
// next test.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only Error records are kept, because those are the ones a failed lookup produces and the
    // tests check them.
    logging::set_sink_for_testing([this](logging::Level level, std::string_view message) {
      if (level == logging::Level::Error) errors_.emplace_back(message);
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }
  // Initialises a locale and then empties errors_, so records written during init do not count
  // against the lookup checked next. A failed init stops only this helper, as gtest fatal
  // assertions do, and the test goes on.
  void use_locale(const std::string& locale) {
    ASSERT_TRUE(I18n::init(locale)) << locale;
    errors_.clear();
  }
  std::vector<std::string> errors_;
};

// Initialises each locale in turn on one instance. After each init, get_instance must report the
// locale that was just loaded.
TEST_F(CatalogueTest, EveryBuiltInLocaleInitialises) {
  // init reads all tables strictly (repeated members, wrong types), so a
  // success per locale means every built-in table is well formed.
  for (const char* locale : {"en", "es", "zh-CN"}) {
    auto status = I18n::init(locale);
    EXPECT_TRUE(status) << locale << ": " << (status ? "" : status.error().text());
    auto inst = I18n::get_instance();
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->locale(), locale);
  }
}

// Compares only keys; the texts themselves differ per language.
TEST(CatalogueData, SpanishAndChineseHoldTheSameKeys) {
  EXPECT_EQ(keys_of(load_table("es")), keys_of(load_table("zh-CN")));
}

// For each translated table, the English keys it lacks must equal ENGLISH_ONLY exactly. Every key
// it adds beyond English must hold the marker, and MARKED_ONLY_KEYS must be among those additions.
// Among shared keys, the marker appears exactly on MARKED_SHARED_KEYS.
TEST(CatalogueData, TranslatedTablesAreEnglishMinusEnglishOnlyPlusMarkedKeys) {
  const Table en = load_table("en");
  const KeySet en_keys = keys_of(en);
  for (const char* locale : {"es", "zh-CN"}) {
    SCOPED_TRACE(locale);
    const Table tr = load_table(locale);
    const KeySet tr_keys = keys_of(tr);

    KeySet only_english;
    // set_difference needs sorted inputs, which the std::set key sets provide.
    std::set_difference(en_keys.begin(), en_keys.end(), tr_keys.begin(), tr_keys.end(),
                        std::inserter(only_english, only_english.end()));
    EXPECT_EQ(only_english, KeySet(ENGLISH_ONLY.begin(), ENGLISH_ONLY.end()));

    // Keys beyond the English ones all hold the untranslated marker.
    for (const auto& [key, text] : tr) {
      // This covers every extra key, listed or not. The loop below adds that each listed one
      // actually exists and is absent from English.
      if (!en.count(key)) {
        EXPECT_EQ(text, marked(key)) << key;
      }
    }
    for (const auto& key : MARKED_ONLY_KEYS) {
      EXPECT_FALSE(en.count(key)) << key;
      // Fatal assertion, so tr.at on the next line never throws for an absent key.
      ASSERT_TRUE(tr.count(key)) << key;
      EXPECT_EQ(tr.at(key), marked(key));
    }
    // Of the shared keys exactly the listed ones are left untranslated.
    const KeySet marked_shared(MARKED_SHARED_KEYS.begin(), MARKED_SHARED_KEYS.end());
    for (const auto& [key, text] : tr) {
      if (!en.count(key)) continue;
      if (marked_shared.count(key)) {
        EXPECT_EQ(text, marked(key)) << key;
      } else {
        // A shared key outside the list must hold a real translation. Even a text that merely
        // starts with the marker fails here.
        EXPECT_FALSE(starts_with(text, TRANSLATE_PREFIX)) << key;
      }
    }
  }
}

// These keys are looked up at run time, so the lookup falls back to showing the key; see
// WhatUsersSeeForSpecialKeys.
TEST(CatalogueData, LookedUpMissingKeysAreInNoTable) {
  for (const char* locale : {"en", "es", "zh-CN"}) {
    const Table t = load_table(locale);
    for (const auto& key : LOOKED_UP_MISSING) EXPECT_FALSE(t.count(key)) << locale << " " << key;
  }
}

// Only keys present in both tables and actually translated are compared. Marked entries carry no
// placeholders, so they are skipped.
TEST(CatalogueData, TranslationsKeepThePlaceholdersOfEnglish) {
  const Table en = load_table("en");
  for (const char* locale : {"es", "zh-CN"}) {
    for (const auto& [key, text] : load_table(locale)) {
      auto en_it = en.find(key);
      if (en_it == en.end() || starts_with(text, TRANSLATE_PREFIX)) continue;
      // The one allowed difference: the English text has exactly one {url} and the translations
      // have none.
      if (key == "security.missing_crossorigin") {
        // The translated finding omits the resource URL.
        EXPECT_THAT(placeholders(text), ::testing::IsEmpty()) << locale;
        EXPECT_THAT(placeholders(en_it->second), ::testing::ElementsAre("url"));
        continue;
      }
      EXPECT_EQ(placeholders(text), placeholders(en_it->second)) << locale << " " << key << ": " << text;
    }
  }
}

// Every occurrence is checked, so a repeated unknown name is reported once per occurrence.
TEST(CatalogueData, EnglishUsesOnlyKnownPlaceholderNames) {
  for (const auto& [key, text] : load_table("en")) {
    for (const auto& name : placeholders(text)) EXPECT_TRUE(PLACEHOLDER_NAMES.count(name)) << key << ": {" << name << "}";
  }
}

// Pairs of keys whose texts must match exactly in the listed locales. The image-dimensions pair is
// checked only in English and Spanish.
TEST(CatalogueData, EqualTextPairs) {
  struct Pair {
    const char* a;
    const char* b;
    std::vector<std::string> locales;
  };
  const std::vector<Pair> pairs = {
      {"perf.script_preload_hint", "js.missing_preload_hint", {"en", "es", "zh-CN"}},
      {"perf.font_crossorigin", "web_vitals.font_missing_crossorigin", {"en", "es", "zh-CN"}},
      {"perf.image_dimensions", "web_vitals.image_missing_dimensions", {"en", "es"}},
  };
  for (const auto& pair : pairs) {
    for (const auto& locale : pair.locales) {
      const Table t = load_table(locale);
      // Fatal assertion, so t.at below never throws for a missing key.
      ASSERT_TRUE(t.count(pair.a) && t.count(pair.b)) << locale << " " << pair.a;
      EXPECT_EQ(t.at(pair.a), t.at(pair.b)) << locale << " " << pair.a << " / " << pair.b;
    }
  }
}

// Every prompt carries exactly one {html_content} and one {url}. All prompts but Gemini's end with
// the tagged page block. Gemini's ends with a bare placeholder on its own line.
TEST(CatalogueData, PromptsCarryThePageAndItsFraming) {
  const std::string tag_block = "\n\n<html_content>\n{html_content}\n</html_content>";
  for (const char* locale : {"en", "es", "zh-CN"}) {
    const Table t = load_table(locale);
    for (const auto& key : PROMPT_KEYS) {
      SCOPED_TRACE(std::string(locale) + " " + key);
      ASSERT_TRUE(t.count(key));
      const std::string& prompt = t.at(key);
      // Because placeholders() sorts, this means exactly one of each name, wherever they stand in
      // the prompt.
      EXPECT_THAT(placeholders(prompt), ::testing::ElementsAre("html_content", "url"));
      if (key == "gemini.seo_analysis_prompt") {
        EXPECT_THAT(prompt, ::testing::Not(::testing::HasSubstr("<html_content>")));
        // A heading line in the locale's language, then the page.
        EXPECT_TRUE(ends_with(prompt, "\n{html_content}"));
      } else {
        EXPECT_TRUE(ends_with(prompt, tag_block));
      }
    }
  }
  const Table en = load_table("en");
  // Fixed English wording at the start of one prompt and at the end of another.
  EXPECT_TRUE(starts_with(en.at("anthropic.seo_analysis_prompt"), "You are Claude, an AI assistant from Anthropic."));
  EXPECT_TRUE(ends_with(en.at("gemini.seo_analysis_prompt"), "\n\nHTML Content:\n{html_content}"));
}

// Each link key's family is the text before its first dot, or the whole key when it has no dot.
// The family must map to a documentation page, and the URL must lie under that page's path.
TEST(CatalogueData, HelpLinksFollowTheFamilyPages) {
  const std::map<std::string, std::string> pages = {
      {"content", "content-analyzer"},
      {"css", "css-analyzer"},
      {"external_link", "external-link-analyzer"},
      {"internationalization", "internationalization-analyzer"},
      {"js", "javascript-analyzer"},
      {"link", "link-analyzer"},
      {"metadata", "metadata-analyzer"},
      {"mobile", "mobile-analyzer"},
      {"perf", "performance-analyzer"},
      {"security", "security-analyzer"},
      {"structured_data", "structured-data-analyzer"},
      {"url", "url-analyzer"},
      {"web_vitals", "web-vitals-analyzer"},
  };
  const std::string base = "https://docs.quenlow.example/en/technical-seo/";
  const Table links = load_links();
  for (const auto& [key, url] : links) {
    // For "perf.font_display" the family is "perf", so the URL must start with base +
    // "performance-analyzer/".
    const auto family = key.substr(0, key.find('.'));
    ASSERT_TRUE(pages.count(family)) << key;
    EXPECT_TRUE(starts_with(url, base + pages.at(family) + "/")) << key << " -> " << url;
    EXPECT_NE(family, "log") << key;
  }
  // Slugs: the key's tail with dashes, or the named exception.
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"js.eval_usage", "javascript-analyzer/eval-usage"},
      {"web_vitals.recommendation_to_fix_layout_shift", "web-vitals-analyzer/recommendation-to-fix-layout-shift"},
      {"perf.font_display", "performance-analyzer/font-font-display"},
      {"perf.script_blocking", "performance-analyzer/render-blocking-script"},
      {"js.blocking_render", "javascript-analyzer/render-blocking-script"},
      {"security.missing_crossorigin", "security-analyzer/missing-crossorigin-attribute"},
      {"external_link.access_failed", "external-link-analyzer/failed-to-access-external-link"},
      {"content.too_short", "content-analyzer/content-too-short"},
  };
  // Exact full URLs for chosen keys. These include slugs that differ from the key tail, such as
  // perf.font_display giving font-font-display.
  for (const auto& [key, tail] : slugs) {
    ASSERT_TRUE(links.count(key)) << key;
    EXPECT_EQ(links.at(key), base + tail);
  }
}

// Link lookup uses the single English source, so each locale returns the same URL. Keys without an
// entry give std::nullopt.
TEST_F(CatalogueTest, HelpLinkLookupIgnoresLocale) {
  const std::string render_blocking =
      "https://docs.quenlow.example/en/technical-seo/css-analyzer/render-blocking-stylesheets";
  for (const char* locale : {"en", "es", "zh-CN"}) {
    use_locale(locale);
    EXPECT_EQ(i18n::get_link("css.render_blocking"), render_blocking) << locale;
    // The canonical-URL entries live under "metadata.", not under the finding's key.
    EXPECT_EQ(i18n::get_link("meta.canonical_empty"), std::nullopt) << locale;
    EXPECT_EQ(i18n::get_link("log.starting_crawl"), std::nullopt) << locale;
  }
}

// What i18n::t returns. A key held by the active table gives its text, whether a translation or
// the marker, with no error. A key the active table lacks gives the key itself plus one error
// record. For example, "log.using_device" is English-only, so in Spanish it shows as the bare key
// with a record.
TEST_F(CatalogueTest, WhatUsersSeeForSpecialKeys) {
  struct Case {
    const char* locale;
    const char* key;
    std::string shown;
    bool missing_record;  // an error record about the missing translation precedes it
  };
  const std::vector<Case> cases = {
      {"en", "log.invalid_sitemap_url", "log.invalid_sitemap_url", false},
      {"es", "log.invalid_sitemap_url", "[TRANSLATE] log.invalid_sitemap_url", false},
      {"en", "meta.canonical_has_query", "meta.canonical_has_query", true},
      {"es", "meta.canonical_has_query", "[TRANSLATE] meta.canonical_has_query", false},
      {"zh-CN", "meta.canonical_has_query", "[TRANSLATE] meta.canonical_has_query", false},
      {"es", "log.using_device", "log.using_device", true},
      {"es", "log.crawl_completed_output_path", "log.crawl_completed_output_path", true},
      {"es", "log.arguments", "Argumentos: {args}", false},
      {"en", "log.sitemap_fetched", "log.sitemap_fetched", true},
      {"es", "log.sitemap_fetched", "log.sitemap_fetched", true},
      {"zh-CN", "log.sitemap_fetched", "log.sitemap_fetched", true},
      {"en", "structured_data.deprecated_property_usage", "structured_data.deprecated_property_usage", true},
      {"es", "structured_data.deprecated_property_usage", "structured_data.deprecated_property_usage", true},
      {"zh-CN", "structured_data.deprecated_property_usage", "structured_data.deprecated_property_usage", true},
      {"en", "log.page_limit", "Page analysis limit: {limit}", false},
      // The four sample translations.
      {"es", "log.init_i18n", "Inicializando el sistema i18n con la configuración regional: {locale}", false},
      {"zh-CN", "log.init_i18n", "使用区域设置初始化 i18n 系统：{locale}", false},
      {"es", "log.starting_crawl", "Iniciando rastreo de {url}...", false},
      {"zh-CN", "log.starting_crawl", "开始爬取 {url}...", false},
      {"zh-CN", "log.arguments", "参数：{args}", false},
      {"es", "css.render_blocking",
       "Se encontraron {count} hojas de estilo que bloquean el renderizado. Considere diferir CSS no crítico", false},
      {"zh-CN", "css.render_blocking", "发现 {count} 个阻塞渲染的样式表。考虑延迟加载非关键 CSS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.key);
    use_locale(c.locale);
    // errors_ was emptied by use_locale just before, so only records from this lookup are seen.
    EXPECT_EQ(i18n::t(c.key), c.shown);
    if (c.missing_record) {
      // Exactly one record, with this wording, for each lookup that falls back to the key.
      EXPECT_THAT(errors_, ::testing::ElementsAre("Translation for key '" + std::string(c.key) +
                                                  "' not found in any locale"));
    } else {
      EXPECT_THAT(errors_, ::testing::IsEmpty());
    }
  }
}

// Only the English text has {url}, so the URL shows up in English only. The translated findings
// must still name the crossorigin attribute.
TEST_F(CatalogueTest, CrossoriginFindingShowsTheUrlOnlyInEnglish) {
  const std::string url = "https://cdn.example.test/lib.js";
  use_locale("en");
  EXPECT_EQ(i18n::create_warning("security.missing_crossorigin", {{"url", url}}).message,
            "External resource missing crossorigin attribute: " + url);
  for (const char* locale : {"es", "zh-CN"}) {
    use_locale(locale);
    auto finding = i18n::create_warning("security.missing_crossorigin", {{"url", url}});
    EXPECT_THAT(finding.message, ::testing::Not(::testing::HasSubstr(url))) << locale;
    EXPECT_THAT(finding.message, ::testing::HasSubstr("crossorigin")) << locale;
  }
}

// The text uses {domain} more than once. tf must fill the href and leave no "{domain}" anywhere.
TEST_F(CatalogueTest, RepeatedPlaceholderIsFilledEverywhere) {
  for (const char* locale : {"en", "es", "zh-CN"}) {
    use_locale(locale);
    auto text = i18n::tf("perf.missing_preconnect", {{"domain", "fonts.example.test"}});
    EXPECT_THAT(text, ::testing::HasSubstr("href=\"https://fonts.example.test\"")) << locale;
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("{domain}"))) << locale;
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
