// Differential test against a real browser: for fixture pages and real
// documentation pages, every selector the analyzers use must select the
// same elements in the same order in our engine as document.querySelectorAll
// does in Chromium (but for the SVG and MathML elements that selection leaves
// out on purpose, see compare_with_chromium), and both parsers must build
// the same element tree with the same text.
//
// The page gets a Content-Security-Policy that blocks every load and every
// script but one inline script (with a nonce), inserted right after the
// doctype; that script evaluates all selectors at DOMContentLoaded and
// writes the results as JSON into a <pre> element, read back with
// --dump-dom. Both engines see the same modified page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace fs = std::filesystem;
using quenlow::seo_analyzer::html::Document;
using quenlow::seo_analyzer::html::Node;
using quenlow::seo_analyzer::html::Selector;

namespace {

const char* CHROMIUM = "/usr/bin/chromium";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> analyzer_selectors() {
  std::vector<std::string> out;
  std::ifstream in(fs::path(QUENLOW_SOURCE_DIR) / "tests/fixtures/html/analyzer_selectors.txt");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string harness_script(const std::vector<std::string>& selectors) {
  std::string list = nlohmann::json(selectors).dump();
  std::string safe;
  for (char c : list) {
    if (c == '<') safe += "\\u003c";
    else safe += c;
  }
  return "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-q1'\">"
         "<script nonce=\"q1\">document.addEventListener('DOMContentLoaded', function () {"
         "var all = Array.from(document.getElementsByTagName('*'));"
         "var idx = new Map(); all.forEach(function (e, i) { idx.set(e, i); });"
         "var sels = " +
         safe +
         ";"
         "var res = sels.map(function (s) { try { return Array.from(document.querySelectorAll(s)).map("
         "function (e) { return idx.get(e); }); } catch (x) { return null; } });"
         "var text = document.documentElement.textContent;"
         "var html = document.documentElement.outerHTML;"
         "var pre = document.createElement('pre'); pre.id = '__q_result';"
         "pre.textContent = JSON.stringify({names: all.map(function (e) { return e.localName; }), "
         "in_html: all.map(function (e) { return e.namespaceURI === 'http://www.w3.org/1999/xhtml'; }), "
         "has_src: all.map(function (e) { return e.hasAttribute('src'); }), "
         "results: res, text: text, html: html});"
         "document.documentElement.appendChild(pre); });</script>";
}

// Inserts the harness after a leading doctype (so the page keeps its mode).
std::string with_harness(const std::string& page, const std::string& harness) {
  size_t pos = 0;
  size_t p = page.find_first_not_of(" \t\r\n");
  if (p != std::string::npos && page.size() > p + 9) {
    std::string head = page.substr(p, 9);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "<!doctype") {
      size_t gt = page.find('>', p);
      if (gt != std::string::npos) pos = gt + 1;
    }
  }
  return page.substr(0, pos) + harness + page.substr(pos);
}

std::string unescape_text(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (s.substr(i, 5) == "&amp;") { out += '&'; i += 4; continue; }
      if (s.substr(i, 4) == "&lt;") { out += '<'; i += 3; continue; }
      if (s.substr(i, 4) == "&gt;") { out += '>'; i += 3; continue; }
      if (s.substr(i, 6) == "&nbsp;") { out += "\xC2\xA0"; i += 5; continue; }
    }
    out += s[i];
  }
  return out;
}

// Runs Chromium on the file and returns the harness result, or null.
nlohmann::json run_chromium(const fs::path& dir, const fs::path& page) {
  std::string cmd = std::string("timeout 120 ") + CHROMIUM + " --headless=new --disable-gpu" +
                    (geteuid() == 0 ? " --no-sandbox" : "") +
                    " --no-first-run --no-default-browser-check --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-extensions --disable-default-apps"
                    " --user-data-dir='" + (dir / "profile").string() + "' --dump-dom 'file://" + page.string() +
                    "' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return nullptr;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  const std::string open = "<pre id=\"__q_result\">";
  size_t b = out.find(open);
  if (b == std::string::npos) return nullptr;
  b += open.size();
  size_t e = out.find("</pre>", b);
  if (e == std::string::npos) return nullptr;
  return nlohmann::json::parse(unescape_text(std::string_view(out).substr(b, e - b)), nullptr, false);
}

std::vector<fs::path> pages() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(QUENLOW_SOURCE_DIR) / "tests/fixtures/html"))
    if (e.path().extension() == ".html") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  // More pages for a manual run: every *.html in QUENLOW_CHROMIUM_PAGES_DIR.
  if (const char* extra = std::getenv("QUENLOW_CHROMIUM_PAGES_DIR"); extra != nullptr && fs::is_directory(extra)) {
    std::vector<fs::path> more;
    for (const auto& e : fs::directory_iterator(extra))
      if (e.path().extension() == ".html") more.push_back(e.path());
    std::sort(more.begin(), more.end());
    out.insert(out.end(), more.begin(), more.end());
  }
  // Real pages: the Python documentation as Debian installs it. A few by
  // default; all of them with QUENLOW_CHROMIUM_ALL_PAGES=1 (slow).
  const fs::path docs = "/usr/share/doc/python3/html";
  if (std::getenv("QUENLOW_CHROMIUM_ALL_PAGES") != nullptr && fs::is_directory(docs)) {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(docs, fs::directory_options::follow_directory_symlink))
      if (e.is_regular_file() && e.path().extension() == ".html") all.push_back(e.path());
    std::sort(all.begin(), all.end());
    out.insert(out.end(), all.begin(), all.end());
    return out;
  }
  for (const char* rel : {"index.html", "glossary.html", "library/re.html", "library/functions.html",
                          "reference/datamodel.html", "whatsnew/changelog.html"}) {
    if (fs::exists(docs / rel)) out.push_back(docs / rel);
  }
  return out;
}

// Where two long texts first differ, with some context.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 60 ? i - 60 : 0;
  auto show = [&](const std::string& s) {
    std::string out;
    for (char c : s.substr(std::min(from, s.size()), 120)) {
      if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
    return out;
  };
  return "first difference at byte " + std::to_string(i) + ":\n  here:     ..." + show(a) +
         "\n  chromium: ..." + show(b);
}

// Loads the page with the harness in Chromium and checks, against our
// parser and engine: the element tree, the text, the serialization (when
// `compare_markup`) and the result of every selector.
void compare_with_chromium(const fs::path& source, const std::vector<std::string>& selectors, bool compare_markup,
                           size_t* nonempty = nullptr) {
  char tmpl[] = "/tmp/quenlow-chromium-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const std::string page = with_harness(read_file(source), harness_script(selectors));
  const fs::path file = dir / "page.html";
  {
    std::ofstream out(file, std::ios::binary);
    out << page;
  }
  nlohmann::json browser = run_chromium(dir, file);
  fs::remove_all(dir);
  ASSERT_TRUE(browser.is_object()) << "no result from chromium for " << source;

  Document doc = Document::parse(page);
  std::vector<Node> all = doc.select(Selector::must("*"));
  std::vector<std::string> names;
  for (size_t i = 0; i < all.size(); ++i) names.emplace_back(all[i].name());

  // The same element tree: the same elements in the same order.
  std::vector<std::string> browser_names = browser["names"].get<std::vector<std::string>>();
  // Compare element names case-insensitively: the browser keeps SVG's
  // camel-case local names (foreignObject), our names are lower case.
  for (auto& n : browser_names)
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (names != browser_names) {
    size_t i = 0;
    while (i < names.size() && i < browser_names.size() && names[i] == browser_names[i]) ++i;
    FAIL() << "element trees differ for " << source << ": " << names.size() << " elements here, "
           << browser_names.size() << " in chromium, first difference at element " << i << " ("
           << (i < names.size() ? names[i] : "end") << " / " << (i < browser_names.size() ? browser_names[i] : "end")
           << ")";
  }
  if (compare_markup) {
    const std::string text = doc.document_element().text();
    const std::string browser_text = browser["text"].get<std::string>();
    EXPECT_TRUE(text == browser_text) << source << " text " << first_difference(text, browser_text);
    // The same serialization. Recent browsers also escape < and > inside
    // attribute values; that one difference is taken out before comparing.
    auto loosen = [](std::string s) {
      for (const char* ent : {"&lt;", "&gt;"}) {
        const std::string from = ent, to = from == "&lt;" ? "<" : ">";
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p)) s.replace(p, from.size(), to);
      }
      return s;
    };
    const std::string html = loosen(doc.document_element().outer_html());
    const std::string browser_html = loosen(browser["html"].get<std::string>());
    EXPECT_TRUE(html == browser_html) << source << " serialization " << first_difference(html, browser_html);
  }

  // Where selection departs from querySelectorAll on purpose, to read the
  // page as a browser does: a title, meta, link or base type selects HTML
  // elements alone, and a src selects no SVG or MathML element (those
  // elements are no metadata and load nothing). Such elements are left out
  // of both lists; the document tests check them.
  auto departs = [&](size_t k) {
    if (k >= names.size() || browser["in_html"][k].get<bool>()) return false;
    const std::string& n = names[k];
    return n == "title" || n == "meta" || n == "link" || n == "base" || browser["has_src"][k].get<bool>();
  };
  for (size_t s = 0; s < selectors.size(); ++s) {
    const auto& expected = browser["results"][s];
    ASSERT_TRUE(expected.is_array()) << "chromium rejected " << selectors[s];
    auto sel = Selector::parse(selectors[s]);
    ASSERT_TRUE(sel.ok()) << sel.error().text();
    std::vector<Node> got = doc.select(*sel);
    // Both lists are in document order: one merge pass gives the positions.
    std::vector<size_t> got_idx;
    size_t j = 0;
    for (const Node& n : got) {
      while (j < all.size() && !(all[j] == n)) ++j;
      if (!departs(j)) got_idx.push_back(j);
    }
    std::vector<size_t> wanted;
    for (size_t k : expected.get<std::vector<size_t>>())
      if (!departs(k)) wanted.push_back(k);
    EXPECT_EQ(got_idx, wanted) << "selector " << selectors[s] << " on " << source;
    if (nonempty != nullptr && !got.empty()) ++*nonempty;
  }
}

class ChromiumSelectorTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ChromiumSelectorTest, SameElementsAsQuerySelectorAll) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const std::vector<std::string> selectors = analyzer_selectors();
  ASSERT_FALSE(selectors.empty());
  compare_with_chromium(GetParam(), selectors, true);
}

// Random selectors built from the supported syntax, on the fixture pages.
// Attribute values are only tested on attributes whose values browsers
// compare case-sensitively too (the others: MixedCaseAttributeValues).
std::vector<std::string> random_selectors(unsigned seed, size_t count) {
  std::mt19937 rng(seed);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const std::vector<std::string> types = {"div", "p", "a", "span", "li", "ul", "link", "meta", "script", "img",
                                          "section", "article", "body", "head", "td", "b", "svg", "input", "H1"};
  const std::vector<std::string> simple = {
      ".content", ".hero-box", ".ads", ".a", ".b", ".main-content", ".Content", "#main-dynamic", "#nav", "#tp",
      "[href]", "[src]", "[style]", "[itemprop]", "[data-value]", "[id]", "[class]", "[title]",
      "[href^='/']", "[href^='http:']", "[href$='.css']", "[href*='example']", "[src$='.png']",
      "[class~=ads]", "[class~='b']", "[id|=main]", "[id*=dyn]", "[name='csrf_token']", "[style*='color']",
      "[data-empty='']", "[data-empty^='']", "[title=\"double 'quoted'\"]", "[HREF]", "[class='content']"};
  auto compound = [&](int depth, auto&& self) -> std::string {
    std::string out;
    const unsigned shape = rng() % 4;  // 0: no type; 1, 2: type and at most one part; 3: type and two parts
    if (shape != 0) out += rng() % 8 == 0 ? "*" : pick(types);
    const unsigned parts = shape == 0 ? 1 : shape == 3 ? 2 : rng() % 2;
    for (unsigned i = 0; i < parts; ++i) {
      if (depth < 2 && rng() % 5 == 0) out += ":not(" + self(depth + 1, self) + ")";
      else out += pick(simple);
    }
    return out.empty() ? "*" : out;
  };
  std::vector<std::string> out;
  for (size_t n = 0; n < count; ++n) {
    std::string sel;
    const unsigned alternatives = 1 + rng() % 2;
    for (unsigned a = 0; a < alternatives; ++a) {
      if (a > 0) sel += ", ";
      sel += compound(0, compound);
      const unsigned r = rng() % 20;
      const unsigned steps = r < 10 ? 0 : r < 17 ? 1 : 2;
      for (unsigned k = 0; k < steps; ++k) {
        sel += rng() % 2 ? " > " : " ";
        sel += compound(0, compound);
      }
    }
    out.push_back(sel);
  }
  return out;
}

TEST(ChromiumSelectorFuzz, RandomSelectorsOnFixturePages) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const std::vector<std::string> selectors = random_selectors(20240601, 600);
  for (const char* page : {"analyzer_page.html", "parser_edge_cases.html"}) {
    size_t nonempty = 0;
    compare_with_chromium(fs::path(QUENLOW_SOURCE_DIR) / "tests/fixtures/html" / page, selectors, false, &nonempty);
    // The generator is useful only if many selectors find something.
    EXPECT_GT(nonempty, selectors.size() / 3) << page;
  }
}

// Attribute values written in another case than the page's: the attributes
// whose values browsers compare ignoring ASCII case in HTML documents (on
// HTML elements only, ASCII letters only) and, beside them, attributes, ids
// and classes that compare exactly.
TEST(ChromiumSelectorCase, MixedCaseAttributeValues) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const std::vector<std::string> selectors = {
      // Folded on HTML elements.
      "link[rel='stylesheet']", "link[rel=STYLESHEET]", "link[rel~='stylesheet']", "link[rel~=PRELOAD]",
      "link[rel^='pre']", "link[rel$='SHEET']", "link[rel*='Sheet']", "link[rel='preload'][as='font']",
      "link[rel='preload'], link[rel='prefetch']", "link[rel='dns-prefetch']", "link[rel='preconnect']",
      "link[rel=\"alternate\"][hreflang]", "[rel|=no]", "[rel~=noopener]",
      "meta[http-equiv='Content-Type']", "meta[charset], meta[http-equiv=\"Content-Type\"]",
      "meta[http-equiv=\"content-language\"]", "meta[HTTP-EQUIV='x-ua-compatible']", "meta[charset='utf-8']",
      "html[lang='en-GB']", "[lang|=en]", "[lang|=EN]", "[lang|=ar]", "[dir='rtl']", "[dir=ltr]",
      "[media='print']", "[media^='screen']", "link[rel='stylesheet'][media='print']",
      "link[rel='stylesheet']:not([media='print'])", "head > link[rel='stylesheet']:not([media])",
      "script[type='application/ld+json']", "script[type=\"application/ld+json\"]",
      "script[type='text/javascript']", "script[type='module']", "input[type='text']", "input[type=checkbox]",
      "[type='a']", "[type='I']", "[type=disc]", "[type='submit']", "[type$='/html']", "[method=post]",
      "[enctype^='multipart/']", "[accept-charset='utf-8']", "[accept='image/png']", "[target='_blank']",
      "[target*='BLANK']", "[hreflang='de-AT']", "[hreflang|=de]", "[hreflang='x-default']", "[hreflang='fr']",
      "[disabled='disabled']", "[checked=checked]", "[multiple='multiple']", "[selected='selected']",
      "[align='center']", "[align=right]", "[align='left']", "[frame=box]", "[rules='all']",
      "[bgcolor='#ffffff']", "[valign=top]", "[scope=col]", "[nowrap=nowrap]", "[compact=compact]",
      "[face='arial']", "[color='red']", "[noshade=noshade]", "[clear=all]", "[shape='rect']",
      "[nohref='nohref']", "[declare='declare']", "[codetype='application/x-test']", "[valuetype='data']",
      "[scrolling='no']", "[direction='left']",
      // Only ASCII letters fold.
      "[lang='ÉN']", "[lang='Én']", "[lang='én']", "[lang^='é']", "[lang='İT']", "[lang='it']",
      "[lang='i\xCC\x87t']",  // "İt" lower-cased by Unicode rules
      // Exact everywhere.
      "[href$='.css']", "[href$='.CSS']", "[href^='http:']", "[href^='HTTP:']", "[src$='.webp']",
      "[title='hello world']", "[title='Hello World']", "[name='query']", "input[name='csrf_token']",
      "[as='font']", "[translate='no']", "[data-mode='dark']", "[data-type='module']", "[value='a']",
      "[content='text/html; charset=UTF-8']", "[name='description']", "#top", "#Top", "[id='top']", ".page",
      ".Page", "[class~='page']", "[class='PAGE']",
      // SVG and MathML elements keep exact values; HTML inside SVG folds.
      "svg[lang='en']", "svg[lang='EN']", "svg[dir=rtl]", "[viewbox='0 0 10 10']", "g[rel='stylesheet']",
      "g[rel='StyleSheet']", "g[media=print]", "mi[dir='rtl']", "mi[lang='EN']", "svg div[dir='rtl']",
      "svg [lang|=en]"};
  for (const char* page : {"attribute_case.html", "analyzer_page.html", "parser_edge_cases.html"}) {
    size_t nonempty = 0;
    compare_with_chromium(fs::path(QUENLOW_SOURCE_DIR) / "tests/fixtures/html" / page, selectors, false, &nonempty);
    if (std::string_view(page) == "attribute_case.html") {
      EXPECT_GT(nonempty, selectors.size() / 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumSelectorTest, ::testing::ValuesIn(pages()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.parent_path().filename().string() + "_" +
                                              info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
