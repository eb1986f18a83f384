// The "json-files" report: one pretty JSON file per finished page in
// "pages/" and "index.json", an array of {"url", "filename"} entries that is
// complete again after every page (CrawlerState::write_page_json).
#pragma once

#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

// The index line of one page: two spaces, then
// {"url": <url>, "filename": <file name>} with both as JSON strings.
std::string json_index_entry(std::string_view url, std::string_view file_name);

// Adds an entry line to the array in the index file, which must exist. An
// empty file (or one of white space only) becomes "[", the entry and "]"; an
// array keeps its form "[" LF entry LF "," LF entry LF "]", white space after
// its "]" included; an array left open by an interrupted write is closed.
// Reads only the end of the file.
Status append_json_index_entry(const std::string& index_path, std::string_view entry);

}  // namespace quenlow::seo_analyzer
