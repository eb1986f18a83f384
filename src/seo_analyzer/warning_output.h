// One finding of page analysis.
#pragma once

#include <optional>
#include <string>

namespace quenlow::seo_analyzer {

struct WarningOutput {
  std::string message;             // the localized text
  std::optional<std::string> key;  // the message key; none for findings that are not checks

  bool operator==(const WarningOutput&) const = default;
};

}  // namespace quenlow::seo_analyzer
