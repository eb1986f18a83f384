#include "seo_analyzer/page/page.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "seo_analyzer/analyzers/anthropic_analyzer.h"
#include "seo_analyzer/analyzers/content_analyzer.h"
#include "seo_analyzer/analyzers/css_analyzer.h"
#include "seo_analyzer/analyzers/deepseek_analyzer.h"
#include "seo_analyzer/analyzers/external_link_analyzer.h"
#include "seo_analyzer/analyzers/gemini_analyzer.h"
#include "seo_analyzer/analyzers/internationalization_analyzer.h"
#include "seo_analyzer/analyzers/javascript_analyzer.h"
#include "seo_analyzer/analyzers/metadata_analyzer.h"
#include "seo_analyzer/analyzers/openai_analyzer.h"
#include "seo_analyzer/analyzers/performance_analyzer.h"
#include "seo_analyzer/analyzers/security_analyzer.h"
#include "seo_analyzer/analyzers/structured_data_analyzer.h"
#include "seo_analyzer/analyzers/url_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_analyzer.h"
#include "seo_analyzer/analyzers/web_vitals/web_vitals_result.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/formatters/csv.h"
#include "seo_analyzer/page/formatters/json.h"
#include "seo_analyzer/page/formatters/xml.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/net/http_client.h"
#include "seo_analyzer/utils/platform/digest.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer {

namespace {

bool ends_with_xml_extension(std::string_view url) {
  return url.size() >= 4 && text::ascii_lower(url.substr(url.size() - 4)) == ".xml";
}

// Whether a Content-Type value names an HTML media type, text/html or
// application/xhtml+xml. Browsers parse such a response as HTML whatever
// its first bytes are.
bool names_html_media_type(std::string_view content_type) {
  const std::string essence = net::media_type_essence(content_type);
  return essence == "text/html" || essence == "application/xhtml+xml";
}

// The encoding that the first <meta> of the document's head declaring one
// names (a charset attribute, or http-equiv="content-type" with a content
// attribute), as the parser meets them; none when no meta declares one.
// The inert content of a template does not count.
std::optional<std::string_view> encoding_declared_in_head(const html::Document& document) {
  std::optional<std::string_view> declared;
  const html::Node head = document.head();
  if (!head) return declared;
  html::walk(
      head,
      [&](const html::Node& node) {
        if (declared || !node.is_element() || node.name() == "template") return false;
        if (node.name() == "meta")
          declared =
              net::encoding_declared_by_meta(node.attr("charset"), node.attr("http-equiv"), node.attr("content"));
        return true;
      },
      [](const html::Node&) {});
  return declared;
}

// Findings merged into the page's list without repeating a message text.
class FindingMerger {
 public:
  explicit FindingMerger(std::vector<WarningOutput>& warnings) : warnings_(warnings) {
    for (const auto& w : warnings_) seen_.insert(w.message);
  }
  void add(std::vector<WarningOutput> findings) {
    for (auto& finding : findings)
      if (seen_.insert(finding.message).second) warnings_.push_back(std::move(finding));
  }

 private:
  std::vector<WarningOutput>& warnings_;
  std::unordered_set<std::string> seen_;
};

// One language-model review of the page. The reviewer reads its key from
// the environment; its result replaces the page's field, and a reviewer
// that cannot be built or a review that fails becomes a finding without key.
template <class Reviewer, class Output>
void run_review(Page& page, std::optional<Output>& slot, const html::Document& document) {
  const std::string provider(Reviewer::service().name);
  auto reviewer = Reviewer::create();
  if (!reviewer) {
    log::info_text("Error creating " + provider + " analyzer: " + reviewer.error().text());
    page.warnings.push_back(WarningOutput{provider + " analyzer error: " + reviewer.error().text(), std::nullopt});
    return;
  }
  auto result = reviewer->analyze_page(document, page.url);
  if (!result) {
    log::info_text("Error running " + provider + " analyzer: " + result.error().text());
    page.warnings.push_back(WarningOutput{provider + " analyzer error: " + result.error().text(), std::nullopt});
    return;
  }
  slot = std::move(result.value());
}

struct ReviewStep {
  ReviewProvider provider;
  void (*run)(Page& page, const html::Document& document);
};

// The reviews in the order they run.
constexpr ReviewStep REVIEW_STEPS[] = {
    {ReviewProvider::Anthropic,
     [](Page& p, const html::Document& d) { run_review<AnthropicAnalyzer>(p, p.anthropic_analysis, d); }},
    {ReviewProvider::DeepSeek,
     [](Page& p, const html::Document& d) { run_review<DeepSeekAnalyzer>(p, p.deepseek_analysis, d); }},
    {ReviewProvider::OpenAI,
     [](Page& p, const html::Document& d) { run_review<OpenAIAnalyzer>(p, p.openai_analysis, d); }},
    {ReviewProvider::Gemini,
     [](Page& p, const html::Document& d) { run_review<GeminiAnalyzer>(p, p.gemini_analysis, d); }},
};

}  // namespace

Page::Page(url::Url base, std::string page_url, std::string page_encoding, ContentData page_content,
           SharedConfig page_config)
    : base_url(base),
      url(std::move(page_url)),
      encoding(std::move(page_encoding)),
      content(std::move(page_content)),
      resources(std::move(base)),
      config(std::move(page_config)) {}

Result<Page> Page::create(std::string url, std::string_view base_url, bool include_headings, bool include_elements,
                          std::string encoding, PageHandles handles) {
  auto base = url::Url::parse(base_url);
  if (!base) return base.take_error();
  if (!handles.config) handles.config = std::make_shared<const CrawlerConfig>();
  Page page(std::move(base.value()), std::move(url), std::move(encoding),
            ContentData::create(include_headings, include_elements), std::move(handles.config));
  page.vector_store = std::move(handles.vector_store);
  page.site_keywords = std::move(handles.site_keywords);
  page.embedding_generator = std::move(handles.embedding_generator);
  page.external_link_checks = std::move(handles.external_link_checks);
  return page;
}

bool Page::detect_xml(std::string_view url, std::string_view body, const std::optional<HeaderMap>& headers) {
  bool served_as_html = false;
  if (headers && !headers->empty()) {
    if (auto it = headers->find("content-type"); it != headers->end()) {
      if (it->second.find("application/xml") != std::string::npos || it->second.find("text/xml") != std::string::npos)
        return true;
      served_as_html = names_html_media_type(it->second);
    }
  }
  if (ends_with_xml_extension(url)) return true;
  // A page served as HTML is HTML even when it opens with an XML
  // declaration, as XHTML pages often do; the body is looked at only when
  // the server does not say.
  if (served_as_html) return false;
  const std::string_view trimmed = text::trim(body);
  if (trimmed.starts_with("<?xml")) return true;
  // A feed or sitemap root element (or a stylesheet instruction) at the start.
  for (std::string_view root : {"<?xml-stylesheet", "<rss", "<feed", "<sitemap", "<urlset"})
    if (trimmed.starts_with(root)) return true;
  return false;
}

std::string Page::sha1_hex(std::string_view bytes) {
  const std::string digest = platform::sha1(bytes).value_or(std::string());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const char c : digest) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0x0F]);
  }
  return out;
}

void Page::setup_analyzers() {
  analyzers.clear();
  // The rule-based analyzers in the order they run, each added when it applies.
  if (!is_xml)
    analyzers.push_back(std::make_unique<ContentAnalyzer>(vector_store, config, site_keywords, embedding_generator));
  if (!config->disable_external_links)
    analyzers.push_back(std::make_unique<ExternalLinkAnalyzer>(url, external_link_checks));
  analyzers.push_back(std::make_unique<URLAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<InternationalizationAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<JavaScriptAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<MetadataAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<PerformanceAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<SecurityAnalyzer>());
  if (!is_xml) analyzers.push_back(std::make_unique<StructuredDataAnalyzer>(StructuredDataAnalyzer::create()));
  if (!is_xml) analyzers.push_back(std::make_unique<WebVitalsAnalyzer>());
}

Status Page::fill_web_vitals(const html::Document& document, const url::Url& page_url) {
  WebVitalsAnalyzer analyzer;
  if (auto findings = analyzer.analyze(document, page_url); !findings) return findings.take_error();
  WebVitalsAnalysisResult result = WebVitalsAnalysisResult::from_analyzer(analyzer);
  web_vitals.metrics = std::move(result.metrics);
  web_vitals.score = result.score;
  web_vitals.recommendations = std::move(result.recommendations);
  return {};
}

void Page::record_site_certificate() {
  auto certificate = check_certificate_for_testing ? check_certificate_for_testing(url)
                                                   : SecurityAnalyzer().extract_ssl_certificate_expiration(url);
  ssl_expiration_date.reset();
  ssl_issuer_name.reset();
  if (!certificate) {
    log::error_text("Error extracting SSL info for " + url + ": " + certificate.error().text());
    warnings.push_back(WarningOutput{"Failed to check SSL certificate: " + certificate.error().text(), std::nullopt});
  } else if (*certificate) {
    ssl_expiration_date = (*certificate)->expiration_date;
    ssl_issuer_name = (*certificate)->issuer_name;
  }
}

Status Page::analyze(std::string_view body, const std::optional<HeaderMap>& headers) {
  return analyze_body(std::string(body), headers);
}

Status Page::analyze_body(std::string body, const std::optional<HeaderMap>& headers) {
  return analyze_document(net::DecodedDocument{std::move(body), {}, std::nullopt}, headers);
}

Status Page::analyze_document(net::DecodedDocument fetched, const std::optional<HeaderMap>& headers) {
  std::string body = std::move(fetched.text);
  // 1. XML or HTML.
  is_xml = detect_xml(url, body, headers);
  if (is_xml)
    log::info_text("Detected XML content for URL: " + url + ". Disabling keyword analysis.");
  else
    log::info_text("Detected HTML content for URL: " + url + ". Enabling keyword analysis.");

  // 2-3. Hash and body.
  content.content_hash = sha1_hex(body);
  html = std::move(body);

  // 4. The page URL.
  auto page_url = url::Url::parse(url);
  if (!page_url) {
    warnings.push_back(WarningOutput{"Failed to parse page URL " + url + ": " + page_url.error().text(), std::nullopt});
    return page_url.take_error();
  }

  // 5-6. Document and metadata. The document lives while the page's rules
  // read it: the keyword requests go out on the way, and their answers are
  // waited for once it is gone, so that a page waiting for the keyword
  // model holds its findings and texts but not its tree.
  // A plain-HTTP crawl runs no script, so its pages are read as a user
  // agent without scripting reads them (noscript content is markup); the
  // browser crawl's rendered document is read as the browser read it.
  const html::Scripting scripting = config->spa ? html::Scripting::Enabled : html::Scripting::Disabled;
  std::optional<html::Document> document = html::Document::parse(*html, scripting);
  // A page whose encoding was only a guess is read again, once, in the
  // encoding that a <meta> of its head declares, as a browser does.
  if (fetched.tentative_bytes) {
    if (auto declared = encoding_declared_in_head(*document); declared && fetched.change_encoding(*declared)) {
      encoding = fetched.encoding;
      content.content_hash = sha1_hex(fetched.text);
      html = std::move(fetched.text);
      document.reset();
      document = html::Document::parse(*html, scripting);
    }
    // The encoding is settled: the bytes are not needed any more.
    fetched.tentative_bytes.reset();
  }
  if (auto status = metadata.extract(*document, url); !status) return status;

  // 7. Content.
  std::optional<ContentData::Begun> content_begun;
  if (is_xml) {
    content.keywords.clear();
    content.total_word_count = 0;
  } else {
    auto begun = content.begin(*document, *config);
    if (!begun) return begun.take_error();
    content_begun = std::move(*begun);
  }

  // 8. Resources.
  if (auto status = resources.extract(*document, *page_url); !status) return status;

  // The page's web-vitals block comes from a fresh analyzer run here, XML
  // pages included; its findings are dropped, since the listed web-vitals
  // analyzer reports them.
  if (auto status = fill_web_vitals(*document, *page_url); !status) return status;

  // 10-11. Analyzer list.
  setup_analyzers();
  if (adjust_analyzers_for_testing) adjust_analyzers_for_testing(analyzers);

  // The CSS analyzer runs directly on HTML pages, before the list; its
  // error, which it never gives, would be dropped.
  std::optional<std::vector<WarningOutput>> css_findings;
  if (!is_xml) {
    CSSAnalyzer css;
    if (auto findings = css.analyze(*document, *page_url)) {
      css_findings = std::move(findings.value());
      if (css.result) css_analysis = std::move(css.result);
    }
  }
  // 13. The listed analyzers read the document.
  for (auto& analyzer : analyzers) analyzer->begin(*document, *page_url);

  // The reviews read the document last.
  if (std::none_of(std::begin(REVIEW_STEPS), std::end(REVIEW_STEPS),
                   [&](const ReviewStep& review) { return config->reviews.enabled(review.provider); }))
    document.reset();

  // 7. The page's keywords.
  if (content_begun) {
    if (auto status = content.finish(std::move(*content_begun)); !status) return status;
  }

  // 12-13. The duplicate set and the findings in the analyzers' order; an
  // analyzer's error is dropped and the next one's findings follow.
  FindingMerger merger(warnings);
  if (css_findings) merger.add(std::move(*css_findings));
  for (auto& analyzer : analyzers) {
    auto findings = analyzer->finish();
    if (findings) merger.add(std::move(findings.value()));
  }

  // 14. The site's TLS certificate (HTML pages); its failure is appended
  // as it is, outside the duplicate rule.
  if (!is_xml) record_site_certificate();

  // 15. The enabled language-model reviews, on XML pages too; their
  // findings are appended as they come, never merged away as duplicates.
  for (const ReviewStep& review : REVIEW_STEPS)
    if (config->reviews.enabled(review.provider)) review.run(*this, *document);

  // 16. The page's semantic record: both lists absent.
  if (vector_store) {
    vector_store->read([&](const VectorStore&) { semantic_analysis = SemanticReport{}; });
  } else {
    semantic_analysis = SemanticReport{};
  }
  return {};
}

PageOutput Page::to_output() const {
  PageOutput o;
  o.url = url;
  o.base_domain = base_url.href();
  o.encoding = encoding;
  o.title = metadata.title;
  o.description = metadata.description;
  o.author = metadata.author;
  o.hostname = metadata.hostname;
  o.sitename = metadata.sitename;
  o.date = metadata.date;
  o.og_title = metadata.og_title;
  o.og_description = metadata.og_description;
  o.og_image = metadata.og_image;
  o.twitter_title = metadata.twitter_title;
  o.twitter_description = metadata.twitter_description;
  o.twitter_image = metadata.twitter_image;
  o.keyword_analysis = content.keywords;
  o.warnings = warnings;
  o.internal_links = resources.internal_links;
  o.external_links = resources.external_links;
  o.total_word_count = content.total_word_count;
  o.content_hash = content.content_hash;
  o.headings = content.headings;
  o.additional_info = content.additional_info;
  o.ttfb_millis = ttfb_millis;
  o.total_load_time_millis = total_load_time_millis;
  o.stylesheets = resources.stylesheets;
  o.scripts = resources.scripts;
  o.images = resources.images;
  o.web_vitals_metrics = web_vitals.metrics;
  o.web_vitals_score = web_vitals.score;
  o.web_vitals_recommendations = web_vitals.recommendations;
  o.css_analysis = css_analysis;
  o.anthropic_analysis = anthropic_analysis;
  o.deepseek_analysis = deepseek_analysis;
  o.openai_analysis = openai_analysis;
  o.gemini_analysis = gemini_analysis;
  o.semantic_analysis = semantic_analysis;
  o.ssl_expiration_date = ssl_expiration_date;
  o.ssl_issuer_name = ssl_issuer_name;
  return o;
}

Result<std::string> Page::to_json() const { return formatters::json::to_json(to_output()); }
Result<std::string> Page::to_jsonl() const { return formatters::json::to_jsonl(to_output()); }
Result<std::string> Page::to_xml() const { return formatters::xml::to_xml(to_output()); }
Result<std::string> Page::to_csv() const { return formatters::csv::to_csv(to_output()); }

}  // namespace quenlow::seo_analyzer
