#include "seo_analyzer/analyzers/certificate_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/i18n.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/net/tls_certificate.h"
#include "support/silent_listener.h"
#include "support/test_certificate.h"
#include "support/tls_test_server.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::SilentListener;
using quenlow::testing::TestPki;
using quenlow::testing::TlsTestServer;

constexpr std::time_t k2030 = 1893456000;  // 2030-01-01T00:00:00Z
// The attributes of one relative distinguished name are a DER set, held in
// the order of their encodings (L before OU).
constexpr const char* ISSUER = "C=GB, O=Quenlow Test Authority, L=Harbour + OU=Crawl Checks, CN=Quenlow Test CA";

class CertificateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level level, std::string_view line) {
      lines.push_back({level, std::string(line)});
    });
  }
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }

  // Checks the URL trusting only the test authority.
  CertificateCheckResult check(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    CertificateCheckOptions options;
    options.ca_file = pki.ca_path();
    options.timeout = timeout;
    return check_site_certificate(url, options);
  }

  TlsTestServer serve(const TestPki::Leaf& leaf, int extra_chain_copies = 0) {
    TlsTestServer::Options options;
    options.cert_path = leaf.cert_path;
    options.key_path = leaf.key_path;
    options.extra_chain_copies = extra_chain_copies;
    return TlsTestServer(options);
  }

  // Expects no information and exactly one warn line starting with `start`.
  void expect_one_warning(const CertificateCheckResult& result, const std::string& start) {
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_FALSE(result.value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, logging::Level::Warn);
    EXPECT_TRUE(lines[0].second.starts_with(start)) << lines[0].second;
  }

  TestPki pki;
  std::vector<std::pair<logging::Level, std::string>> lines;
};

std::string https(int port, const std::string& host = "127.0.0.1") {
  return "https://" + host + ":" + std::to_string(port) + "/shop/";
}

TEST_F(CertificateCheckTest, ReadsExpiryAndIssuerFromAVerifiedHandshake) {
  struct Case {
    std::time_t not_after;
    const char* date;
  };
  const Case cases[] = {{k2030, "2030-01-01"}, {k2030 + 86399, "2030-01-01"}, {k2030 + 86400, "2030-01-02"}};
  for (const auto& c : cases) {
    TestPki::LeafOptions options;
    options.not_after = c.not_after;
    TlsTestServer server = serve(pki.issue("site", options));
    auto result = check(https(server.port()));
    ASSERT_TRUE(result.ok()) << result.error().text();
    ASSERT_TRUE(result.value());
    EXPECT_EQ(result.value()->expiration_date, c.date);
    EXPECT_EQ(result.value()->issuer_name, ISSUER);
    // An IP address is verified as an address and sent no server name.
    EXPECT_EQ(server.client_hellos(), 1);
    EXPECT_FALSE(server.last_server_name());
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(CertificateCheckTest, ANameIsSentAndVerified) {
  TlsTestServer server = serve(pki.issue("named", {}));
  auto result = check(https(server.port(), "localhost"));
  ASSERT_TRUE(result.ok()) << result.error().text();
  ASSERT_TRUE(result.value());
  EXPECT_EQ(server.last_server_name(), "localhost");
}

TEST_F(CertificateCheckTest, AnIpv6HostIsUnbracketedAndVerifiedAsAnAddress) {
  TestPki::LeafOptions options;
  options.subject_alt_names = "IP:::1";
  const auto leaf = pki.issue("v6", options);
  std::optional<TlsTestServer> server;
  try {
    server.emplace(TlsTestServer::Options{TlsTestServer::Mode::Handshake, leaf.cert_path, leaf.key_path, 0, true});
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback address";
  }
  auto result = check(https(server->port(), "[::1]"));
  ASSERT_TRUE(result.ok()) << result.error().text();
  ASSERT_TRUE(result.value()) << (lines.empty() ? "" : lines[0].second);
  EXPECT_FALSE(server->last_server_name());
}

TEST_F(CertificateCheckTest, CertificatesThatDoNotVerifyGiveOneWarning) {
  TestPki::LeafOptions expired;
  expired.not_before = k2030 - 20 * 365 * 86400;
  expired.not_after = k2030 - 10 * 365 * 86400;
  TestPki::LeafOptions self_signed;
  self_signed.self_signed = true;
  TestPki::LeafOptions wrong_name;
  wrong_name.subject_alt_names = "DNS:other.example";
  for (const auto& options : {expired, self_signed, wrong_name}) {
    lines.clear();
    TlsTestServer server = serve(pki.issue("bad", options));
    expect_one_warning(check(https(server.port())), "TLS handshake failed for 127.0.0.1: ");
  }
}

TEST_F(CertificateCheckTest, ServersThatMisbehaveGiveOneWarningWithinTheBound) {
  {
    TlsTestServer garbage({TlsTestServer::Mode::Garbage, "", "", 0, false});
    expect_one_warning(check(https(garbage.port())), "TLS handshake failed for 127.0.0.1: ");
  }
  {
    lines.clear();
    TlsTestServer closing({TlsTestServer::Mode::CloseMidHandshake, "", "", 0, false});
    expect_one_warning(check(https(closing.port())), "TLS handshake failed for 127.0.0.1: ");
  }
  {
    lines.clear();
    // About 1 MB of certificates.
    TlsTestServer huge = serve(pki.issue("huge", {}), 1800);
    expect_one_warning(check(https(huge.port())), "TLS handshake failed for 127.0.0.1: ");
  }
  {
    lines.clear();
    // Accepts the connection and never speaks: the bound ends the wait.
    SilentListener silent;
    expect_one_warning(check(https(silent.port()), std::chrono::milliseconds(500)),
                       "TLS handshake failed for 127.0.0.1: ");
  }
}

TEST_F(CertificateCheckTest, ARefusedConnectionNamesTheAddress) {
  int port = 0;
  {
    SilentListener closed;  // a port that was just free, closed again
    port = closed.port();
  }
  expect_one_warning(check(https(port)), "TCP connection failed for 127.0.0.1:" + std::to_string(port) + ": ");
}

TEST_F(CertificateCheckTest, PagesWithoutHttpsAreNotContacted) {
  TlsTestServer server = serve(pki.issue("site", {}));
  const std::string port = std::to_string(server.port());
  for (const std::string& url :
       std::vector<std::string>{"http://127.0.0.1:" + port + "/", "not a url", "HTTPS-ish://127.0.0.1:" + port + "/",
                                "\"http:\\/\\/127.0.0.1:" + port + "\\/\""}) {
    auto result = check(url);
    ASSERT_TRUE(result.ok()) << url;
    EXPECT_FALSE(result.value()) << url;
  }
  EXPECT_TRUE(lines.empty());
  // The same cleaning lets a quoted, escaped https URL through; the server
  // serves connections in turn, so this is the first it has seen.
  auto quoted = check("\"https:\\/\\/127.0.0.1:" + port + "\\/\"");
  ASSERT_TRUE(quoted.ok());
  EXPECT_TRUE(quoted.value());
  EXPECT_EQ(server.client_hellos(), 1);
}

TEST_F(CertificateCheckTest, TheSecurityAnalyzerUsesTheSystemTrust) {
  // Without the test authority among the trusted roots the handshake fails.
  TlsTestServer server = serve(pki.issue("site", {}));
  auto result = SecurityAnalyzer().extract_ssl_certificate_expiration(https(server.port()));
  expect_one_warning(result, "TLS handshake failed for 127.0.0.1: ");
}

TEST(X509Parse, BadBytesAreAnError) {
  EXPECT_FALSE(net::parse_x509_certificate("").ok());
  EXPECT_FALSE(net::parse_x509_certificate("not a certificate").ok());
}

}  // namespace
}  // namespace quenlow::seo_analyzer
