/*
 * Attribute-based item helpers: a type text cut down to its last path segment, and a map from each
 * property name to the last element that carries it, because a later assignment to the same key
 * overwrites an earlier one.
 */
#include "seo_analyzer/analyzers/item_properties.h"

namespace quenlow::seo_analyzer {

std::string_view schema_type_name(std::string_view type_text) {
  const std::size_t slash = type_text.rfind('/');
  return slash == std::string_view::npos ? type_text : type_text.substr(slash + 1);
}

std::map<std::string_view, html::Node> last_property_elements(const html::Node& item,
                                                              const html::Selector& properties,
                                                              std::string_view attribute) {
  std::map<std::string_view, html::Node> last;
  for (const html::Node& element : item.select(properties))
    if (auto name = element.attr(attribute)) last[*name] = element;
  return last;
}

}  // namespace quenlow::seo_analyzer
