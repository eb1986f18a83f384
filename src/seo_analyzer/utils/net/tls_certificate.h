// The certificate a TLS server presents, read over a real connection with
// chain and host-name verification, and the fields of an X.509 certificate
// that reports show (end of validity, issuer).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/net/curl_setup.h"

namespace quenlow::seo_analyzer::net {

struct PeerCertificateOptions {
  // Name resolution, connection and handshake together.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  TrustedRoots roots = TrustedRoots::from_environment();
};

// How far a connection for the peer certificate got.
struct PeerCertificate {
  enum class Stage {
    Received,         // `der` holds the verified server certificate
    ConnectFailed,    // no address resolved or connected; `error` says why
    HandshakeFailed,  // TLS failed: protocol error, untrusted, expired or misnamed certificate, time-out
    NoCertificate,    // the handshake completed without a server certificate
  };
  Stage stage = Stage::Received;
  std::string der;
  std::string error;
};

// Connects to host:port and completes a TLS handshake. `host` is written as
// a URL writes it: a domain, an IPv4 address or a bracketed IPv6 address.
// A domain is sent as the server name and checked against the certificate;
// an IP address is sent no server name and is checked as an address. Only
// the handshake's own outcome is reported in PeerCertificate; errors are
// faults of the TLS library (it cannot be set up, or the certificate cannot
// be read or encoded). The connection is closed before the call returns.
Result<PeerCertificate> fetch_peer_certificate(std::string_view host, std::uint16_t port,
                                               const PeerCertificateOptions& options = {});

struct X509Fields {
  // The validity end in UTC; none when the certificate's time cannot be
  // represented as a calendar date.
  std::optional<std::tm> not_after;
  // The issuer name on one line: relative distinguished names in the order
  // the certificate holds them, joined with ", "; the attributes of one of
  // them joined with " + "; each written short-name=value ("C=GB, O=Example
  // + OU=Web, CN=Example CA"). "<X509Error: Invalid X.509 name>" when a value
  // cannot be written as text.
  std::string issuer;
};

// Parses a DER certificate. The error text is the parser's.
Result<X509Fields> parse_x509_certificate(std::string_view der);

}  // namespace quenlow::seo_analyzer::net
