/*
 * Builds P-256 certificates with OpenSSL and writes them as PEM files into a fresh temporary
 * folder. One kind is self-signed for the loopback address. The other is a small authority whose
 * key and certificate stay in memory so that issue() can sign leaves with them. new_certificate
 * sets the serial, validity and key; the name and extensions come next, signing comes last, and
 * the result is then written. Each object removes its folder when it goes.
 */
#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace quenlow::testing {

namespace {

// The context names both the issuer and the subject, which key identifier extensions are computed
// from. X509_add_ext stores a copy, so the local extension is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "test-cert-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("test certificate: no temporary folder");
  return pattern;
}

// A new certificate for `key` with the given validity (seconds since the
// epoch, or offsets from now when `absolute` is false).
X509* new_certificate(EVP_PKEY* key, long serial, std::time_t not_before, std::time_t not_after, bool absolute) {
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("test certificate: key generation failed");
  // Version numbers count from zero, so 2 makes an X.509 v3 certificate, which is needed to carry
  // extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  if (absolute) {
    X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &not_before);
    X509_time_adj_ex(X509_getm_notAfter(cert), 0, 0, &not_after);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(not_before));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(not_after));
  }
  X509_set_pubkey(cert, key);
  return cert;
}

// A set of -1 adds the entry to the last relative distinguished name; 0 starts a new one.
void add_name_entry(X509_NAME* name, const std::string& type, const std::string& value, bool same_rdn) {
  if (!X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, same_rdn ? -1 : 0))
    throw std::runtime_error("test certificate: bad name attribute " + type);
}

void write_pem(const std::string& cert_path, X509* cert, const std::string& key_path, EVP_PKEY* key) {
  FILE* f = std::fopen(cert_path.c_str(), "w");
  if (!f || !PEM_write_X509(f, cert)) throw std::runtime_error("test certificate: cannot write the certificate");
  std::fclose(f);
  if (!key) return;
  f = std::fopen(key_path.c_str(), "w");
  if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr))
    throw std::runtime_error("test certificate: cannot write the key");
  std::fclose(f);
}

}  // namespace

TestCertificate::TestCertificate() {
  dir_ = make_temp_dir();
  cert_path_ = dir_ + "/cert.pem";
  key_path_ = dir_ + "/key.pem";

  EVP_PKEY* key = EVP_EC_gen("P-256");
  // Valid from an hour before now until a day after.
  X509* cert = new_certificate(key, 1, -3600, 24 * 3600, false);
  X509_NAME* name = X509_get_subject_name(cert);
  add_name_entry(name, "CN", "127.0.0.1", false);
  X509_set_issuer_name(cert, name);
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(cert, cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("test certificate: signing failed");
  write_pem(cert_path_, cert, key_path_, key);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The vector is built once. The locality entry joins the organisational unit's RDN, so the issuer
// shows those two as one multi-valued RDN.
const std::vector<TestPki::NameEntry>& TestPki::ca_name() {
  static const std::vector<NameEntry> name = {
      {"C", "GB", false},     {"O", "Quenlow Test Authority", false}, {"OU", "Crawl Checks", false},
      {"L", "Harbour", true}, {"CN", "Quenlow Test CA", false},
  };
  return name;
}

TestPki::TestPki() {
  dir_ = make_temp_dir();
  ca_path_ = dir_ + "/ca.pem";
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = new_certificate(key, 1, -24 * 3600, 365 * 24 * 3600, false);
  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& entry : ca_name()) add_name_entry(name, entry.type, entry.value, entry.same_rdn);
  X509_set_issuer_name(cert, name);
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // A hash-based subject key identifier, which the authority key identifier of each leaf it signs
  // refers to.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("test certificate: signing failed");
  write_pem(ca_path_, cert, "", nullptr);
  // The key and certificate are kept rather than freed, so that issue() can sign with them; the
  // destructor frees them.
  ca_key_ = key;
  ca_cert_ = cert;
}

TestPki::~TestPki() {
  X509_free(static_cast<X509*>(ca_cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(ca_key_));
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

TestPki::Leaf TestPki::issue(const std::string& name, const LeafOptions& options) {
  // One counter serves all TestPki objects, so each leaf issued in the process gets its own
  // serial, starting at 101.
  static long serial = 100;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  // An absolute validity is used only when not_after is set; a not_before given alone is ignored.
  // If not_before is 0, the notBefore written as epoch 0 is moved to an hour before now, so
  // not_after = now + 600 gives a window from one hour ago to ten minutes ahead.
  const bool absolute = options.not_after != 0;
  X509* cert =
      absolute ? new_certificate(key, ++serial, options.not_before ? options.not_before : 0, options.not_after, true)
               : new_certificate(key, ++serial, -3600, 24 * 3600, false);
  if (absolute && options.not_before == 0) X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_NAME* subject = X509_get_subject_name(cert);
  add_name_entry(subject, "CN", name, false);
  // A self-signed leaf is its own issuer and signs with its own key. Otherwise the authority's
  // name, extension context and key are used.
  X509* issuer = options.self_signed ? cert : static_cast<X509*>(ca_cert_);
  EVP_PKEY* signer = options.self_signed ? key : static_cast<EVP_PKEY*>(ca_key_);
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, issuer, NID_subject_alt_name, options.subject_alt_names.c_str());
  add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
  // Only a leaf signed by the authority gets the identifier of the authority's key.
  if (!options.self_signed) add_extension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(cert, signer, EVP_sha256())) throw std::runtime_error("test certificate: signing failed");
  // Files are named after the leaf, so issuing the same name twice overwrites the first pair.
  Leaf leaf{dir_ + "/" + name + ".pem", dir_ + "/" + name + "-key.pem"};
  write_pem(leaf.cert_path, cert, leaf.key_path, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return leaf;
}

}  // namespace quenlow::testing
