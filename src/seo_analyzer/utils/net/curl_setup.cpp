/*
 * Gives libcurl transfers a one-time process-wide global initialisation and lets certificate
 * verification take its roots from SSL_CERT_FILE and SSL_CERT_DIR.
 */
#include "seo_analyzer/utils/net/curl_setup.h"

#include <cstdlib>
#include <mutex>

namespace quenlow::seo_analyzer::net {

CURLcode ensure_curl_initialized() {
  static std::once_flag once;
  // Static, so every later call returns the first call's result; call_once makes concurrent first
  // callers wait.
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

TrustedRoots TrustedRoots::from_environment() {
  TrustedRoots roots;
  // An empty variable counts as unset, so libcurl's default roots stay.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) roots.ca_file = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) roots.ca_path = dir;
  return roots;
}

void TrustedRoots::apply(CURL* easy) const {
  if (ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file->c_str());
  if (ca_path) curl_easy_setopt(easy, CURLOPT_CAPATH, ca_path->c_str());
}

}  // namespace quenlow::seo_analyzer::net
