// Certificates made at run time and written as PEM files to a temporary
// folder that is removed with the object.
//
// TestCertificate: a self-signed certificate for 127.0.0.1 and localhost.
// Point SSL_CERT_FILE at cert_path() to make clients trust it.
//
// TestPki: a test certificate authority and the leaf certificates it signs
// (or that sign themselves), with chosen names and validity. Trust its
// ca_path() through SSL_CERT_FILE or an injected trust store.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace quenlow::testing {

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& cert_path() const { return cert_path_; }
  const std::string& key_path() const { return key_path_; }

 private:
  std::string dir_;
  std::string cert_path_;
  std::string key_path_;
};

class TestPki {
 public:
  // One name attribute: its type ("C", "O", "CN" ...) and value. An
  // attribute with `same_rdn` joins the relative distinguished name of the
  // attribute before it.
  struct NameEntry {
    std::string type;
    std::string value;
    bool same_rdn = false;
  };

  // The authority's name, which every leaf it signs shows as its issuer.
  static const std::vector<NameEntry>& ca_name();

  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_path() const { return ca_path_; }

  struct LeafOptions {
    std::string subject_alt_names = "IP:127.0.0.1,DNS:localhost";
    // Seconds since the epoch; 0 takes one hour ago / one day ahead.
    std::time_t not_before = 0;
    std::time_t not_after = 0;
    bool self_signed = false;
  };
  struct Leaf {
    std::string cert_path;
    std::string key_path;
  };
  // A leaf certificate signed by the authority (or by itself).
  Leaf issue(const std::string& name, const LeafOptions& options);

 private:
  std::string dir_;
  std::string ca_path_;
  void* ca_key_ = nullptr;   // EVP_PKEY
  void* ca_cert_ = nullptr;  // X509
};

}  // namespace quenlow::testing
