// Checks that a written HTML report can run nothing: parsed as a browser
// would parse it, it has no script element, no event-handler attribute, no
// javascript: (or vbscript:, data:) address in a link, source or action, no
// embedded frame or plugin, and no CSS that can run or import anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::testing {

// One line per live construct found; empty when the document is inert.
std::vector<std::string> live_script_findings(std::string_view html);

}  // namespace quenlow::testing
