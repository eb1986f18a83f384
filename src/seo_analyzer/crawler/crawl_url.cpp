#include "seo_analyzer/crawler/crawl_url.h"

#include <utility>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

CrawlTaskContext CrawlTaskContext::from_state(const CrawlerState& state, FetchContent fetch) {
  CrawlTaskContext c;
  c.fetch = std::move(fetch);
  c.base_domain = state.base_domain;
  c.content_hashes = state.content_hashes;
  c.page_handles = {.vector_store = state.vector_store,
                    .config = state.config,
                    .site_keywords = state.site_keywords,
                    .embedding_generator = state.embedding_generator,
                    .external_link_checks = state.external_link_checks};
  c.output_type = state.output_type;
  return c;
}

std::optional<std::string> requestable_host(const std::string& url) {
  auto parsed = url::Url::parse(url);
  if (!parsed || !parsed->is_http_or_https()) return std::nullopt;
  return utils::extract_domain(url);
}

bool is_requested(const std::string& url, const std::optional<std::string>& base_domain) {
  const auto host = requestable_host(url);
  return host && base_domain && *host == *base_domain;
}

Result<PageOutcome> crawl_url(const std::string& url, const CrawlTaskContext& context) {
  PageOutcome dropped{url, {}, std::nullopt, {}};

  // Only http and https URLs on the crawl's host are requested.
  const auto host = requestable_host(url);
  if (!host) return dropped;
  auto parsed = url::Url::parse(url);
  const std::string scheme = parsed->scheme();
  const auto base_domain = context.base_domain->copy();
  if (!base_domain) return Error("Base domain not set");
  if (*host != *base_domain) return dropped;

  // Response headers of a HEAD request, for the XML detection of page
  // analysis.
  auto header_client = net::HttpClient::create(context.header_client_options);
  if (!header_client) return header_client.take_error();
  auto head = header_client->head(url);
  if (!head) {
    // The loop drops a failed URL without a line: this one names it.
    log::warn_with_params("log.warn.head_request_failed", {{"url", url}, {"error", head.error().text()}});
    return head.take_error();
  }
  HeaderMap headers;
  for (const auto& [name, value] : head->head.headers) {
    headers[name] = is_visible_ascii(value) ? value : std::string();
  }

  auto fetched = context.fetch(url);
  if (!fetched) {
    // A response that is no page (an image, a PDF, JSON, plain text) is
    // said once and left: no record, no keywords, no links. Its error
    // still tells the run when it was the start URL.
    if (fetched.error().kind() == Error::Kind::NotAPage) {
      log::info_text("Skipping " + url + ": " + fetched.error().text());
    }
    return fetched.take_error();
  }
  // A browser fetch wraps the rendered HTML with its timings; a plain-HTTP
  // body comes back as it is.
  auto metrics = utils::extract_performance_metrics(std::move(fetched->text));
  fetched->text = std::move(metrics.content);

  // A repeated page is known by its text; while the encoding it was read in
  // is still a guess, by its bytes, since a <meta> that the parse meets may
  // yet have them read otherwise (two pages read alike now may then differ).
  const std::string digest = Page::sha1_hex(fetched->tentative_bytes ? *fetched->tentative_bytes : fetched->text);
  const bool seen = context.content_hashes->write([&](auto& hashes) { return !hashes.insert(digest).second; });
  if (seen) return dropped;

  // The base URL keeps a non-default port, so that relative links of a site
  // on such a port resolve to the same server.
  std::string base_url = scheme + "://" + *base_domain;
  if (auto port = parsed->port()) base_url += ":" + std::to_string(*port);

  // The record names the encoding the page was read in.
  auto page = Page::create(url, base_url, true, true, std::string(fetched->encoding), context.page_handles);
  if (!page) return page.take_error();
  page->content.content_hash = digest;
  page->ttfb_millis = metrics.ttfb_millis;
  page->total_load_time_millis = metrics.total_load_time_millis;

  if (Status st = page->analyze_document(std::move(*fetched), headers); !st) {
    log::info_text("Error analyzing page " + url + ": " + st.error().text());
    return dropped;
  }

  // The page's text for the single report file; the loop writes it when it
  // keeps the page.
  Result<std::string> text = std::string();
  switch (context.output_type) {
    case OutputType::Json:
      text = page->to_json();
      break;
    case OutputType::Jsonl:
      text = page->to_jsonl();
      if (text) text->push_back('\n');
      break;
    case OutputType::Xml:
      text = page->to_xml();
      break;
    case OutputType::Csv:
    case OutputType::CsvFlat:
      text = page->to_csv();
      break;
    case OutputType::HtmlFolder:
    case OutputType::JsonFiles:
      break;
  }
  if (!text) return text.take_error();

  auto links = page->resources.get_all_links();
  return PageOutcome{url, std::move(links), std::make_shared<Page>(std::move(*page)), std::move(*text)};
}

}  // namespace quenlow::seo_analyzer
