// The record of one fetched URL and everything its analysis finds out, and
// the driver of that analysis.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/analyzers/analyzer.h"
#include "seo_analyzer/analyzers/certificate_check.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/page/content.h"
#include "seo_analyzer/page/css_analysis.h"
#include "seo_analyzer/page/metadata.h"
#include "seo_analyzer/page/page_output.h"
#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/page/review_results.h"
#include "seo_analyzer/page/semantic_report.h"
#include "seo_analyzer/page/web_vitals.h"
#include "seo_analyzer/utils/guarded.h"
#include "seo_analyzer/utils/net/charset.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

class EmbeddingGenerator;
class ExternalLinkChecks;
class VectorStore;

// Response headers under their lower-case names.
using HeaderMap = std::unordered_map<std::string, std::string>;
// Site-wide keyword totals: keyword text to summed score.
using SiteKeywords = std::unordered_map<std::string, double>;

// The handles shared by every page of a crawl.
using SharedVectorStore = std::shared_ptr<Guarded<VectorStore>>;
using SharedConfig = std::shared_ptr<const CrawlerConfig>;
using SharedSiteKeywords = std::shared_ptr<Guarded<SiteKeywords>>;
using SharedEmbeddingGenerator = std::shared_ptr<const EmbeddingGenerator>;
using SharedExternalLinkChecks = std::shared_ptr<ExternalLinkChecks>;

// The crawl's shared handles a page is created with, taken together from
// the crawl state. Any of them may be null (and may be left out of a
// designated initializer).
struct PageHandles {
  SharedVectorStore vector_store{};
  SharedConfig config{};
  SharedSiteKeywords site_keywords{};
  SharedEmbeddingGenerator embedding_generator{};
  SharedExternalLinkChecks external_link_checks{};
};

class Page {
 public:
  // Fails only when base_url does not parse as an absolute URL. Without a
  // configuration the page reads the default settings.
  static Result<Page> create(std::string url, std::string_view base_url, bool include_headings,
                             bool include_elements, std::string encoding, PageHandles handles = {});

  Page(Page&&) noexcept = default;
  Page& operator=(Page&&) noexcept = default;

  // Runs the whole analysis of the body. Blocks (keyword worker, external
  // link checks, reviews). On an error the fields set before the failing
  // step keep their new values.
  Status analyze(std::string_view html, const std::optional<HeaderMap>& headers);
  // The same, keeping the body it is given rather than a copy.
  Status analyze_body(std::string html, const std::optional<HeaderMap>& headers);
  // The same for a page as fetched: its text, and its bytes while the
  // encoding it was read in is tentative. When the parsed head then holds a
  // <meta> that declares another encoding, the bytes are decoded again in
  // it and parsed again, once, as a browser does, and `encoding` names it.
  Status analyze_document(net::DecodedDocument fetched, const std::optional<HeaderMap>& headers);

  // Rebuilds the list of rule-based analyzers for this page.
  void setup_analyzers();

  // Whether a body is XML: by the exact "content-type" header, a ".xml"
  // URL, or, unless the content type names text/html or
  // application/xhtml+xml, an XML declaration or a feed / sitemap root
  // element at the start of the body.
  static bool detect_xml(std::string_view url, std::string_view body, const std::optional<HeaderMap>& headers);

  // Lower-case hexadecimal SHA-1 of the bytes (40 digits).
  static std::string sha1_hex(std::string_view bytes);

  // A deep copy of the page in its flat, serialisable form.
  PageOutput to_output() const;
  Result<std::string> to_json() const;
  Result<std::string> to_jsonl() const;
  Result<std::string> to_xml() const;
  Result<std::string> to_csv() const;

  url::Url base_url;
  std::string url;
  std::optional<std::string> html;
  std::string encoding;
  PageMetadata metadata;
  ContentData content;
  ResourceData resources;
  WebVitalsData web_vitals;
  std::vector<WarningOutput> warnings;
  std::optional<CssAnalysisResult> css_analysis;
  std::optional<AnthropicAnalysisResult> anthropic_analysis;
  std::optional<DeepSeekAnalysisResult> deepseek_analysis;
  std::optional<OpenAIAnalysisResult> openai_analysis;
  std::optional<GeminiAnalysisResult> gemini_analysis;
  std::optional<SemanticReport> semantic_analysis;
  std::vector<std::unique_ptr<Analyzer>> analyzers;
  std::optional<std::string> ssl_expiration_date;
  std::optional<std::string> ssl_issuer_name;
  SharedVectorStore vector_store;
  // The crawl's settings: analysis reads its switches (external links,
  // reviews), thresholds and text extraction settings here. Never null.
  SharedConfig config;
  SharedSiteKeywords site_keywords;
  SharedEmbeddingGenerator embedding_generator;
  // The crawl's shared answers of external-link checks (none: each page
  // asks for itself).
  SharedExternalLinkChecks external_link_checks;
  std::optional<std::uint64_t> ttfb_millis;
  std::optional<std::uint64_t> total_load_time_millis;
  bool is_xml = false;

  // Tests: called by analyze() right after setup_analyzers() to change the
  // analyzer list (for example to run fake analyzers).
  std::function<void(std::vector<std::unique_ptr<Analyzer>>&)> adjust_analyzers_for_testing;
  // Tests: replaces the certificate check of analyze(), which would connect
  // to the page's host.
  std::function<CertificateCheckResult(const std::string& url)> check_certificate_for_testing;

 private:
  Page(url::Url base, std::string url, std::string encoding, ContentData content, SharedConfig config);
  // Replaces the web-vitals block with the result of a fresh analyzer run.
  Status fill_web_vitals(const html::Document& document, const url::Url& page_url);
  // Reads the TLS certificate of the page's host into ssl_expiration_date
  // and ssl_issuer_name; a failed check becomes a finding without key.
  void record_site_certificate();
};

}  // namespace quenlow::seo_analyzer
