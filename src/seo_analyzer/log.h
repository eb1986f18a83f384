// The logging facade: keyed lines, translated only when their level is
// enabled, written through the process logger (logging.h).
#pragma once

#include <string_view>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/logging.h"

namespace quenlow::seo_analyzer::log {

// Keyed lines: translated only when the level is enabled.
void info(std::string_view key);
void info_with_params(std::string_view key, const i18n::Params& params);
void warn(std::string_view key);
void warn_with_params(std::string_view key, const i18n::Params& params);
void error_with_params(std::string_view key, const i18n::Params& params);

}  // namespace quenlow::seo_analyzer::log
