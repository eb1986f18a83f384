#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "seo_analyzer/utils/net/http_client.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/test_certificate.h"

namespace quenlow::seo_analyzer::net {
namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::ScopedEnv;
using quenlow::testing::TestCertificate;

TEST(HttpClientTls, VerifiesCertificatesAgainstTheTrustedRoots) {
  TestCertificate cert;
  // Clients are made before the server threads start: no thread reads the
  // environment while it changes.
  std::optional<HttpClient> trusting;
  std::optional<HttpClient> default_roots;
  {
    ScopedEnv file("SSL_CERT_FILE", cert.cert_path());
    ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
    trusting.emplace(std::move(HttpClient::create()).value());
  }
  {
    ScopedEnv file("SSL_CERT_FILE", std::nullopt);
    default_roots.emplace(std::move(HttpClient::create()).value());
  }

  LoopbackServer srv(cert);
  srv.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  srv.start();

  auto ok = trusting->get(srv.url("/secure"));
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->text(), "over tls");

  // The same server is refused when its certificate is not trusted, and
  // when the name does not match the certificate.
  auto untrusted = default_roots->get(srv.url("/secure"));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().text().find("certificate"), std::string::npos) << untrusted.error().text();
  auto wrong_name = trusting->get("https://127.0.0.2:" + std::to_string(srv.port()) + "/secure");
  EXPECT_FALSE(wrong_name);

  // Close the kept-alive connections before the server stops.
  trusting.reset();
  default_roots.reset();
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
