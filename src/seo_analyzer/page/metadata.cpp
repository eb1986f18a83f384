#include "seo_analyzer/page/metadata.h"

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

namespace {

// A value in double quotes for a selector attribute test.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> first_meta_content(const html::Document& document, std::string_view attribute,
                                              std::string_view value) {
  auto selector = html::Selector::parse("meta[" + std::string(attribute) + "=" + quoted(value) + "]");
  if (!selector) return std::nullopt;
  const auto matches = document.select(*selector);
  if (matches.empty()) return std::nullopt;
  const auto content = matches.front().attr("content");
  if (!content) return std::nullopt;
  return std::string(text::trim(*content));
}

void take(std::optional<std::string>& field, std::optional<std::string> value) {
  if (value) field = std::move(value);
}

}  // namespace

std::optional<std::string> PageMetadata::get_og_content(const html::Document& document, std::string_view property) {
  return first_meta_content(document, "property", property);
}

std::optional<std::string> PageMetadata::get_twitter_content(const html::Document& document, std::string_view name) {
  return first_meta_content(document, "name", name);
}

Status PageMetadata::extract(const html::Document& document, std::string_view url) {
  static const html::Selector title_selector = html::Selector::must("title");
  static const html::Selector meta_selector = html::Selector::must("meta");

  // 1. The first title element's text.
  const auto titles = document.select(title_selector);
  if (!titles.empty()) {
    const std::string joined = titles.front().text();
    const std::string_view trimmed = text::trim(joined);
    if (!trimmed.empty()) title = std::string(trimmed);
  }

  // 2. Description and author meta elements (names compared in lower case).
  for (const auto& meta : document.select(meta_selector)) {
    const auto name = meta.attr("name");
    if (!name) continue;
    const std::string lower = text::to_lower(*name);
    std::optional<std::string>* field = nullptr;
    if (lower == "description")
      field = &description;
    else if (lower == "author")
      field = &author;
    if (!field || field->has_value()) continue;
    if (const auto content = meta.attr("content")) *field = std::string(text::trim(*content));
  }

  // 3. Open Graph.
  take(sitename, get_og_content(document, "og:site_name"));
  if (auto value = get_og_content(document, "og:title")) {
    if (!title) title = *value;
    og_title = std::move(value);
  }
  if (auto value = get_og_content(document, "og:description")) {
    if (!description) description = *value;
    og_description = std::move(value);
  }
  take(og_image, get_og_content(document, "og:image"));
  take(date, get_og_content(document, "article:published_time"));

  // 4. Twitter card.
  take(twitter_title, get_twitter_content(document, "twitter:title"));
  take(twitter_description, get_twitter_content(document, "twitter:description"));
  if (auto image = get_twitter_content(document, "twitter:image"))
    twitter_image = std::move(image);
  else
    take(twitter_image, get_twitter_content(document, "twitter:image:src"));

  // 5. Host of the page URL.
  if (auto parsed = Url::parse(url)) hostname = parsed->host();
  return {};
}

}  // namespace quenlow::seo_analyzer
