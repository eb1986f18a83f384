// Named logic-less (mustache) templates rendered with a tree of named values.
//
// Templates whose name ends in ".html", ".htm" or ".xml" escape every
// {{value}} with escape_text_strict; {{{value}}} inserts a value as it is.
// {{> name}} includes the registered template of that name, rendered with
// the values in scope there (and the including template's escaping).
// Values are kainjow mustache data: objects, lists, texts and booleans (see
// template_values.h for the builders). A section {{#name}} is skipped for
// false and an empty list (a text, even an empty one, counts as true), so
// every condition reaches a template as a boolean computed by the caller.
// Callers format the numbers they show themselves.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"

namespace kainjow::mustache {
template <typename string_type>
class basic_data;
}  // namespace kainjow::mustache

namespace quenlow::seo_analyzer::html {

using TemplateValues = kainjow::mustache::basic_data<std::string>;

// Escapes & < > " ' / as &amp; &lt; &gt; &quot; &#x27; &#x2F;: safe both as
// element text and inside a quoted attribute value.
std::string escape_text_strict(std::string_view text);
void append_escaped_strict(std::string& out, std::string_view text);

class TemplateEngine {
 public:
  using NamedTemplates = std::vector<std::pair<std::string, std::string>>;

  TemplateEngine();
  ~TemplateEngine();
  TemplateEngine(TemplateEngine&&) noexcept;
  TemplateEngine& operator=(TemplateEngine&&) noexcept;

  // Parses and registers every template of the list, or none: a template
  // without a name or with a syntax error fails the call with a text naming
  // it, and the engine stays as it was. A name registered again is replaced.
  Status add_raw_templates(const NamedTemplates& templates);
  bool contains(std::string_view name) const;

  // Renders a registered template with `values` (an object) as its context.
  // Safe to call from several threads.
  Result<std::string> render(std::string_view name, const TemplateValues& values) const;

  static bool escapes_html(std::string_view name);

 private:
  struct Compiled;
  std::map<std::string, std::shared_ptr<Compiled>, std::less<>> templates_;
};

}  // namespace quenlow::seo_analyzer::html
