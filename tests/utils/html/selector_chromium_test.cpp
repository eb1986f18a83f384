// Differential test against a real browser: for fixture pages and real
// documentation pages, every selector the analyzers use must select the
// same elements in the same order in our engine as document.querySelectorAll
// does in Chromium, and both parsers must build the same element tree with
// the same text.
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

const char* kChromium = "/usr/bin/chromium";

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
  std::string cmd = std::string("timeout 120 ") + kChromium + " --headless=new --disable-gpu" +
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
  // Real pages: the Python documentation as Debian installs it.
  const fs::path docs = "/usr/share/doc/python3/html";
  for (const char* rel : {"index.html", "glossary.html", "library/re.html", "library/functions.html",
                          "reference/datamodel.html"}) {
    if (fs::exists(docs / rel)) out.push_back(docs / rel);
  }
  return out;
}

class ChromiumSelectorTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ChromiumSelectorTest, SameElementsAsQuerySelectorAll) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const fs::path source = GetParam();
  const std::vector<std::string> selectors = analyzer_selectors();
  ASSERT_FALSE(selectors.empty());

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
  ASSERT_EQ(names, browser_names) << source;
  EXPECT_EQ(doc.document_element().text(), browser["text"].get<std::string>()) << source;
  // The same serialization. Recent browsers also escape < and > inside
  // attribute values; that one difference is taken out before comparing.
  auto loosen = [](std::string s) {
    for (const char* ent : {"&lt;", "&gt;"}) {
      const std::string from = ent, to = from == "&lt;" ? "<" : ">";
      for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p)) s.replace(p, from.size(), to);
    }
    return s;
  };
  EXPECT_EQ(loosen(doc.document_element().outer_html()), loosen(browser["html"].get<std::string>())) << source;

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
      got_idx.push_back(j);
    }
    EXPECT_EQ(got_idx, expected.get<std::vector<size_t>>()) << "selector " << selectors[s] << " on " << source;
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
