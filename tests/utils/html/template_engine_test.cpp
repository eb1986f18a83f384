/*
 * Tests the template engine. Templates are registered as name and text pairs in one all-or-nothing
 * batch, then rendered by name with a TemplateValues tree. HTML escaping is chosen by the
 * extension of the template's name. The cases cover the truth of each value kind in sections,
 * scoping inside list items, partials that refer to other registered templates, and concurrent
 * rendering from one engine.
 */
#include "seo_analyzer/utils/html/template_engine.h"
#include "seo_analyzer/utils/html/template_values.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenlow::seo_analyzer::html {
namespace {

// Builds an object holding one key, the usual root of the values passed to render.
TemplateValues with(const std::string& key, TemplateValues value) {
  TemplateValues v = object_value();
  v[key] = std::move(value);
  return v;
}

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
  // escape_text_strict encodes &, <, >, both quotes and / as entities and leaves non-ASCII bytes
  // alone. An existing entity is escaped again: "&amp;" becomes "&amp;amp;".
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_text_strict(in), out) << in;
}

TEST(TemplateEngine, RegistersAWholeListOrNothing) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"a.html", "A"}, {"b.txt", "B"}}));
  EXPECT_TRUE(engine.contains("a.html"));
  EXPECT_TRUE(engine.contains("b.txt"));

  // One entry with an empty name fails the batch and leaves the valid c.html unregistered too.
  auto nameless = engine.add_raw_templates({{"c.html", "C"}, {"", "nameless"}});
  EXPECT_FALSE(nameless);
  EXPECT_FALSE(engine.contains("c.html"));

  // A section that is never closed fails the batch. The error names e.html, and the valid d.html
  // is not kept either.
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
  // Double braces escape only in an HTML template; triple braces insert raw text in both
  // templates.
  const std::string text = "{{v}}|{{{v}}}";
  ASSERT_TRUE(engine.add_raw_templates({{"t.html", text}, {"t.txt", text}}));
  const TemplateValues values = with("v", TemplateValues("<b>'a' & \"b\"</b>"));
  EXPECT_EQ(*engine.render("t.html", values),
            "&lt;b&gt;&#x27;a&#x27; &amp; &quot;b&quot;&lt;&#x2F;b&gt;|<b>'a' & \"b\"</b>");
  EXPECT_EQ(*engine.render("t.txt", values), "<b>'a' & \"b\"</b>|<b>'a' & \"b\"</b>");
  // Rendering an unregistered name fails, and the error includes that name.
  auto missing = engine.render("nope.html", values);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("nope.html"), std::string::npos);
}

TEST(TemplateEngine, SectionsFollowTheValueKinds) {
  TemplateEngine engine;
  // The section prints yes when x counts as true and no otherwise; a list repeats its section once
  // per item. Per the rows, absence, false, an absent optional text and an empty list are false,
  // while any text, even empty, and any object are true.
  ASSERT_TRUE(engine.add_raw_templates({{"s.html", "{{#x}}yes{{/x}}{{^x}}no{{/x}}"}}));
  const struct {
    const char* name;
    TemplateValues values;
    std::string expected;
  } cases[] = {
      {"missing", object_value(), "no"},
      {"false", with("x", TemplateValues(false)), "no"},
      {"no text", with("x", optional_text(std::nullopt)), "no"},
      {"empty list", with("x", text_list({})), "no"},
      {"true", with("x", TemplateValues(true)), "yes"},
      {"empty text", with("x", TemplateValues("")), "yes"},  // a text is true, even an empty one
      {"object", with("x", object_value()), "yes"},
      {"list", with("x", text_list({"a", "b", "c"})), "yesyesyes"},
  };
  for (const auto& c : cases) EXPECT_EQ(*engine.render("s.html", c.values), c.expected) << c.name;
}

TEST(TemplateEngine, ListItemsShadowTheOuterValuesEvenWhenAbsent) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates(
      {{"l.html", "{{#items}}[{{name}}{{#href}}->{{href}}{{/href}}]{{/items}}"}}));
  TemplateValues a = object_value();
  a["name"] = TemplateValues("a");
  a["href"] = optional_text(std::string("x/1"));
  TemplateValues b = object_value();
  b["name"] = TemplateValues("b");
  b["href"] = optional_text(std::nullopt);
  TemplateValues items(TemplateValues::type::list);
  items.push_back(a);
  items.push_back(b);
  // Inside the list, b's absent href is found in the item's own scope as no text, so the outer
  // "OUTER" never shows. The output is "[b]", and a's href is escaped to x&#x2F;1 because the
  // template is HTML.
  TemplateValues values = with("items", std::move(items));
  values["href"] = TemplateValues("OUTER");
  EXPECT_EQ(*engine.render("l.html", values), "[a->x&#x2F;1][b]");
}

TEST(TemplateEngine, PartialsAreTheRegisteredTemplates) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"outer.html", "[{{#item}}{{> inner.html}}{{/item}}|{{> missing.html}}]"},
                                        {"inner.html", "<b>{{name}}</b>"}}));
  TemplateValues item = object_value();
  item["name"] = TemplateValues("<i>");
  // The included template sees the values in scope and escapes like the outer one.
  EXPECT_EQ(*engine.render("outer.html", with("item", std::move(item))), "[<b>&lt;i&gt;</b>|]");
}

TEST(TemplateEngine, RendersFromSeveralThreadsAtOnce) {
  TemplateEngine engine;
  ASSERT_TRUE(engine.add_raw_templates({{"r.html", "{{#rows}}{{.}}{{/rows}}"}}));
  std::vector<std::string> rows;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    rows.push_back("<" + std::to_string(i) + ">");
    expected += "&lt;" + std::to_string(i) + "&gt;";
  }
  // Four threads each render twenty times against one engine and one shared const values tree.
  // Each thread writes only its own slot of out, so any mismatch can only come from render itself.
  const TemplateValues values = with("rows", text_list(rows));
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
