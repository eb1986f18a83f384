// The descriptive values of a page that the reports print: title,
// description, author, host name, Open Graph and Twitter card values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer {

struct PageMetadata {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> hostname;
  std::optional<std::string> sitename;
  std::optional<std::string> date;
  std::optional<std::string> og_title;
  std::optional<std::string> og_description;
  std::optional<std::string> og_image;
  std::optional<std::string> twitter_title;
  std::optional<std::string> twitter_description;
  std::optional<std::string> twitter_image;

  // Fills the values found in the document; missing ones stay as they are.
  Status extract(const html::Document& document, std::string_view url);

  // The trimmed content of the first meta element whose property (name)
  // attribute equals the given text exactly; none when that element has no
  // content attribute or there is no such element.
  static std::optional<std::string> get_og_content(const html::Document& document, std::string_view property);
  static std::optional<std::string> get_twitter_content(const html::Document& document, std::string_view name);

  bool operator==(const PageMetadata&) const = default;
};

}  // namespace quenlow::seo_analyzer
