/*
 * Each call checks its level before translating, so a disabled level never pays for the message
 * lookup. The translated text then goes to logging::write, which checks the level again before
 * writing.
 */
#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer::log {

using logging::Level;

void info(std::string_view key) {
  if (logging::enabled(Level::Info)) logging::write(Level::Info, i18n::t(key));
}
void info_with_params(std::string_view key, const i18n::Params& params) {
  if (logging::enabled(Level::Info)) logging::write(Level::Info, i18n::tf(key, params));
}
void warn(std::string_view key) {
  if (logging::enabled(Level::Warn)) logging::write(Level::Warn, i18n::t(key));
}
void warn_with_params(std::string_view key, const i18n::Params& params) {
  if (logging::enabled(Level::Warn)) logging::write(Level::Warn, i18n::tf(key, params));
}
void error_with_params(std::string_view key, const i18n::Params& params) {
  if (logging::enabled(Level::Error)) logging::write(Level::Error, i18n::tf(key, params));
}

}  // namespace quenlow::seo_analyzer::log
