#include "seo_analyzer/page/metadata.h"

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

namespace {

const html::Selector& meta_selector() {
  static const html::Selector selector = html::Selector::must("meta");
  return selector;
}

// The trimmed content of the first meta element whose attribute equals the
// value exactly, as the selector meta[attribute="value"] would find it.
std::optional<std::string> first_meta_content(const std::vector<html::Node>& metas, std::string_view attribute,
                                              std::string_view value) {
  for (const auto& meta : metas) {
    if (meta.attr(attribute) != value) continue;
    const auto content = meta.attr("content");
    if (!content) return std::nullopt;
    return std::string(text::trim(*content));
  }
  return std::nullopt;
}

void take(std::optional<std::string>& field, std::optional<std::string> value) {
  if (value) field = std::move(value);
}

}  // namespace

std::optional<std::string> PageMetadata::get_og_content(const html::Document& document, std::string_view property) {
  return first_meta_content(document.select(meta_selector()), "property", property);
}

std::optional<std::string> PageMetadata::get_twitter_content(const html::Document& document, std::string_view name) {
  return first_meta_content(document.select(meta_selector()), "name", name);
}

Status PageMetadata::extract(const html::Document& document, std::string_view url) {
  static const html::Selector title_selector = html::Selector::must("title");
  const std::vector<html::Node> metas = document.select(meta_selector());
  auto og = [&](std::string_view property) { return first_meta_content(metas, "property", property); };
  auto twitter = [&](std::string_view name) { return first_meta_content(metas, "name", name); };

  // The text of the first title element, as the document's title: the
  // selection finds the document's own, in tree order (an SVG icon's
  // <title> names the icon, not the page).
  if (const html::Node first_title = document.select_first(title_selector)) {
    const std::string joined = first_title.text();
    const std::string_view trimmed = text::trim(joined);
    if (!trimmed.empty()) title = std::string(trimmed);
  }

  // Description and author meta elements (names compared in lower case).
  for (const auto& meta : metas) {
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

  // Open Graph.
  take(sitename, og("og:site_name"));
  if (auto value = og("og:title")) {
    if (!title) title = *value;
    og_title = std::move(value);
  }
  if (auto value = og("og:description")) {
    if (!description) description = *value;
    og_description = std::move(value);
  }
  take(og_image, og("og:image"));
  take(date, og("article:published_time"));

  // Twitter card.
  take(twitter_title, twitter("twitter:title"));
  take(twitter_description, twitter("twitter:description"));
  if (auto image = twitter("twitter:image"))
    twitter_image = std::move(image);
  else
    take(twitter_image, twitter("twitter:image:src"));

  // Host of the page URL.
  if (auto parsed = url::Url::parse(url)) hostname = parsed->host();
  return {};
}

}  // namespace quenlow::seo_analyzer
