/*
 * Reads the TLS certificate that a page's host presents. It parses the URL, then fetches the peer
 * certificate with the caller's time-out and optional CA file, and maps each outcome onto the
 * result. A failed connection, handshake or missing certificate is logged and gives none, as does
 * a certificate that does not parse. Faults of the fetch itself and an unusable expiry time give
 * an error.
 */
#include "seo_analyzer/analyzers/certificate_check.h"

#include <ctime>

#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/net/tls_certificate.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

CertificateCheckResult check_site_certificate(std::string_view url, const CertificateCheckOptions& options) {
  // Only https pages with a host have a certificate to read.
  auto parsed = url::Url::parse(html::clean_url_attribute(url));
  if (!parsed || parsed->scheme() != "https") return std::optional<CertificateInfo>();
  const auto host = parsed->host();
  if (!host || host->empty()) return std::optional<CertificateInfo>();
  // An explicit port wins, so a URL with port 8443 connects there; otherwise the https default of
  // 443 applies.
  const std::uint16_t port = parsed->port_or_known_default().value_or(443);
  // Used only in the connection-failure log line.
  const std::string addr = *host + ":" + std::to_string(port);

  net::PeerCertificateOptions connect;
  connect.timeout = options.timeout;
  // Only the file member is set; the second stays empty.
  if (options.ca_file) connect.roots = net::TrustedRoots{options.ca_file, std::nullopt};
  auto peer = net::fetch_peer_certificate(*host, port, connect);
  // A failed fetch is passed up as an error, unlike the stages below, which all give none.
  if (!peer) return peer.take_error();
  switch (peer->stage) {
    case net::PeerCertificate::Stage::ConnectFailed:
      log::warn_with_params("log.warn.tcp_connection_failed", {{"addr", addr}, {"error", peer->error}});
      return std::optional<CertificateInfo>();
    case net::PeerCertificate::Stage::HandshakeFailed:
      log::warn_with_params("log.warn.tls_handshake_failed", {{"host", *host}, {"error", peer->error}});
      return std::optional<CertificateInfo>();
    case net::PeerCertificate::Stage::NoCertificate:
      log::warn_with_params("log.warn.no_peer_certificate", {{"host", *host}});
      return std::optional<CertificateInfo>();
    case net::PeerCertificate::Stage::Received:
      break;
  }

  auto fields = net::parse_x509_certificate(peer->der);
  if (!fields) {
    log::error_with_params("log.error.certificate_parse_failed", {{"host", *host}, {"error", fields.error().text()}});
    return std::optional<CertificateInfo>();
  }
  // A parsed certificate without a notAfter time is an error, not none.
  if (!fields->not_after) return Error("Invalid timestamp from certificate");
  char date[32];
  // strftime returns 0 when the text and its terminator do not fit; a day such as 2026-03-14 needs
  // 11 of the 32 bytes.
  if (std::strftime(date, sizeof date, "%Y-%m-%d", &*fields->not_after) == 0)
    return Error("Invalid timestamp from certificate");
  return std::optional<CertificateInfo>(CertificateInfo{date, std::move(fields->issuer)});
}

}  // namespace quenlow::seo_analyzer
