// The plain text of a page for keyword extraction and its embedding: the
// text of the root elements (the body, or the given include selectors)
// without the excluded subtrees, white space normalised and cut to the
// given number of characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer::content_extraction {

// What text extraction reads of the crawl settings. The selector lists are
// borrowed: they must outlive the call.
struct TextExtractionOptions {
  std::optional<std::size_t> text_char_limit;         // none: no limit
  const std::vector<std::string>* include_selectors = nullptr;  // none: the body is the root
  const std::vector<std::string>* exclude_selectors = nullptr;  // none: nothing is left out
};

// The page text, or an error when a given selector does not parse
// ("Invalid selector '{selector}': {error}").
Result<std::string> extract_text_for_embedding(const html::Document& document, const TextExtractionOptions& options);

// Appends the text below the element to `collected`, leaving out every
// subtree whose element matches one of the exclude selectors. Text of
// different text nodes is separated by a space. Walks the tree iteratively,
// so any nesting depth is safe.
void extract_text_recursive(const html::Node& element, std::string& collected,
                            const std::vector<html::Selector>* exclude);

}  // namespace quenlow::seo_analyzer::content_extraction
