// CSS selectors over html::Document: type, *, .class, #id, [a], [a=v],
// [a~=v], [a|=v], [a^=v], [a$=v], [a*=v] (values quoted or bare
// identifiers), compound selectors, descendant and child combinators,
// :not() of selector lists, comma lists. Sibling combinators, other
// pseudo-classes and attribute flags are refused with an error.
// Type selectors and attribute names ignore ASCII case; ids and classes
// compare case-sensitively as written (also in quirks mode). Attribute
// values compare case-sensitively too, except, on HTML elements, the values
// of the attributes that browsers match ignoring ASCII case in HTML
// documents (rel, type, http-equiv, lang, dir, media, charset, hreflang,
// target and the other legacy presentational ones): there "StyleSheet"
// matches [rel=stylesheet]. Only ASCII letters fold; "É" never matches "é".
// Selection reads a page as a browser does, so it departs from CSS where an
// element is no part of what a browser takes from the page: a title, meta,
// link or base type matches HTML elements alone (an SVG <link> or a MathML
// <base> is no metadata), a src attribute selects no SVG or MathML element
// (<svg><script src> loads nothing), and a selection whose subject may be
// of such a type gives its matches in the document's tree order, the
// order a browser meets them, whatever order the page is shown in (see
// dom.h on shadow roots).
// Parse once, reuse everywhere; a Selector is cheap to copy and may be
// used from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer::html {

struct SelectorImpl;

class Selector {
 public:
  // A selector text that does not parse gives an error with a readable text.
  static Result<Selector> parse(std::string_view text);
  // For built-in selector texts: a text that does not parse is a programming
  // error and aborts.
  static Selector must(std::string_view text);

  const std::string& text() const;
  bool matches(const Node& element) const;

 private:
  Selector() = default;
  friend class Node;
  friend class Document;
  std::shared_ptr<const SelectorImpl> impl_;
};

}  // namespace quenlow::seo_analyzer::html
