// The plain text of a page for keyword extraction and its embedding: the
// text of the root elements (the body, or the configured include
// selectors) without the excluded subtrees, white space normalised and cut
// to the configured number of characters.
#pragma once

#include <string>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/selector.h"

namespace quenlow::seo_analyzer::content_extraction {

// The page text, or an error when a configured selector does not parse
// ("Invalid selector '{selector}': {error}").
Result<std::string> extract_text_for_embedding(const html::Document& document, const CrawlerConfig& config);

// Appends the text below the element to `collected`, leaving out every
// subtree whose element matches one of the exclude selectors. Text of
// different text nodes is separated by a space. Walks the tree iteratively,
// so any nesting depth is safe.
void extract_text_recursive(const html::Node& element, std::string& collected,
                            const std::vector<html::Selector>* exclude);

}  // namespace quenlow::seo_analyzer::content_extraction
