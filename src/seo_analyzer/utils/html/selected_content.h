// A select's selectedcontent, filled in the records as the parse fills it.
// See selected_content.cpp. Only the document's own files use this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "seo_analyzer/utils/html/dom_internal.h"
#include "seo_analyzer/utils/html/parser_mends.h"

namespace quenlow::seo_analyzer::html {

// When the parse inserted each selectedcontent, and when it last moved
// each element that moved after the first of them, by record index, on the
// parse's clock (ParseWatch).
struct ParseMoves {
  std::unordered_map<uint32_t, size_t> content_inserted;
  std::unordered_map<uint32_t, size_t> last_moved;
};

// Gives each selectedcontent of the document the content the parse would
// have given it, within `budget`. The records are built anew when one
// changes; a copy shares its original's strings and attributes.
void fill_selected_content(DocumentImpl& doc, const ParseMoves& moves, CopyBudget budget);

}  // namespace quenlow::seo_analyzer::html
