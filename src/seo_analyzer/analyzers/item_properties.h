// Helpers of the analyzers that read schema.org items from attributes
// (microdata and RDFa): the metadata and structured-data analyzers.
#pragma once

#include <map>
#include <string_view>

#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer {

// The type name of a type text: the part after its last "/" (the whole
// text when it has none, empty when it ends with "/").
std::string_view schema_type_name(std::string_view type_text);

// For each value of `attribute` among the elements below `item` that match
// `properties`, the last such element in document order: where a later
// property of the same name replaces an earlier one, only this element's
// value needs to be read.
std::map<std::string_view, html::Node> last_property_elements(const html::Node& item,
                                                              const html::Selector& properties,
                                                              std::string_view attribute);

}  // namespace quenlow::seo_analyzer
