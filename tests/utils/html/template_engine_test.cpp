#include "seo_analyzer/utils/html/template_engine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenlow::seo_analyzer::html {
namespace {

TEST(EscapeTextStrict, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a & b", "a &amp; b"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;&#x2F;script&gt;"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#x27;single&#x27;"},
      {"https://x.example/a?b=1&c=2", "https:&#x2F;&#x2F;x.example&#x2F;a?b=1&amp;c=2"},
      {"Zoë – 茶 \xF0\x9F\x8D\xB5", "Zoë – 茶 \xF0\x9F\x8D\xB5"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_text_strict(in), out) << in;
}

TEST(TemplateEngine, RegistersAWholeListOrNothing) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"a.html", "A"}, {"b.txt", "B"}}));
  EXPECT_TRUE(engine.contains("a.html"));
  EXPECT_TRUE(engine.contains("b.txt"));

  auto nameless = engine.add_raw_templates({{"c.html", "C"}, {"", "nameless"}});
  EXPECT_FALSE(nameless);
  EXPECT_FALSE(engine.contains("c.html"));

  auto broken = engine.add_raw_templates({{"d.html", "D"}, {"e.html", "{{#open}} never closed"}});
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text().find("e.html"), std::string::npos) << broken.error().text();
  EXPECT_FALSE(engine.contains("d.html"));

  EXPECT_TRUE(TemplateEngine::escapes_html("page.html"));
  EXPECT_TRUE(TemplateEngine::escapes_html("x.htm"));
  EXPECT_TRUE(TemplateEngine::escapes_html("feed.xml"));
  EXPECT_FALSE(TemplateEngine::escapes_html("b.txt"));
}

TEST(TemplateEngine, EscapesValuesOnlyInHtmlTemplates) {
  TemplateEngine engine;
  const std::string text = "{{v}}|{{{v}}}";
  ASSERT_TRUE(engine.add_raw_templates({{"t.html", text}, {"t.txt", text}}));
  const TemplateValues values = {{"v", "<b>'a' & \"b\"</b>"}};
  EXPECT_EQ(*engine.render("t.html", values),
            "&lt;b&gt;&#x27;a&#x27; &amp; &quot;b&quot;&lt;&#x2F;b&gt;|<b>'a' & \"b\"</b>");
  EXPECT_EQ(*engine.render("t.txt", values), "<b>'a' & \"b\"</b>|<b>'a' & \"b\"</b>");
  auto missing = engine.render("nope.html", values);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("nope.html"), std::string::npos);
}

TEST(TemplateEngine, SectionsFollowTheValueKinds) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"s.html", "{{#x}}yes{{/x}}{{^x}}no{{/x}}"}}));
  const std::pair<TemplateValues, std::string> cases[] = {
      {TemplateValues::object(), "no"},
      {{{"x", nullptr}}, "no"},
      {{{"x", false}}, "no"},
      {{{"x", TemplateValues::array()}}, "no"},
      {{{"x", true}}, "yes"},
      {{{"x", ""}}, "yes"},  // a text is true, even an empty one
      {{{"x", TemplateValues::object()}}, "yes"},
      {{{"x", {1, 2, 3}}}, "yesyesyes"},
  };
  for (const auto& [values, expected] : cases) EXPECT_EQ(*engine.render("s.html", values), expected) << values.dump();
}

TEST(TemplateEngine, ListItemsShadowTheOuterValuesEvenWhenNull) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates(
      {{"l.html", "{{#items}}[{{name}}{{#href}}->{{href}}{{/href}}]{{/items}}"}}));
  const TemplateValues values = {
      {"href", "OUTER"},
      {"items", {{{"name", "a"}, {"href", "x/1"}}, {{"name", "b"}, {"href", nullptr}}}},
  };
  EXPECT_EQ(*engine.render("l.html", values), "[a->x&#x2F;1][b]");
}

TEST(TemplateEngine, NumbersRenderInTheirShortestForm) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"n.txt", "{{i}} {{u}} {{f}} {{g}}"}}));
  const TemplateValues values = {{"i", -3}, {"u", 18446744073709551615ull}, {"f", 0.1}, {"g", 2.0}};
  EXPECT_EQ(*engine.render("n.txt", values), "-3 18446744073709551615 0.1 2");
}

TEST(TemplateEngine, RendersFromSeveralThreadsAtOnce) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"r.html", "{{#rows}}{{.}}{{/rows}}"}}));
  TemplateValues rows = TemplateValues::array();
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    rows.push_back("<" + std::to_string(i) + ">");
    expected += "&lt;" + std::to_string(i) + "&gt;";
  }
  const TemplateValues values = {{"rows", rows}};
  std::vector<std::string> out(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < out.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) out[t] = engine.render("r.html", values).value();
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& o : out) EXPECT_EQ(o, expected);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::html
