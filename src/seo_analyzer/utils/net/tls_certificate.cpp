#include "seo_analyzer/utils/net/tls_certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::net {

namespace {

constexpr const char* INVALID_NAME = "<X509Error: Invalid X.509 name>";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// The text of the most recent OpenSSL error of this thread (and clears the
// queue), or the fallback.
std::string openssl_error(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

PeerCertificate failed(PeerCertificate::Stage stage, std::string error) {
  PeerCertificate out;
  out.stage = stage;
  out.error = std::move(error);
  return out;
}

// Failures before a TCP connection stood. A time-out counts here only when
// no connection had been made yet; after that it is the handshake's.
bool is_connect_failure(CURLcode rc, CURL* easy) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      // A connected socket has a local port.
      long local_port = 0;
      curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port);
      return local_port == 0;
    }
    default:
      return false;
  }
}

// Faults of the TLS library itself rather than of the server.
bool is_library_fault(CURLcode rc) {
  switch (rc) {
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_NOT_BUILT_IN:
    case CURLE_URL_MALFORMAT:
      return true;
    default:
      return false;
  }
}

// "CN", "O", ... or the dotted object identifier of a type without a short name.
std::string attribute_type_name(const ASN1_OBJECT* object) {
  if (const int nid = OBJ_obj2nid(object); nid != NID_undef) {
    if (const char* sn = OBJ_nid2sn(nid)) return sn;
  }
  char buf[128];
  const int n = OBJ_obj2txt(buf, sizeof buf, object, 1);
  return n > 0 ? std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1)) : "UNKNOWN";
}

std::string name_text(const X509_NAME* name) {
  std::string out;
  int previous_set = -1;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return INVALID_NAME;
    std::unique_ptr<unsigned char, void (*)(void*)> owned(utf8, [](void* p) { OPENSSL_free(p); });
    const int set = X509_NAME_ENTRY_set(entry);
    if (i > 0) out += set == previous_set ? " + " : ", ";
    previous_set = set;
    out += attribute_type_name(X509_NAME_ENTRY_get_object(entry));
    out += '=';
    out.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  }
  // A value may hold any bytes; what reaches a report is valid UTF-8.
  return text::to_valid_utf8(out);
}

}  // namespace

Result<PeerCertificate> fetch_peer_certificate(std::string_view host, std::uint16_t port,
                                               const PeerCertificateOptions& options) {
  if (const CURLcode rc = ensure_curl_initialized(); rc != CURLE_OK)
    return Error(std::string("failed to initialise the TLS library: ") + curl_easy_strerror(rc));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Error("failed to create a TLS connection");

  // libcurl resolves the name (within the bound), removes the brackets of
  // an IPv6 address, sends no server name for an address and verifies an
  // address against the certificate's IP entries.
  const std::string url = "https://" + std::string(host) + ":" + std::to_string(port) + "/";
  const long timeout_ms = static_cast<long>(std::max<std::int64_t>(1, options.timeout.count()));
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Every check makes its own handshake.
  curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
  options.roots.apply(e);

  const CURLcode rc = curl_easy_perform(e);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (is_library_fault(rc)) return Error(detail);
    return failed(
        is_connect_failure(rc, e) ? PeerCertificate::Stage::ConnectFailed : PeerCertificate::Stage::HandshakeFailed,
        std::move(detail));
  }

  // The verified chain as libcurl reports it, the server's certificate first.
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain)
    return Error("the TLS library does not give access to the peer certificate");
  if (chain->num_of_certs <= 0) return PeerCertificate{PeerCertificate::Stage::NoCertificate, {}, {}};
  std::string_view pem;
  for (const curl_slist* field = chain->certinfo[0]; field; field = field->next) {
    const std::string_view text(field->data);
    if (text.starts_with("Cert:")) pem = text.substr(5);
  }
  if (pem.empty()) return Error("the TLS library does not give access to the peer certificate");

  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::unique_ptr<X509, X509Deleter> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return Error(openssl_error("the peer certificate cannot be read"));
  const int length = i2d_X509(cert.get(), nullptr);
  if (length <= 0) return Error(openssl_error("the certificate cannot be encoded as DER"));
  PeerCertificate out;
  out.der.resize(static_cast<std::size_t>(length));
  auto* cursor = reinterpret_cast<unsigned char*>(out.der.data());
  if (i2d_X509(cert.get(), &cursor) != length) return Error(openssl_error("the certificate cannot be encoded as DER"));
  return out;
}

Result<X509Fields> parse_x509_certificate(std::string_view der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, X509Deleter> cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cert) return Error(openssl_error("invalid certificate"));
  X509Fields fields;
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &tm) == 1) fields.not_after = tm;
  ERR_clear_error();
  fields.issuer = name_text(X509_get_issuer_name(cert.get()));
  return fields;
}

}  // namespace quenlow::seo_analyzer::net
