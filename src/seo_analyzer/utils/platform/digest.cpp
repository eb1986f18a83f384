/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest: sha1 and sha256 pass their algorithm to one
 * shared helper, which returns the raw digest bytes or none on failure.
 */
#include "seo_analyzer/utils/platform/digest.h"

#include <openssl/evp.h>

namespace quenlow::seo_analyzer::platform {

namespace {

std::optional<std::string> digest(std::string_view bytes, const EVP_MD* type) {
  // EVP_MAX_MD_SIZE fits any algorithm's output; `length` tells how much was written.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &length, type, nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::optional<std::string> sha1(std::string_view bytes) { return digest(bytes, EVP_sha1()); }
std::optional<std::string> sha256(std::string_view bytes) { return digest(bytes, EVP_sha256()); }

}  // namespace quenlow::seo_analyzer::platform
