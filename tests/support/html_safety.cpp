/*
 * Parses a report with the project's HTML parser and collects a description of every construct
 * that could run or load something: listed elements, on* attributes, script-scheme addresses in
 * address attributes, and style text with script URLs, expression(), @import or behavior:.
 * Attribute names and CSS are lower-cased before matching, and addresses are normalised the way a
 * URL parser reads a scheme, so case, leading spaces and embedded tabs or line breaks cannot hide
 * a match.
 */
#include "support/html_safety.h"

#include <algorithm>
#include <cctype>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::testing {

namespace {

namespace html = seo_analyzer::html;

// As a URL parser reads a scheme: leading C0 controls and spaces ignored,
// tabs and line breaks removed anywhere, ASCII case ignored.
std::string normalized_address(std::string_view value) {
  std::string out;
  bool leading = true;
  for (unsigned char c : value) {
    // Tabs and line breaks are dropped anywhere, so java followed by a tab and script: still reads
    // as javascript:.
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // Other controls and spaces are skipped only before the first kept character; once leading is
    // false they are kept.
    if (leading && c <= 0x20) continue;
    leading = false;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

bool is_script_address(std::string_view value) {
  const std::string v = normalized_address(value);
  return v.starts_with("javascript:") || v.starts_with("vbscript:") || v.starts_with("data:");
}

// The addresses of the url(...) values of a style text, with CSS string
// quotes and escapes as a CSS parser reads them.
std::vector<std::string> css_urls(const std::string& css) {
  std::vector<std::string> out;
  // Each url( occurrence is read on its own, searching again from one past its start.
  for (std::size_t pos = css.find("url("); pos != std::string::npos; pos = css.find("url(", pos + 1)) {
    std::size_t i = pos + 4;
    while (i < css.size() && std::isspace(static_cast<unsigned char>(css[i]))) ++i;
    std::string address;
    if (i < css.size() && (css[i] == '\'' || css[i] == '"')) {
      const char quote = css[i++];
      while (i < css.size() && css[i] != quote) {
        // A backslash is skipped and the next character kept as is, so an escaped quote does not
        // end the string.
        if (css[i] == '\\' && i + 1 < css.size()) ++i;
        address.push_back(css[i++]);
      }
    } else {
      while (i < css.size() && css[i] != ')') address.push_back(css[i++]);
    }
    out.push_back(address);
  }
  return out;
}

bool has_live_css(std::string_view css) {
  std::string v;
  // Lower-casing the whole text first lets URL( and @IMPORT match as well.
  for (unsigned char c : css) v.push_back(static_cast<char>(std::tolower(c)));
  for (const auto& address : css_urls(v)) {
    if (is_script_address(address)) return true;
  }
  return v.find("expression(") != std::string::npos || v.find("@import") != std::string::npos ||
         v.find("behavior:") != std::string::npos;
}

constexpr std::string_view ADDRESS_ATTRIBUTES[] = {"href", "src", "action", "formaction", "xlink:href",
                                                   "data", "srcdoc", "background", "poster"};
constexpr std::string_view LIVE_ELEMENTS[] = {"script", "iframe", "frame", "object", "embed",
                                              "applet", "base", "form", "meta[http-equiv=refresh]"};

}  // namespace

std::vector<std::string> live_script_findings(std::string_view text) {
  std::vector<std::string> found;
  const html::Document doc = html::Document::parse(text);
  for (std::string_view selector : LIVE_ELEMENTS) {
    for (const auto& node : doc.select(html::Selector::must(selector))) {
      found.push_back("element: " + node.outer_html().substr(0, 120));
    }
  }
  for (const auto& node : doc.select(html::Selector::must("*"))) {
    for (const auto& [name, value] : node.attrs()) {
      std::string lower(name);
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // Any attribute whose name starts with on is reported, whether or not it names a known
      // event.
      if (lower.starts_with("on")) found.push_back("event handler: " + lower + "=" + std::string(value));
      if (std::find(std::begin(ADDRESS_ATTRIBUTES), std::end(ADDRESS_ATTRIBUTES), lower) !=
              std::end(ADDRESS_ATTRIBUTES) &&
          is_script_address(value)) {
        found.push_back("script address: " + lower + "=" + std::string(value));
      }
      if (lower == "style" && has_live_css(value)) found.push_back("live style: " + std::string(value));
    }
  }
  for (const auto& node : doc.select(html::Selector::must("style"))) {
    if (has_live_css(node.inner_html())) found.push_back("live style sheet");
  }
  return found;
}

}  // namespace quenlow::testing
