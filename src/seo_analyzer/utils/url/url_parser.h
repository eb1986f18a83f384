// The URL parser's state machine (internal to the url module).
#pragma once

#include <string_view>

#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::url {

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);
  // Scheme's default port, or -1 when it has none (file and non-special
  // schemes).
  static int default_port(std::string_view scheme);
  static bool is_special_scheme(std::string_view scheme);
};

}  // namespace quenlow::seo_analyzer::url
