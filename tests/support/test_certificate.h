// A self-signed TLS certificate for 127.0.0.1 and localhost, made at run
// time and written as PEM files to a temporary folder that is removed with
// the object. Point SSL_CERT_FILE at cert_path() to make clients trust it.
#pragma once

#include <string>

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

}  // namespace quenlow::testing
