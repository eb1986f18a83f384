// The security hygiene of a page, read from its markup alone: inline scripts
// without a nonce, forms without CSRF protection or with an insecure target,
// sensitive form fields, external scripts and stylesheets (plain HTTP, a
// public CDN without Subresource Integrity, no crossorigin attribute) and
// mixed content. The site's TLS certificate is read by
// extract_ssl_certificate_expiration, the one operation here that connects
// to the network (certificate_check.h).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/analyzers/certificate_check.h"
#include "seo_analyzer/analyzers/lookup_tables.h"

namespace quenlow::seo_analyzer {

namespace security_tables_detail {
inline constexpr std::array<std::string_view, 8> SENSITIVE_FIELD_NAMES = {
    "password", "credit_card", "card_number", "cvv", "ssn", "tax_id", "api_key", "token"};
inline constexpr std::array<std::string_view, 3> TRUSTED_DOMAINS = {"cdnjs.cloudflare.com", "cdn.jsdelivr.net",
                                                                    "unpkg.com"};
inline constexpr std::array<std::string_view, 3> SRI_HASH_PREFIXES = {"sha256-", "sha384-", "sha512-"};
}  // namespace security_tables_detail

// Input names whose fields hold secrets (exact, case-sensitive).
inline constexpr WordTable SENSITIVE_FIELD_NAMES{security_tables_detail::SENSITIVE_FIELD_NAMES};
// Public CDNs of scripts and stylesheets, compared with a URL's host.
inline constexpr WordTable TRUSTED_DOMAINS{security_tables_detail::TRUSTED_DOMAINS};
// An inline script that starts with one of these counts as hashed.
inline constexpr WordTable SRI_HASH_PREFIXES{security_tables_detail::SRI_HASH_PREFIXES};

// The patterns inline scripts are searched for, in this order. Each is an
// unanchored search; `expression` is the regular expression it stands for
// (ICU syntax, "." stops at a line feed). The searches run in linear time:
// the first and last expressions backtrack quadratically on a long script,
// so they are answered by scanners with the same matches.
struct SuspiciousPattern {
  std::string_view name;
  std::string_view expression;
  bool (*matches)(std::string_view text);
};
extern const std::array<SuspiciousPattern, 3> SUSPICIOUS_PATTERNS;

// At most this many internal issue records are kept per page (a page with
// an inline handler on every element would otherwise keep one record per
// element for the whole crawl); findings are not affected.
inline constexpr std::size_t MAX_SECURITY_ISSUE_RECORDS = 1000;
// Element locations in issue records keep at most this many bytes, the
// innermost ancestors first.
inline constexpr std::size_t MAX_ISSUE_LOCATION_BYTES = 512;

enum class SecuritySeverity { High, Medium };

// What the analyzer noticed in an inline script or handler (kept, not
// reported).
struct SecurityIssue {
  std::string issue_type;  // "Content Security"
  std::string description;
  std::string location;
  std::string recommendation;
  SecuritySeverity severity = SecuritySeverity::High;
};

struct FormSecurity {
  std::string id;      // "unknown" without an id attribute
  std::string action;  // cleaned; "" without an action attribute
  std::string method;  // as written; "get" without a method attribute
  std::vector<std::string> sensitive_fields;
  std::vector<WarningOutput> warnings;
  bool has_csrf_token = false;
};

struct ExternalResource {
  std::string url;            // the cleaned src / href, not resolved
  std::string resource_type;  // "script" or "stylesheet"
  std::vector<WarningOutput> warnings;
  std::optional<std::string> integrity;
  std::optional<std::string> crossorigin;
};

class SecurityAnalyzer : public Analyzer {
 public:
  // Findings in this order: inline scripts without a nonce, form findings
  // (form by form), resource findings (scripts, then stylesheets), mixed
  // content. Never fails.
  Result<std::vector<WarningOutput>> analyze(const html::Document& document, const url::Url& url) override;

  // Appends the resource's findings to its warnings: plain HTTP, a trusted
  // CDN without integrity, no crossorigin attribute.
  static void validate_external_resource(ExternalResource& resource);

  // The element's ancestors, outermost first, as "tag" or "tag#id", joined
  // with " > " ("html > body > div#main"); "" without element ancestors.
  static std::string get_element_location(const html::Node& element);

  // The expiry date and issuer of the TLS certificate that the page's host
  // presents (see certificate_check.h). Reads nothing of the analyzer.
  CertificateCheckResult extract_ssl_certificate_expiration(std::string_view url) const;

  std::vector<SecurityIssue> issues;
  std::vector<ExternalResource> external_resources;
  std::vector<FormSecurity> forms;
  std::vector<std::string> mixed_content_urls;
  std::optional<url::Url> url;

 private:
  void add_issue(const html::Node& element, std::string description, std::string recommendation,
                 SecuritySeverity severity);
};

}  // namespace quenlow::seo_analyzer
