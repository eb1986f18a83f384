// Localized messages: the process-wide localisation instance with the
// built-in message tables of every locale and the help links.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/guarded.h"
#include "seo_analyzer/warning_output.h"

namespace quenlow::seo_analyzer {

using MessageTable = std::unordered_map<std::string, std::string>;

class I18n {
 public:
  using Translations = Guarded<std::unordered_map<std::string, MessageTable>>;
  using Links = Guarded<std::unordered_map<std::string, std::string>>;

  // A locale code and the text of its message table (a JSON object with
  // "locale" and "messages").
  using TableSource = std::vector<std::pair<std::string, std::string_view>>;

  // Builds a new instance from the built-in tables and publishes it. Fails
  // when a table cannot be read or the locale has no table; the current
  // instance then stays as it was.
  static Status init(const std::string& locale);
  // The same from given tables (the built-in ones are used by init).
  static Status init_from(const std::string& locale, const TableSource& translations,
                          const TableSource& help_links);

  // A copy of the current instance sharing its tables, or none before the
  // first successful init.
  static std::optional<I18n> get_instance();

  // The text of the key in the table of the locale, or the key itself
  // (with an error record) when that table lacks it.
  std::string translate(std::string_view key, std::string_view locale) const;
  std::optional<std::string> link(std::string_view key) const;

  const std::string& locale() const { return locale_; }

  // Tests: forget the current instance.
  static void reset_for_testing();

 private:
  std::string locale_;
  std::shared_ptr<Translations> translations_;
  std::shared_ptr<Links> links_;
};

namespace i18n {

// Message parameters: (name, value) pairs applied in order.
using Params = std::vector<std::pair<std::string, std::string>>;

std::string t(std::string_view key);
std::string tf(std::string_view key, const Params& params);
// Fills "{name}" placeholders of a text, parameters applied in order, values
// inserted verbatim and never rescanned by the same parameter.
std::string fill(std::string text, const Params& params);
std::optional<std::string> get_link(std::string_view key);
WarningOutput create_warning(std::string_view key, const Params& params);

// Built-in tables: locale code to the text of its message table; and the
// help-link table under "en".
const I18n::TableSource& embedded_translations();
const I18n::TableSource& embedded_help_links();

}  // namespace i18n

}  // namespace quenlow::seo_analyzer
