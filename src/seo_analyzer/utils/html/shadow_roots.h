// Shadow roots, read where a browser shows them. See shadow_roots.cpp. Only
// the document's own files use this header.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/utils/html/dom_internal.h"

namespace quenlow::seo_analyzer::html {

// Whether an HTML element of this name (as the tokenizer gives it) may
// have a shadow root: a valid custom element name, or one of the elements
// that may have one (span, div, p, section and a few more).
bool may_host_shadow_root(std::string_view html_element_name);

// Makes shadow roots of the templates that the parse found to be ones,
// given as (the template's record, its host's record) in the order the
// parse inserted them, and marks the records in their trees
// (NodeRec::in_shadow_tree, inert). Whether there was any.
bool attach_shadow_roots(DocumentImpl& doc, const std::vector<std::pair<uint32_t, uint32_t>>& declared);

// Rebuilds the records of a document with shadow roots in the order a
// browser shows its nodes (once the records are finished): each shadow
// root's content in its host, each slot holding the light children
// assigned to it, the light children no shown slot takes after the shadow
// root's content. Moves records; copies none.
void compose_shadow_trees(DocumentImpl& doc);

}  // namespace quenlow::seo_analyzer::html
