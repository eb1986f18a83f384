// A page cut off anywhere parses as in a browser. Every prefix of a page
// that mixes ordinary markup with raw text, RCDATA, comments, character
// references, foreign content and templates must build the same tree here
// as in Chromium, which parses each prefix with DOMParser (the HTML
// Standard's parser, without scripting) in one page load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "support/browser.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;
using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Scripting;

namespace {

// Chromium writes "<" and ">" in attribute values escaped; we do not.
std::string loosen(std::string s) {
  for (const std::string_view entity : {"&lt;", "&gt;"}) {
    for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
      s.replace(at, entity.size(), entity == "&lt;" ? "<" : ">");
  }
  return s;
}

TEST(HtmlDocumentCut, EveryPrefixOfAPageParsesAsInChromium) {
  const auto browser = quenlow::testing::chromium_path();
  if (!browser) GTEST_SKIP() << "chromium is not installed";
  const std::string page =
      "<!DOCTYPE html><html lang=en><head><title>Tea &amp; cakes</b> shop</title>"
      "<style>/* </p> */ a::after { content: \"<b>\"; }</style>"
      "<script>if (a < b) { x = \"<!--<script>\"; }</script></head>"
      "<body><h1 class=\"top\" id=t data-x='1'>Teas &amp; more</h1><!-- a -- comment --!>"
      "<p>Green <a href=\"/green?x=1&amp;y=2\">tea</a> <img src=x.png alt=\"a > b\"/><br/>"
      "<textarea>x</b> y</textarea><svg><title>Icon</title><![CDATA[a<b]]><path d=\"M0 0\"/></svg>"
      "<template><p>t</p></template><table><tr><td>caf\xC3\xA9</table></p></body></html>";
  std::vector<std::string> prefixes;
  for (size_t end = 0; end <= page.size(); ++end) {
    const bool inside_a_character = end < page.size() && (static_cast<unsigned char>(page[end]) & 0xC0) == 0x80;
    if (!inside_a_character) prefixes.push_back(page.substr(0, end));
  }

  // The results go out as JSON with "&", "<", ">" and no-break spaces as
  // escapes, so that the dumped document holds them as they are.
  std::string list = nlohmann::json(prefixes).dump();
  for (size_t at = list.find('<'); at != std::string::npos; at = list.find('<', at)) list.replace(at, 1, "\\u003c");
  const std::string harness =
      "<!DOCTYPE html><meta charset=utf-8><script>var prefixes = " + list +
      ";\ndocument.addEventListener('DOMContentLoaded', function () {"
      "var out = prefixes.map(function (s) {"
      "  return new DOMParser().parseFromString(s, 'text/html').documentElement.outerHTML; });"
      "var pre = document.createElement('pre'); pre.id = 'cuts';"
      "pre.textContent = JSON.stringify(out).replace(/[&<>\\u00a0]/g, function (c) {"
      "  return '\\\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4); });"
      "document.body.appendChild(pre); });</script>";
  quenlow::testing::TempDir dir;
  const fs::path file = fs::path(dir.path()) / "cuts.html";
  std::ofstream(file, std::ios::binary) << harness;
  const auto load = quenlow::testing::open_in_chromium(*browser, file.string());
  const std::string open = "<pre id=\"cuts\">";
  const size_t begin = load.dom.find(open);
  ASSERT_NE(begin, std::string::npos) << "no result from chromium";
  const size_t end = load.dom.find("</pre>", begin);
  ASSERT_NE(end, std::string::npos);
  const auto chromium = nlohmann::json::parse(load.dom.substr(begin + open.size(), end - begin - open.size()));
  ASSERT_EQ(chromium.size(), prefixes.size());

  size_t differ = 0;
  for (size_t i = 0; i < prefixes.size(); ++i) {
    const std::string ours = Document::parse(prefixes[i], Scripting::Disabled).document_element().outer_html();
    if (loosen(ours) == loosen(chromium[i].get<std::string>())) continue;
    if (++differ > 3) continue;
    const std::string& cut = prefixes[i];
    ADD_FAILURE() << "cut after " << cut.size() << " bytes, ending \""
                  << cut.substr(cut.size() - std::min<size_t>(30, cut.size())) << "\"\n  here:     " << ours
                  << "\n  chromium: " << chromium[i].get<std::string>();
  }
  EXPECT_EQ(differ, 0u) << "of " << prefixes.size() << " cuts";
}

}  // namespace
