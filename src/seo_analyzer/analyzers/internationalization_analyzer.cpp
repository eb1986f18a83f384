#include "seo_analyzer/analyzers/internationalization_analyzer.h"

#include <array>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

constexpr std::array<std::string_view, 4> STANDARD_CHARSETS = {"utf-8", "utf-16", "iso-8859-1", "windows-1252"};

// Primary language subtags of right-to-left scripts, tried in this order.
constexpr std::array<std::string_view, 5> RTL_LANGUAGES = {"ar", "he", "fa", "ur", "yi"};

// Left in a page by translation tools and templates, tried in this order.
constexpr std::array<std::string_view, 7> UNTRANSLATED_MARKERS = {
    "TRANSLATE_ME", "TODO_TRANSLATE", "[[", "{{", "__", "%{", "${"};

// In the patterns \d is any Unicode decimal digit, \b a Unicode word boundary.
struct Tables {
  text::Regex date = text::Regex::must("\\d{1,4}[-/\\.]\\d{1,2}[-/\\.]\\d{1,4}");
  text::Regex number = text::Regex::must("\\d{1,3}(?:[,\\.]\\d{3})*(?:\\.\\d+)?");
  text::Regex currency = text::Regex::must("[\\$€£¥]|\\b(USD|EUR|GBP|JPY)\\b");
  html::Selector html_lang = html::Selector::must("html[lang]");
  html::Selector content_language = html::Selector::must("meta[http-equiv=\"content-language\"]");
  html::Selector hreflang_alternates = html::Selector::must("link[rel=\"alternate\"][hreflang]");
  html::Selector charset = html::Selector::must("meta[charset], meta[http-equiv=\"Content-Type\"]");
  html::Selector rtl = html::Selector::must("[dir='rtl']");
  html::Selector body = html::Selector::must("body");
  html::Selector translate = html::Selector::must("[translate]");
  html::Selector time = html::Selector::must("time");
};

const Tables& tables() {
  static const Tables t;
  return t;
}

bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  for (std::string_view entry : table)
    if (entry == value) return true;
  return false;
}

// The declared encoding of a charset or Content-Type meta element, lower
// case and untrimmed: the charset attribute, else the part of the content
// attribute between its first "charset=" and the next one (or the end).
std::optional<std::string> declared_charset(const html::Node& meta) {
  if (auto charset = meta.attr("charset")) return text::to_lower(*charset);
  auto content = meta.attr("content");
  if (!content) return std::nullopt;
  const std::string lowered = text::to_lower(*content);
  constexpr std::string_view CHARSET_KEY = "charset=";
  const size_t first = lowered.find(CHARSET_KEY);
  if (first == std::string::npos) return std::nullopt;
  const size_t start = first + CHARSET_KEY.size();
  const size_t next = lowered.find(CHARSET_KEY, start);
  return lowered.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

// The text of the first text node below the element, if any.
std::optional<std::string> first_text(const html::Node& element) {
  std::optional<std::string> found;
  html::walk(
      element,
      [&](const html::Node& node) {
        if (found) return false;
        if (node.is_text()) found = std::string(node.text_data());
        return !found;
      },
      [](const html::Node&) {});
  return found;
}

}  // namespace

bool InternationalizationAnalyzer::is_valid_lang_code(std::string_view code) {
  const size_t dash = code.find('-');
  const std::string_view primary = code.substr(0, dash);
  if (primary.size() != 2 || !is_ascii_lower(primary[0]) || !is_ascii_lower(primary[1])) return false;
  if (dash == std::string_view::npos) return true;
  std::string_view region = code.substr(dash + 1);
  region = region.substr(0, region.find('-'));
  return region.size() != 2 || (is_ascii_upper(region[0]) && is_ascii_upper(region[1]));
}

Result<std::vector<WarningOutput>> InternationalizationAnalyzer::analyze(const html::Document& document,
                                                                         const url::Url& page_url) {
  const Tables& t = tables();
  std::vector<WarningOutput> findings;
  auto add = [&](std::string_view key, i18n::Params params = {}) {
    findings.push_back(i18n::create_warning(key, params));
  };

  if (!url) url = page_url.href();

  // The language declaration of the html element.
  if (const html::Node html = document.select_first(t.html_lang)) {
    lang = std::string(html.attr("lang").value_or(""));
    languages.insert(*lang);
    if (!is_valid_lang_code(*lang)) add("i18n.invalid_lang_code", {{"code", *lang}});
  } else {
    add("i18n.missing_lang");
  }

  // Its agreement with a content-language declaration.
  if (const html::Node meta = document.select_first(t.content_language)) {
    if (auto content = meta.attr("content"); content && (!lang || *lang != *content)) add("i18n.mismatch_lang");
  }

  // Hreflang alternates: each language once, each with an absolute URL.
  std::unordered_set<std::string> seen_hreflangs;
  for (const html::Node& link : document.select(t.hreflang_alternates)) {
    const std::string hreflang(link.attr("hreflang").value_or(""));
    const std::string href = html::clean_url_attribute(link.attr("href").value_or(""));
    if (!seen_hreflangs.insert(hreflang).second) {
      add("i18n.duplicate_hreflang", {{"lang", hreflang}});
      continue;
    }
    if (!url::Url::parse(href)) add("i18n.invalid_url_hreflang", {{"url", href}});
    languages.insert(hreflang);
  }
  if (!seen_hreflangs.contains("x-default")) add("i18n.missing_x_default");

  // The declared character encoding.
  if (const html::Node meta = document.select_first(t.charset)) {
    if (std::optional<std::string> charset = declared_charset(meta)) {
      charsets.insert(*charset);
      if (!contains(STANDARD_CHARSETS, *charset)) add("i18n.non_standard_charset", {{"charset", *charset}});
    }
  } else {
    add("i18n.missing_charset");
  }

  // Right-to-left languages need an element with dir="rtl" somewhere.
  has_rtl_support = static_cast<bool>(document.select_first(t.rtl));
  if (!has_rtl_support) {
    for (const std::string& language : languages) {
      const std::string_view primary = std::string_view(language).substr(0, language.find('-'));
      if (contains(RTL_LANGUAGES, primary)) {
        add("i18n.rtl_no_support");
        break;
      }
    }
  }

  // The body's text, scripts and styles included.
  std::string body_text;
  for (const html::Node& body : document.select(t.body)) body_text += body.text();

  std::unordered_set<std::string> distinct_dates(date_formats.begin(), date_formats.end());
  for (const text::RegexMatch& m : t.date.find_all(body_text))
    if (distinct_dates.emplace(m.text).second) date_formats.emplace_back(m.text);
  for (const text::RegexMatch& m : t.number.find_all(body_text)) number_formats.emplace(m.text);
  for (const text::RegexMatch& m : t.currency.find_all(body_text)) currency_formats.emplace(m.text);
  if (date_formats.size() > 1) {
    std::string joined;
    for (const std::string& date : date_formats) {
      if (!joined.empty()) joined += ", ";
      joined += date;
    }
    add("i18n.multiple_date_formats", {{"formats", joined}});
  }

  for (std::string_view marker : UNTRANSLATED_MARKERS)
    if (body_text.find(marker) != std::string::npos) add("i18n.untranslated_marker", {{"marker", std::string(marker)}});

  // Texts marked translate="no" are only collected.
  for (const html::Node& element : document.select(t.translate))
    if (element.attr("translate") == "no")
      if (auto text = first_text(element)) no_translate_texts.push_back(std::move(*text));

  // A machine-readable time needs a zone ("Z" or an offset).
  for (const html::Node& time : document.select(t.time)) {
    const std::optional<std::string_view> datetime = time.attr("datetime");
    if (datetime && datetime->find_first_of("Z+-") == std::string_view::npos)
      add("i18n.missing_timezone", {{"datetime", std::string(*datetime)}});
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
