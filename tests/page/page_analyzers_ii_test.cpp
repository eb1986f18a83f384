// The security, URL and external-link analyzers and the certificate check
// inside the page driver: their places in the analyzer list, how their
// findings and the certificate fields reach every report format.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>
#include <vector>

#include "seo_analyzer/analyzers/external_link_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/test_certificate.h"
#include "support/tls_test_server.h"

namespace quenlow::seo_analyzer {
namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::ScopedEnv;
using quenlow::testing::TestPki;
using quenlow::testing::TlsTestServer;

// The XML and CSV checks only need each value to appear somewhere in the rendered text.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Test pages hold no text: text would be sent to the keyword model, which
// this test program does not link.
Page make_page(const std::string& url, bool disable_external_links = false) {
  // Each page gets a fresh config, so one case's disable_external_links cannot leak into the next.
  auto config = std::make_shared<CrawlerConfig>();
  config->disable_external_links = disable_external_links;
  auto base = url::Url::parse(url);
  // A URL that does not parse still goes to Page::create, with a fixed https origin as its base.
  auto page = Page::create(url, base ? base->origin() : "https://example.com", true, true, "utf-8",
                           {.config = config, .site_keywords = std::make_shared<Guarded<SiteKeywords>>()});
  EXPECT_TRUE(page.ok());
  return std::move(page.value());
}

// The one finding of the CSS analyzer, which runs on every HTML page, on
// pages without media queries.
const WarningOutput NO_MEDIA_QUERIES{"No responsive design media queries found",
                                     std::string("css.no_responsive_design")};

// Keeps only the analyzers of this test's concern, in list order, and
// records the names of those it kept.
void keep_security_url_and_links(Page& page, std::vector<std::string>* names = nullptr) {
  // The hook gets the page's whole analyzer list before the analyzers run. erase_if keeps the
  // survivors in their order, so names follows the order the page built.
  page.adjust_analyzers_for_testing = [names](std::vector<std::unique_ptr<Analyzer>>& list) {
    std::erase_if(list, [](const auto& a) {
      return !dynamic_cast<ExternalLinkAnalyzer*>(a.get()) && !dynamic_cast<URLAnalyzer*>(a.get()) &&
             !dynamic_cast<SecurityAnalyzer*>(a.get());
    });
    // Callers that only want the list trimmed pass no names vector.
    if (!names) return;
    for (const auto& a : list) {
      if (dynamic_cast<ExternalLinkAnalyzer*>(a.get())) names->push_back("external links");
      if (dynamic_cast<URLAnalyzer*>(a.get())) names->push_back("URL");
      if (dynamic_cast<SecurityAnalyzer*>(a.get())) names->push_back("security");
    }
  };
}

class PageAnalyzersTest : public ::testing::Test {
 protected:
  // Messages are compared against English text. The sink captures every line above Info, so tests
  // can count the warnings and errors an analysis logs.
  void SetUp() override {
    ASSERT_TRUE(I18n::init("en").ok());
    logging::set_sink_for_testing([this](logging::Level level, std::string_view line) {
      // A Warn line lands in both vectors. Error lines land only in lines.
      if (level != logging::Level::Info) lines.emplace_back(line);
      if (level == logging::Level::Warn) warn_lines.emplace_back(line);
    });
  }
  // The log sink and translations are global, so they are reset to keep one test's capture out of
  // the next.
  void TearDown() override {
    logging::reset_for_testing();
    I18n::reset_for_testing();
  }
  std::vector<std::string> lines;  // warn and error lines
  std::vector<std::string> warn_lines;
};

TEST_F(PageAnalyzersTest, PlacesInTheAnalyzerList) {
  struct Case {
    const char* url;
    bool disable_external_links;
    std::vector<std::string> expected;
  };
  // The rules the table shows: URL runs on every page, external links only when not disabled, and
  // security only on the .html page.
  const Case cases[] = {
      {"http://example.com/a.html", false, {"external links", "URL", "security"}},
      {"http://example.com/a.html", true, {"URL", "security"}},
      {"http://example.com/feed.xml", false, {"external links", "URL"}},
      {"http://example.com/feed.xml", true, {"URL"}},
  };
  for (const auto& c : cases) {
    Page page = make_page(c.url, c.disable_external_links);
    std::vector<std::string> names;
    keep_security_url_and_links(page, &names);
    // The hook fills names during analyze. The empty paragraph keeps the page free of text.
    ASSERT_TRUE(page.analyze("<html><body><p></p></body></html>", std::nullopt).ok());
    EXPECT_EQ(names, c.expected) << c.url << " " << c.disable_external_links;
  }
}

TEST_F(PageAnalyzersTest, FindingsAndCertificateInEveryFormat) {
  TestPki pki;
  TestPki::LeafOptions leaf;
  // The expiry is pinned so the expiration date compares as a fixed string.
  leaf.not_after = 1893456000;  // 2030-01-01T00:00:00Z
  const auto cert = pki.issue("site", leaf);
  // Trust comes only from the test CA's file, with the certificate directory variable unset, so
  // the handshake verifies the issued leaf.
  ScopedEnv trust("SSL_CERT_FILE", pki.ca_path());
  ScopedEnv trust_dir("SSL_CERT_DIR", std::nullopt);
  // A server that completes the handshake, so the certificate check against the page's host
  // succeeds.
  TlsTestServer site({TlsTestServer::Mode::Handshake, cert.cert_path, cert.key_path, 0, false});
  LoopbackServer links;
  // A 404 here makes the external-link analyzer report an error status for the localhost link.
  links.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  links.start();
  // The page is on an IP address: a link to another address is on the same
  // (empty) domain and is not requested, a link named "localhost" is.
  const std::string gone = "http://localhost:" + std::to_string(links.port()) + "/gone";

  const std::string page_url = "https://127.0.0.1:" + std::to_string(site.port()) + "/offers.html";
  Page page = make_page(page_url);
  keep_security_url_and_links(page);
  // Each element is there to raise a finding below: the inline script, the post form and its
  // password input, the two links and the http image.
  const std::string body =
      "<html><body><script>track()</script>"
      "<form method=\"post\" action=\"/subscribe\"><input name=\"password\"></form>"
      "<a href=\"" +
      gone +
      "\"></a>"
      "<a href=\"http://127.0.0.2/?utm_source=news\"></a>"
      "<img src=\"http://cdn.example/banner.png\"></body></html>";
  ASSERT_TRUE(page.analyze(body, HeaderMap{{"content-type", "text/html"}}).ok());

  EXPECT_EQ(page.ssl_expiration_date, "2030-01-01");
  // The issuer string joins the parts of one multi-valued name with " + ". Later checks look for
  // that part in CSV.
  EXPECT_EQ(page.ssl_issuer_name, "C=GB, O=Quenlow Test Authority, L=Harbour + OU=Crawl Checks, CN=Quenlow Test CA");
  // The streamed front() runs only when the expectation fails, so it is never read from an empty
  // vector.
  EXPECT_TRUE(warn_lines.empty()) << warn_lines.front();

  // The CSS analyzer's (it runs on every HTML page, before the list), then
  // the analyzer order: external links, URL, security; each analyzer's own order.
  const std::vector<WarningOutput> expected = {
      NO_MEDIA_QUERIES,
      {"External link returned error status: " + gone, std::string("external_link.error_status")},
      {"url.insecure_http", std::string("url.insecure_http")},
      {"url.tracking_param", std::string("url.tracking_param")},
      {"Inline script found without a 'nonce' attribute or valid hash. Consider using Content Security Policy (CSP) "
       "with nonces or hashes.",
       std::string("security.inline_script_no_nonce")},
      {"Form is missing a CSRF token. This can lead to Cross-Site Request Forgery attacks.",
       std::string("security.form_missing_csrf")},
      {"Sensitive input field has autocomplete enabled. Consider disabling it to prevent browsers from storing "
       "sensitive data.",
       std::string("security.sensitive_field_autocomplete")},
      {"security.password_field_type", std::string("security.password_field_type")},
      {"Form is submitted over an insecure HTTP connection. Use HTTPS to protect user data.",
       std::string("security.form_insecure_http")},
      {"security.mixed_content", std::string("security.mixed_content")},
  };
  // The comparison is on the whole vector, so order matters as well as content.
  EXPECT_EQ(page.warnings, expected);

  // JSON and JSONL must carry the same fields. Each is parsed as a single JSON value.
  for (const auto& text : {page.to_json(), page.to_jsonl()}) {
    ASSERT_TRUE(text.ok());
    const auto json = nlohmann::json::parse(*text);
    EXPECT_EQ(json.at("ssl_expiration_date"), "2030-01-01");
    EXPECT_EQ(json.at("ssl_issuer_name"), *page.ssl_issuer_name);
    ASSERT_EQ(json.at("warnings").size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(json["warnings"][i].at("message"), expected[i].message);
      // Every expected finding here has a key, so dereferencing it is sound.
      EXPECT_EQ(json["warnings"][i].at("key"), *expected[i].key);
    }
  }
  const auto xml = page.to_xml();
  ASSERT_TRUE(xml.ok());
  EXPECT_TRUE(contains(*xml, "<ssl_expiration_date>2030-01-01</ssl_expiration_date>")) << *xml;
  EXPECT_TRUE(contains(*xml, "<ssl_issuer_name>" + *page.ssl_issuer_name + "</ssl_issuer_name>"));
  const auto csv = page.to_csv();
  ASSERT_TRUE(csv.ok());
  EXPECT_TRUE(contains(*csv, "2030-01-01"));
  EXPECT_TRUE(contains(*csv, "L=Harbour + OU=Crawl Checks"));
  for (const auto& f : expected) {
    // A 20-character prefix shows the finding reached the format. Shorter texts such as
    // "url.insecure_http" are matched whole.
    EXPECT_TRUE(contains(*xml, f.message.substr(0, 20))) << f.message;
    EXPECT_TRUE(contains(*csv, f.message.substr(0, 20))) << f.message;
  }
}

TEST_F(PageAnalyzersTest, AnUntrustedCertificateLeavesOneWarningAndNoFields) {
  TestPki pki;
  TestPki::LeafOptions leaf;
  // A self-signed leaf is not issued by the trusted CA, so verification fails.
  leaf.self_signed = true;
  const auto cert = pki.issue("self", leaf);
  ScopedEnv trust("SSL_CERT_FILE", pki.ca_path());
  TlsTestServer site({TlsTestServer::Mode::Handshake, cert.cert_path, cert.key_path, 0, false});
  Page page = make_page("https://127.0.0.1:" + std::to_string(site.port()) + "/");
  // The stale value shows that a failed check clears the field instead of leaving an earlier
  // value.
  page.ssl_expiration_date = "stale";
  keep_security_url_and_links(page);
  ASSERT_TRUE(page.analyze("<html><body></body></html>", std::nullopt).ok());
  EXPECT_FALSE(page.ssl_expiration_date);
  EXPECT_FALSE(page.ssl_issuer_name);
  // The handshake failure is the only warning or error logged.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("TLS handshake failed for 127.0.0.1: ")) << lines[0];
  EXPECT_EQ(page.warnings, std::vector<WarningOutput>{NO_MEDIA_QUERIES});  // no certificate finding
}

TEST_F(PageAnalyzersTest, AFailedCheckIsAFindingWithoutKeyOutsideTheDuplicateRule) {
  Page page = make_page("https://example.com/");
  keep_security_url_and_links(page);
  // The hook replaces the real certificate check and returns an error without any network access.
  page.check_certificate_for_testing = [](const std::string&) -> CertificateCheckResult {
    return Error("Invalid timestamp from certificate");
  };
  const WarningOutput failure{"Failed to check SSL certificate: Invalid timestamp from certificate", std::nullopt};
  // The same finding is seeded beforehand. The expected list has it twice, after the CSS finding,
  // so it is not deduplicated against earlier findings.
  page.warnings.push_back(failure);
  page.ssl_issuer_name = "stale";
  ASSERT_TRUE(page.analyze("<html><body></body></html>", std::nullopt).ok());
  EXPECT_EQ(page.warnings, (std::vector<WarningOutput>{failure, NO_MEDIA_QUERIES, failure}));
  // The check failed, so the stale issuer name is cleared.
  EXPECT_FALSE(page.ssl_issuer_name);
  // The failure is logged once as an error, with the page URL.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Error extracting SSL info for https://example.com/: Invalid timestamp from certificate"});
}

TEST_F(PageAnalyzersTest, XmlPagesGetNoCertificateCheck) {
  Page page = make_page("https://example.com/sitemap.xml");
  keep_security_url_and_links(page);
  int checks = 0;
  // The hook counts calls. If it is called, it returns an empty result.
  page.check_certificate_for_testing = [&](const std::string&) -> CertificateCheckResult {
    ++checks;
    return std::optional<CertificateInfo>();
  };
  ASSERT_TRUE(page.analyze("<?xml version=\"1.0\"?><urlset></urlset>", std::nullopt).ok());
  // A sitemap page with an XML extension never reaches the certificate check.
  EXPECT_EQ(checks, 0);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
