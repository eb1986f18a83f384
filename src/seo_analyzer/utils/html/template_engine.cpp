/*
 * Registers named mustache templates and renders them with a caller's values. add_raw_templates
 * parses each text into a Compiled entry, chooses its escaping from the name, and stores the batch
 * only after every entry has parsed. render finds the entry and resolves partials through a
 * RenderContext that looks names up in the same map. It collects the output in a TextSink and
 * holds the entry's mutex for the render, since rendering changes the parser's state.
 */
#include "seo_analyzer/utils/html/template_engine.h"

#include <kainjow/mustache.hpp>

#include <functional>
#include <mutex>
#include <utility>

namespace quenlow::seo_analyzer::html {

namespace mustache = kainjow::mustache;

// Copies each run of plain bytes between special characters in one append, then the replacement:
// "a<b" appends "a", then "&lt;", then the tail "b".
void append_escaped_strict(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&#x27;"; break;
      case '/': rep = "&#x2F;"; break;
      default: continue;
    }
    out.append(text.data() + start, i - start);
    out += rep;
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

std::string escape_text_strict(std::string_view text) {
  std::string out;
  // Reserving an eighth more leaves room for a few replacements without regrowth: 80 bytes reserve
  // 90.
  out.reserve(text.size() + text.size() / 8);
  append_escaped_strict(out, text);
  return out;
}

// A parsed template. Rendering changes the parser's state (its error text),
// so one render runs at a time.
// A parsed template and its text (for inclusion as a partial). Rendering
// changes the parser's state (its error text), so one render runs at a time.
struct TemplateEngine::Compiled {
  explicit Compiled(const std::string& source) : tmpl(source), text(source) {}
  std::mutex mutex;
  mustache::mustache tmpl;
  mustache::data text;
};

namespace {

// The values of one render, with {{> name}} resolved to the registered
// template of that name.
class RenderContext : public mustache::context<std::string> {
 public:
  using Lookup = std::function<const mustache::data*(const std::string&)>;
  RenderContext(const mustache::data* values, Lookup partials) : context(values), partials_(std::move(partials)) {}
  const mustache::data* get_partial(const std::string& name) const override { return partials_(name); }

 private:
  Lookup partials_;
};

// Collects the rendered pieces.
struct TextSink {
  std::string text;
  TextSink& operator<<(const std::string& piece) {
    text += piece;
    return *this;
  }
};

}  // namespace

TemplateEngine::TemplateEngine() = default;
TemplateEngine::~TemplateEngine() = default;
TemplateEngine::TemplateEngine(TemplateEngine&&) noexcept = default;
TemplateEngine& TemplateEngine::operator=(TemplateEngine&&) noexcept = default;

// The suffix test is case-sensitive, so "page.HTML" does not escape.
bool TemplateEngine::escapes_html(std::string_view name) {
  return name.ends_with(".html") || name.ends_with(".htm") || name.ends_with(".xml");
}

Status TemplateEngine::add_raw_templates(const NamedTemplates& templates) {
  // Parsed entries wait here until the whole list has passed, so any early return leaves
  // templates_ untouched.
  std::vector<std::pair<std::string, std::shared_ptr<Compiled>>> parsed;
  parsed.reserve(templates.size());
  for (const auto& [name, text] : templates) {
    if (name.empty()) return Error("a template needs a name");
    auto compiled = std::make_shared<Compiled>(text);
    if (!compiled->tmpl.is_valid()) {
      return Error("template '" + name + "': " + compiled->tmpl.error_message());
    }
    if (escapes_html(name)) {
      compiled->tmpl.set_custom_escape([](const std::string& s) { return escape_text_strict(s); });
    } else {
      // Other names insert every value unchanged, so {{value}} and {{{value}}} show the same text.
      compiled->tmpl.set_custom_escape([](const std::string& s) { return s; });
    }
    parsed.emplace_back(name, std::move(compiled));
  }
  // Assigned in list order, so a name given twice in one call keeps its later template.
  for (auto& [name, compiled] : parsed) templates_[name] = std::move(compiled);
  return {};
}

bool TemplateEngine::contains(std::string_view name) const { return templates_.find(name) != templates_.end(); }

Result<std::string> TemplateEngine::render(std::string_view name, const TemplateValues& values) const {
  auto it = templates_.find(name);
  if (it == templates_.end()) return Error("template '" + std::string(name) + "' is not registered");
  Compiled& compiled = *it->second;
  // A partial name maps to the stored source text of that template; an unknown name gives null.
  RenderContext context(&values, [this](const std::string& partial) -> const mustache::data* {
    auto found = templates_.find(partial);
    return found == templates_.end() ? nullptr : &found->second->text;
  });
  TextSink out;
  std::lock_guard lock(compiled.mutex);
  compiled.tmpl.render(context, out);
  // A render error shows up only in the parser's state, so validity is checked again after
  // rendering.
  if (!compiled.tmpl.is_valid()) return Error("template '" + std::string(name) + "': " + compiled.tmpl.error_message());
  return std::move(out.text);
}

}  // namespace quenlow::seo_analyzer::html
