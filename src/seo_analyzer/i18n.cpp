/*
 * Loads the JSON message tables and help links into an I18n instance and publishes it in a
 * process-wide guarded slot. The free functions in i18n read that slot to translate keys and fill
 * placeholders. init_from builds a complete fresh instance, parsing each table strictly, and swaps
 * it in only after every table parses and the chosen locale has a table, so a failed init leaves
 * the previous instance in place. get_instance hands out copies whose shared_ptr members point at
 * the same guarded tables.
 */
#include "seo_analyzer/i18n.h"

#include <nlohmann/json.hpp>
#include <set>

#include "seo_analyzer/logging.h"
#include "seo_analyzer/resources.h"

namespace quenlow::seo_analyzer {

namespace {

using json = nlohmann::json;

// The slot is heap-allocated and never deleted, so it is never destroyed and stays usable during
// static destruction.
Guarded<std::optional<I18n>>& instance_slot() {
  static auto* slot = new Guarded<std::optional<I18n>>();
  return *slot;
}

// Parses JSON and rejects repeated members in any object.
Result<json> parse_strict(std::string_view text) {
  // Holds one set of seen keys per currently open object, pushed on object_start and popped on
  // object_end. The same key in sibling or nested objects is therefore not a duplicate.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: seen.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key:
        // insert().second is false when the innermost object already has the key. Only the first
        // duplicate is kept for the message, and parsing goes on because the callback always
        // returns true.
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    json j = json::parse(text.begin(), text.end(), cb);
    // The duplicate check runs after the whole parse succeeds. For example, {"a":1,"a":2} fails
    // with "duplicate field `a`".
    if (!duplicate.empty()) return Error("duplicate field `" + duplicate + "`");
    return j;
  } catch (const json::exception& e) {
    // Syntax errors surface as the parser's exception text.
    return Error(e.what());
  }
}

// Checks the shape in order: an object, a string locale, a messages map, then string values. The
// first failing check is the error. The locale field is only type-checked, and the table is stored
// under the source's code, not under this field.
Result<MessageTable> read_translation_file(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return parsed.take_error();
  const json& j = *parsed;
  if (!j.is_object()) return Error("invalid type: expected struct TranslationFile");
  auto loc = j.find("locale");
  if (loc == j.end()) return Error("missing field `locale`");
  if (!loc->is_string()) return Error("invalid type: field `locale` must be a string");
  auto msgs = j.find("messages");
  if (msgs == j.end()) return Error("missing field `messages`");
  if (!msgs->is_object()) return Error("invalid type: field `messages` must be a map");
  MessageTable table;
  for (auto it = msgs->begin(); it != msgs->end(); ++it) {
    if (!it.value().is_string()) return Error("invalid type: message `" + it.key() + "` must be a string");
    table.emplace(it.key(), it.value().get<std::string>());
  }
  return table;
}

// The help-link file must be one flat object whose values are all strings.
Result<std::unordered_map<std::string, std::string>> read_links(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return parsed.take_error();
  const json& j = *parsed;
  if (!j.is_object()) return Error("invalid type: expected a map");
  std::unordered_map<std::string, std::string> links;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) return Error("invalid type: link `" + it.key() + "` must be a string");
    links.emplace(it.key(), it.value().get<std::string>());
  }
  return links;
}

}  // namespace

Status I18n::init(const std::string& locale) {
  return init_from(locale, i18n::embedded_translations(), i18n::embedded_help_links());
}

// Everything is built into fresh; the shared slot is touched only on the last step.
Status I18n::init_from(const std::string& locale, const TableSource& translations,
                       const TableSource& help_links) {
  I18n fresh;
  fresh.locale_ = locale;
  fresh.translations_ = std::make_shared<Translations>();
  fresh.links_ = std::make_shared<Links>();
  for (const auto& [code, text] : translations) {
    auto table = read_translation_file(text);
    if (!table) return table.take_error();
    // A locale code that appears twice in translations keeps the later table.
    fresh.translations_->write([&](auto& all) { all[code] = std::move(*table); });
  }
  for (const auto& [code, text] : help_links) {
    (void)code;
    auto links = read_links(text);
    if (!links) return links.take_error();
    // Each help-link source replaces the whole link map, so only the last source counts, and its
    // code is ignored.
    fresh.links_->write([&](auto& all) { all = std::move(*links); });
  }
  // The locale is checked only after all tables parse. For example, init("fr") with the built-in
  // en, es and zh-CN tables fails with "Default locale 'fr' ...".
  bool has_locale = fresh.translations_->read([&](const auto& all) { return all.count(locale) > 0; });
  if (!has_locale) {
    return Error("Default locale '" + locale + "' is not available in built-in translations");
  }
  // Publishing puts in new shared tables, so copies handed out earlier keep reading the old ones.
  instance_slot().write([&](auto& slot) { slot = std::move(fresh); });
  return {};
}

std::optional<I18n> I18n::get_instance() {
  // Copies the optional under the read lock; the copy shares the tables through shared_ptr.
  return instance_slot().read([](const auto& slot) { return slot; });
}

void I18n::reset_for_testing() {
  instance_slot().write([](auto& slot) { slot.reset(); });
}

// Looks only in the given locale's table. A missing locale and a missing key both log an error and
// return the key itself.
std::string I18n::translate(std::string_view key, std::string_view locale) const {
  std::optional<std::string> found = translations_->read([&](const auto& all) -> std::optional<std::string> {
    auto table = all.find(std::string(locale));
    if (table == all.end()) return std::nullopt;
    auto it = table->second.find(std::string(key));
    if (it == table->second.end()) return std::nullopt;
    return it->second;
  });
  if (found) return *found;
  log::error_text("Translation for key '" + std::string(key) + "' not found in any locale");
  return std::string(key);
}

std::optional<std::string> I18n::link(std::string_view key) const {
  return links_->read([&](const auto& all) -> std::optional<std::string> {
    auto it = all.find(std::string(key));
    if (it == all.end()) return std::nullopt;
    return it->second;
  });
}

namespace i18n {

// Uses the published instance's own locale.
std::string t(std::string_view key) {
  auto inst = I18n::get_instance();
  if (!inst) {
    log::error_text("I18n system not initialized");
    return std::string(key);
  }
  return inst->translate(key, inst->locale());
}

// Example: for "{a} and {b}" with params [(a,"{b}"),(b,"x")], the first pass gives "{b} and {b}"
// and the second gives "x and x". A later parameter does see values inserted by an earlier one.
std::string fill(std::string text, const Params& params) {
  for (const auto& [name, value] : params) {
    const std::string pattern = "{" + name + "}";
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t hit = text.find(pattern, pos);
      if (hit == std::string::npos) break;
      out.append(text, pos, hit - pos);
      out.append(value);
      // The search resumes in the source text just past the match, so a value that contains its
      // own placeholder is not expanded again.
      pos = hit + pattern.size();
    }
    // A parameter with no match leaves text unchanged instead of rebuilding it.
    if (pos == 0) continue;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string tf(std::string_view key, const Params& params) {
  std::string text = t(key);
  // With no params the text is returned untouched, so literal braces survive.
  if (params.empty()) return text;
  return fill(std::move(text), params);
}

std::optional<std::string> get_link(std::string_view key) {
  auto inst = I18n::get_instance();
  if (!inst) {
    log::error_text("I18n system not initialized");
    return std::nullopt;
  }
  return inst->link(key);
}

// The warning keeps both the filled text and the key it came from.
WarningOutput create_warning(std::string_view key, const Params& params) {
  return WarningOutput{tf(key, params), std::string(key)};
}

const I18n::TableSource& embedded_translations() {
  // Built once on the first call. Each view refers to the text that resources::find returned.
  static const I18n::TableSource table = [] {
    I18n::TableSource t;
    for (const char* code : {"en", "es", "zh-CN"}) {
      auto text = resources::find(std::string("i18n/") + code + ".json");
      // A missing table reads as an empty text and so fails to parse.
      t.emplace_back(code, text.value_or(std::string_view()));
    }
    return t;
  }();
  return table;
}

const I18n::TableSource& embedded_help_links() {
  static const I18n::TableSource table = [] {
    auto text = resources::find("i18n/help_links.json");
    // The help links are listed under "en", but init_from ignores the code of link sources.
    return I18n::TableSource{{"en", text.value_or(std::string_view())}};
  }();
  return table;
}

}  // namespace i18n

}  // namespace quenlow::seo_analyzer
