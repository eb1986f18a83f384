/*
 * Scans a parsed page for security problems and fills the analyzer's members along the way: issues
 * found in inline scripts and event handlers, one record per form, one per external script or
 * stylesheet, and the plain-HTTP resource URLs. analyze is the entry point and returns the
 * warnings in a fixed order: inline scripts, forms, external resources, then mixed content. Issues
 * are capped at MAX_SECURITY_ISSUE_RECORDS through add_issue. The matchers in SUSPICIOUS_PATTERNS
 * decide the expressions they carry by plain scans instead of running them.
 */
#include "seo_analyzer/analyzers/security_analyzer.h"

#include <algorithm>
#include <utility>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer {

namespace {

// (?i)(SELECT|INSERT|UPDATE|DELETE|DROP)\s+.*\bFROM\b, in linear time. The
// expression holds when some keyword with the white space after it ends at
// q, a FROM word starts at f >= q, and no line feed lies in [q, f) (the
// ".*" part; its "\s+" may cross lines). The engine finds the keyword runs
// and the FROM words, each search linear; one sweep pairs them.
bool has_sql_statement(std::string_view text) {
  static const text::Regex keyword = text::Regex::must(R"((?i)(SELECT|INSERT|UPDATE|DELETE|DROP)\s+)");
  static const text::Regex from_word = text::Regex::must(R"((?i)\bFROM\b)");
  const auto keywords = keyword.find_all(text);
  if (keywords.empty()) return false;
  const auto froms = from_word.find_all(text);
  // Both lists are in text order, so one forward index over the keywords is enough for all FROM
  // words.
  std::size_t next_keyword = 0;
  constexpr std::size_t NONE = std::string_view::npos;
  std::size_t armed = NONE;  // the end of the latest keyword run before the FROM
  for (const auto& from : froms) {
    // A keyword counts only if its run ends at or before the FROM starts. Of those, the latest one
    // is kept because it leaves the shortest span that could hold a line feed.
    while (next_keyword < keywords.size() && keywords[next_keyword].end <= from.start)
      armed = keywords[next_keyword++].end;
    if (armed == NONE) continue;
    // For example, "SELECT\nFROM t" matches: the run "SELECT\n" ends where FROM starts, so no line
    // feed lies between them. "SELECT a\nFROM t" does not match: its run ends at "a", and the line
    // feed comes before FROM.
    if (text.find('\n', armed) >= from.start) return true;
    // Earlier runs end sooner, so the same line feed also separates them from this FROM and from
    // every later one.
    armed = NONE;  // a line feed follows this run; only a later keyword can start a match
  }
  return false;
}

bool has_javascript_uri(std::string_view text) { return text.find("javascript:") != std::string_view::npos; }

// data:[^;]+;base64, in linear time: a "data:" followed by at least one
// character before the next ";", which starts ";base64,".
bool has_base64_data_uri(std::string_view text) {
  constexpr std::string_view SCHEME = "data:";
  // Holds the first ";" at or after the latest media start. It starts at 0, below any media start,
  // so the first "data:" always searches.
  std::size_t semicolon = 0;
  for (std::size_t at = text.find(SCHEME); at != std::string_view::npos; at = text.find(SCHEME, at + 1)) {
    const std::size_t media_start = at + SCHEME.size();
    // A semicolon found for an earlier "data:" that still lies beyond this media start is also the
    // first one after it, so it is reused rather than searched for again.
    if (semicolon < media_start) semicolon = text.find(';', media_start);
    // With no ";" left, no later "data:" can match either.
    if (semicolon == std::string_view::npos) return false;
    // Equality means ";" comes right after "data:", so the media part "[^;]+" would be empty.
    if (semicolon > media_start && text.substr(semicolon).starts_with(";base64,")) return true;
  }
  return false;
}

// Copies the attribute's value into an owned string, or gives nullopt when the attribute is
// absent.
std::optional<std::string> attribute(const html::Node& element, std::string_view name) {
  auto value = element.attr(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The location of an element in at most `limit` bytes: when the full text
// is longer, "…" followed by its last bytes (the innermost ancestors).
std::string element_location(const html::Node& element, std::size_t limit) {
  std::vector<std::pair<std::string_view, std::optional<std::string_view>>> ancestors;
  std::size_t total = 0;
  // Walks from the parent outward, so the element itself never appears. The walk stops at the
  // first ancestor that is not an element.
  for (html::Node n = element.parent(); n && n.is_element(); n = n.parent()) {
    const auto id = n.attr("id");
    ancestors.emplace_back(n.name(), id);
    // Adds the byte length of each part: the name, "#id" when there is an id, and " > " before
    // every part but the first. Once the total passes the limit, outer ancestors would fall in the
    // part that is cut off, so the walk stops.
    total += n.name().size() + (id ? id->size() + 1 : 0) + (ancestors.size() > 1 ? 3 : 0);
    if (total > limit) break;
  }
  std::string out;
  // Ancestors were collected innermost first; reverse iteration writes them outermost first.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (!out.empty()) out += " > ";
    out += it->first;
    if (it->second) {
      out += '#';
      out += *it->second;
    }
  }
  if (out.size() <= limit) return out;
  // Keeps the last `limit` bytes, then moves forward past UTF-8 continuation bytes so the kept
  // text never starts inside a character. For example, with limit 10, "html > body > div#main"
  // keeps "> div#main".
  std::size_t cut = out.size() - limit;
  while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
  return "\xE2\x80\xA6" + out.substr(cut);
}

}  // namespace

const std::array<SuspiciousPattern, 3> SUSPICIOUS_PATTERNS = {{
    {"sql_injection", R"((?i)(SELECT|INSERT|UPDATE|DELETE|DROP)\s+.*\bFROM\b)", has_sql_statement},
    {"javascript_uri", "javascript:", has_javascript_uri},
    {"data_uri", "data:[^;]+;base64,", has_base64_data_uri},
}};

std::string SecurityAnalyzer::get_element_location(const html::Node& element) {
  // A limit of npos never cuts, so the full ancestor path is returned.
  return element_location(element, std::string::npos);
}

CertificateCheckResult SecurityAnalyzer::extract_ssl_certificate_expiration(std::string_view page_url) const {
  return check_site_certificate(page_url);
}

void SecurityAnalyzer::add_issue(const html::Node& element, std::string description, std::string recommendation,
                                 SecuritySeverity severity) {
  // Issues past the cap are dropped without a trace.
  if (issues.size() >= MAX_SECURITY_ISSUE_RECORDS) return;
  issues.push_back(SecurityIssue{"Content Security", std::move(description),
                                 element_location(element, MAX_ISSUE_LOCATION_BYTES), std::move(recommendation),
                                 severity});
}

void SecurityAnalyzer::validate_external_resource(ExternalResource& resource) {
  // This check is case-sensitive and applies to the cleaned attribute value.
  if (resource.url.starts_with("http:"))
    resource.warnings.push_back(i18n::create_warning("security.resource_insecure_http", {}));
  // The missing-integrity warning is raised only for hosts in TRUSTED_DOMAINS. A URL that does not
  // parse, or has no host, gets none.
  if (!resource.integrity) {
    auto parsed = url::Url::parse(resource.url);
    if (parsed) {
      const auto host = parsed->host();
      if (host && TRUSTED_DOMAINS.contains(*host))
        resource.warnings.push_back(i18n::create_warning("security.cdn_missing_integrity", {}));
    }
  }
  if (!resource.crossorigin)
    resource.warnings.push_back(i18n::create_warning("security.missing_crossorigin", {{"url", resource.url}}));
}

Result<std::vector<WarningOutput>> SecurityAnalyzer::analyze(const html::Document& document, const url::Url& page_url) {
  // The selectors are compiled once and shared by every call.
  static const html::Selector inline_scripts = html::Selector::must("script:not([src])");
  static const html::Selector inline_handlers = html::Selector::must("[onclick], [onload], [onsubmit]");
  static const html::Selector form_elements = html::Selector::must("form");
  static const html::Selector csrf_inputs = html::Selector::must("input[name='csrf_token']");
  static const html::Selector inputs = html::Selector::must("input");
  static const html::Selector script_sources = html::Selector::must("script[src]");
  static const html::Selector stylesheets = html::Selector::must("link[rel='stylesheet']");
  struct MixedContent {
    html::Selector selector;
    const char* kind;
  };
  static const MixedContent mixed_content[] = {
      {html::Selector::must("script[src^='http:']"), "script"},
      {html::Selector::must("link[href^='http:']"), "stylesheet"},
      {html::Selector::must("img[src^='http:']"), "image"},
      {html::Selector::must("iframe[src^='http:']"), "iframe"},
  };

  url = page_url;
  std::vector<WarningOutput> findings;

  // Inline scripts: dangerous patterns are recorded; a script without a
  // nonce whose text is not a hash is reported.
  for (const html::Node& script : document.select(inline_scripts)) {
    const std::string text = script.inner_html();
    for (const SuspiciousPattern& pattern : SUSPICIOUS_PATTERNS) {
      // Stops testing patterns once the cap is reached, although the nonce check below still runs.
      if (issues.size() >= MAX_SECURITY_ISSUE_RECORDS) break;
      if (pattern.matches(text))
        add_issue(script, "Dangerous pattern '" + std::string(pattern.name) + "' found in inline script.",
                  "Remove potentially unsafe content from inline scripts.", SecuritySeverity::High);
    }
    // A script whose text starts with an SRI hash prefix counts as hashed and is exempt from the
    // nonce warning.
    const bool hashed = std::any_of(SRI_HASH_PREFIXES.begin(), SRI_HASH_PREFIXES.end(),
                                    [&](std::string_view prefix) { return text.starts_with(prefix); });
    if (!script.has_attr("nonce") && !hashed)
      findings.push_back(i18n::create_warning("security.inline_script_no_nonce", {}));
  }

  // Inline event handlers: every "on…" attribute of a selected element is
  // recorded; nothing is reported.
  for (const html::Node& element : document.select(inline_handlers)) {
    if (issues.size() >= MAX_SECURITY_ISSUE_RECORDS) break;
    // Only elements with onclick, onload or onsubmit are selected, but every "on" attribute of
    // such an element is recorded.
    for (const auto& [name, value] : element.attrs()) {
      if (name.size() >= 2 && name.starts_with("on"))
        add_issue(element, "Inline event handler '" + std::string(name) + "' found.",
                  "Use addEventListener for event handling.", SecuritySeverity::Medium);
    }
  }

  // Forms: CSRF token, sensitive fields, a target that is not https.
  for (const html::Node& form : document.select(form_elements)) {
    FormSecurity record;
    record.id = attribute(form, "id").value_or("unknown");
    record.action = html::clean_url_attribute(form.attr("action").value_or(""));
    record.method = attribute(form, "method").value_or("get");
    // Only an input named exactly csrf_token, anywhere inside the form, counts as a token.
    record.has_csrf_token = !form.select(csrf_inputs).empty();
    // The method is compared case-insensitively. The default "get" never asks for a token.
    if (!record.has_csrf_token && text::ascii_lower(record.method) == "post")
      record.warnings.push_back(i18n::create_warning("security.form_missing_csrf", {}));
    for (const html::Node& input : form.select(inputs)) {
      const auto name = input.attr("name");
      // Field names must match SENSITIVE_FIELD_NAMES exactly.
      if (!name || !SENSITIVE_FIELD_NAMES.contains(*name)) continue;
      record.sensitive_fields.emplace_back(*name);
      // An absent autocomplete attribute also triggers this warning.
      if (input.attr("autocomplete") != std::optional<std::string_view>("off"))
        record.warnings.push_back(i18n::create_warning("security.sensitive_field_autocomplete", {}));
      if ((*name == "credit_card" || *name == "card_number") && !input.has_attr("pattern"))
        record.warnings.push_back(i18n::create_warning("security.credit_card_pattern", {}));
      else if (*name == "password" && input.attr("type") != std::optional<std::string_view>("password"))
        record.warnings.push_back(i18n::create_warning("security.password_field_type", {}));
    }
    if (!record.action.starts_with("https://"))
      record.warnings.push_back(i18n::create_warning("security.form_insecure_http", {}));
    // The warnings are kept in the form record and are also copied into the returned list.
    findings.insert(findings.end(), record.warnings.begin(), record.warnings.end());
    forms.push_back(std::move(record));
  }

  // External scripts, then stylesheets with an href.
  auto add_resource = [&](const html::Node& element, const char* url_attribute, const char* type) {
    ExternalResource resource;
    // The dereference relies on the caller's selector or has_attr check having ensured the
    // attribute exists.
    resource.url = html::clean_url_attribute(*element.attr(url_attribute));
    resource.resource_type = type;
    resource.integrity = attribute(element, "integrity");
    resource.crossorigin = attribute(element, "crossorigin");
    validate_external_resource(resource);
    external_resources.push_back(std::move(resource));
  };
  for (const html::Node& script : document.select(script_sources)) add_resource(script, "src", "script");
  for (const html::Node& link : document.select(stylesheets))
    if (link.has_attr("href")) add_resource(link, "href", "stylesheet");
  // Resource warnings are gathered only after both kinds have been added, so all script warnings
  // come before stylesheet ones.
  for (const ExternalResource& resource : external_resources)
    findings.insert(findings.end(), resource.warnings.begin(), resource.warnings.end());

  // Mixed content: resources loaded over plain HTTP, whatever the page's
  // own scheme.
  for (const MixedContent& rule : mixed_content) {
    for (const html::Node& element : document.select(rule.selector)) {
      // src is read first and href is the fallback. Each matched element adds one URL and one
      // warning.
      auto source = element.attr("src");
      if (!source) source = element.attr("href");
      mixed_content_urls.push_back(html::clean_url_attribute(source.value_or("")));
      findings.push_back(i18n::create_warning("security.mixed_content", {{"resource_type", rule.kind}}));
    }
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
