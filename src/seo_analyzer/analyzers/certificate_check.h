// The TLS certificate that a page's host presents: its end of validity and
// its issuer, read from a real handshake with chain and host-name
// verification.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer {

struct CertificateInfo {
  std::string expiration_date;  // the notAfter day in UTC, "2026-03-14"
  std::string issuer_name;      // "C=GB, O=Example, CN=Example CA"

  bool operator==(const CertificateInfo&) const = default;
};

// None when there is nothing to report: the URL is not https or has no
// host, or the connection, the handshake (an untrusted, expired or
// misnamed certificate) or the certificate's parse failed; each of the
// last kind logs one line. An error for faults of the TLS library and for
// an expiry date that cannot be written.
using CertificateCheckResult = Result<std::optional<CertificateInfo>>;

struct CertificateCheckOptions {
  // Name resolution, connection and handshake together: a host that
  // accepts the connection and never answers does not hold the page.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  // Trusted roots instead of the system's (SSL_CERT_FILE / SSL_CERT_DIR
  // are honoured otherwise); verification itself is never switched off.
  std::optional<std::string> ca_file;
};

// Connects to the host of the URL (its explicit port, else 443), verifies
// the certificate it presents and reads its expiry date and issuer. Blocks
// for at most the time-out; keeps nothing between calls.
CertificateCheckResult check_site_certificate(std::string_view url, const CertificateCheckOptions& options = {});

}  // namespace quenlow::seo_analyzer
