// What every libcurl transfer of the program shares: the one-time global
// set-up and the trusted roots of certificate verification.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace quenlow::seo_analyzer::net {

// Runs curl_global_init once per process; later calls return its result.
CURLcode ensure_curl_initialized();

// Where certificate verification finds its trusted roots. A test or a user
// may point it at other roots through SSL_CERT_FILE / SSL_CERT_DIR;
// verification itself stays on.
struct TrustedRoots {
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_path;

  static TrustedRoots from_environment();
  // Sets CURLOPT_CAINFO / CURLOPT_CAPATH for those that are given.
  void apply(CURL* easy) const;
};

}  // namespace quenlow::seo_analyzer::net
