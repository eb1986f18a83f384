/*
 * Parses the include and exclude selector texts, picks the roots (the body, or the matches of each
 * include selector), walks each root's subtree gathering text-node text while skipping excluded
 * elements, then collapses white space to single spaces and cuts the result to the character
 * limit. Both selector lists are parsed before any text is read, so a bad selector fails the whole
 * call with no partial text.
 */
#include "seo_analyzer/utils/content_extraction.h"

#include <algorithm>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::content_extraction {

namespace {

// Stops at the first text that fails to parse and returns only that error; selectors parsed before
// it are dropped.
Result<std::vector<html::Selector>> parse_all(const std::vector<std::string>& texts) {
  std::vector<html::Selector> selectors;
  selectors.reserve(texts.size());
  for (const auto& text : texts) {
    auto parsed = html::Selector::parse(text);
    if (!parsed) return Error("Invalid selector '" + text + "': " + parsed.error().debug());
    selectors.push_back(std::move(parsed.value()));
  }
  return selectors;
}

// Whether the text's last character is Unicode white space.
bool ends_with_white_space(std::string_view collected) {
  if (collected.empty()) return false;
  // Steps back from the final byte to the start of its character, so a multi-byte character is
  // tested whole and not by its last byte.
  return text::trim_end(collected.substr(text::floor_char_boundary(collected, collected.size() - 1))).empty();
}

bool excluded(const html::Node& element, const std::vector<html::Selector>* exclude) {
  if (!exclude) return false;
  return std::any_of(exclude->begin(), exclude->end(),
                     [&](const html::Selector& s) { return s.matches(element); });
}

// Newlines become spaces before trimming. Text is added after one space only when `collected` does
// not already end in white space. A node of white space alone adds a space only if it holds a
// plain space: "a" then " " gives "a ", but "a" then "\n" leaves "a".
void append_text_node(std::string_view data, std::string& collected) {
  std::string node_text(data);
  std::replace(node_text.begin(), node_text.end(), '\n', ' ');
  const std::string_view trimmed = text::trim(node_text);
  const bool separate = !collected.empty() && !ends_with_white_space(collected);
  if (!trimmed.empty()) {
    if (separate) collected.push_back(' ');
    collected.append(trimmed);
  } else if (separate && data.find(' ') != std::string_view::npos) {
    collected.push_back(' ');
  }
}

}  // namespace

void extract_text_recursive(const html::Node& element, std::string& collected,
                            const std::vector<html::Selector>* exclude) {
  // The starting element is checked once here; its descendants are checked as they are popped.
  if (excluded(element, exclude)) return;
  // Depth-first in document order with an explicit stack of pending nodes.
  std::vector<html::Node> stack;
  for (html::Node child = element.first_child(); child; child = child.next_sibling()) stack.push_back(child);
  // Pushed in order and then reversed, so the first child is on top and is popped first, keeping
  // document order.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const html::Node node = stack.back();
    stack.pop_back();
    switch (node.kind()) {
      case html::NodeKind::Text:
        append_text_node(node.text_data(), collected);
        break;
      case html::NodeKind::Element: {
        if (excluded(node, exclude)) break;
        // Only the children pushed from `mark` on are reversed; the pending siblings below `mark`
        // keep their order, so this element's subtree is finished before its next sibling.
        const std::size_t mark = stack.size();
        for (html::Node child = node.first_child(); child; child = child.next_sibling()) stack.push_back(child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        break;
      }
      // Comments, doctypes and other nodes add nothing.
      case html::NodeKind::Other:
        break;
    }
  }
}

Result<std::string> extract_text_for_embedding(const html::Document& document, const TextExtractionOptions& options) {
  std::vector<html::Selector> include;
  std::vector<html::Selector> exclude;
  if (options.include_selectors) {
    auto parsed = parse_all(*options.include_selectors);
    if (!parsed) return parsed.take_error();
    include = std::move(parsed.value());
  }
  if (options.exclude_selectors) {
    auto parsed = parse_all(*options.exclude_selectors);
    if (!parsed) return parsed.take_error();
    exclude = std::move(parsed.value());
  }

  std::vector<html::Node> roots;
  // A present but empty include list yields no roots and so an empty string, unlike a missing
  // list, which falls back to the body.
  if (!options.include_selectors) {
    // Parsed once and kept, with its result, in a function-local static.
    static const Result<html::Selector> body = html::Selector::parse("body");
    if (!body) return Error("Failed to parse default body selector: " + body.error().debug());
    roots = document.select(*body);
  } else {
    for (const auto& selector : include) {
      // Matches are appended selector by selector, so roots follow selector order first and
      // document order within each selector.
      auto matches = document.select(selector);
      roots.insert(roots.end(), matches.begin(), matches.end());
    }
  }
  if (roots.empty()) return std::string();

  std::string collected;
  // A null pointer when no exclude list was given, so `excluded()` returns at once.
  const std::vector<html::Selector>* excludes = options.exclude_selectors ? &exclude : nullptr;
  for (const auto& root : roots) extract_text_recursive(root, collected, excludes);

  std::string normalised;
  normalised.reserve(collected.size());
  // Each run of white space becomes one space, with none at either end: "  a   b " gives "a b".
  for (std::string_view piece : text::split_white_space(collected)) {
    if (!normalised.empty()) normalised.push_back(' ');
    normalised.append(piece);
  }
  std::string_view result = normalised;
  // The limit counts code points, not bytes: a limit of 3 on "héllo" gives "hél", 4 bytes.
  if (options.text_char_limit) result = text::take_code_points(result, *options.text_char_limit);
  // Trimmed again because the cut can end on a space: a limit of 2 on "a b" gives "a ", then "a".
  return std::string(text::trim(result));
}

}  // namespace quenlow::seo_analyzer::content_extraction
