#include "seo_analyzer/analyzers/javascript_analyzer.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "seo_analyzer/i18n.h"
#include "seo_analyzer/utils/html/attribute_index.h"
#include "seo_analyzer/utils/html/selector.h"
#include "seo_analyzer/utils/html/url_attribute.h"
#include "seo_analyzer/utils/text/regex.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer {

namespace {

// Seven public script CDNs and one web-analytics beacon host. A script
// whose domain is exactly one of them counts as a CDN script.
const std::unordered_set<std::string_view>& third_party_script_hosts() {
  static const std::unordered_set<std::string_view> hosts = {
      "cdnjs.cloudflare.com", "cdn.jsdelivr.net",           "unpkg.com",       "ajax.googleapis.com",
      "code.jquery.com",      "stackpath.bootstrapcdn.com", "cdn.skypack.dev", "static.cloudflareinsights.com",
  };
  return hosts;
}

struct DeprecatedApi {
  std::string_view pattern;
  std::string_view suggestion;
};

// Plain text fragments, tried in this order. document.write has no
// suggestion of its own.
constexpr std::array<DeprecatedApi, 5> DEPRECATED_APIS = {{
    {"document.write", ""},
    {"escape(", "Use encodeURIComponent() instead"},
    {"unescape(", "Use decodeURIComponent() instead"},
    {"onload=", "Use addEventListener('load') instead"},
    {"onclick=", "Use addEventListener('click') instead"},
}};

// Inline scripts are quoted by their first bytes.
constexpr size_t SNIPPET_BYTES = 30;

// The patterns are case-sensitive and match anywhere in the text.
struct Tables {
  text::Regex console_log = text::Regex::must("console\\.(log|debug|info|warn|error)");
  text::Regex document_write = text::Regex::must("document\\.write");
  text::Regex eval = text::Regex::must("eval\\s*\\(");
  text::Regex inline_handler = text::Regex::must("on(click|load|submit|change|keyup|keydown|mouseover|mouseout)");
  html::Selector external_scripts = html::Selector::must("script[src]");
  html::Selector inline_scripts = html::Selector::must("script:not([src])");
  html::Selector handler_elements = html::Selector::must("[onclick], [onload], [onsubmit], [onchange]");
  html::Selector preload_links = html::Selector::must("link[rel='preload']");
};

const Tables& tables() {
  static const Tables t;
  return t;
}

bool is_element_named(const html::Node& node, std::string_view name) {
  return node.is_element() && node.name() == name;
}

std::string snippet_of(std::string_view content) {
  std::string snippet(content.substr(0, text::floor_char_boundary(content, SNIPPET_BYTES)));
  if (snippet.size() < content.size()) snippet += "...";
  for (char& c : snippet)
    if (c == '\n') c = ' ';
  return snippet;
}

// The domain of an absolute URL ("" when the URL has none), or nothing when
// the text does not parse.
std::optional<std::string> domain_of(const std::string& url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  return parsed->domain().value_or("");
}

WarningOutput finding(std::string_view key, i18n::Params params) { return i18n::create_warning(key, params); }

}  // namespace

JavaScriptAnalyzer::JavaScriptAnalyzer(std::uint64_t max_inline_script_size, bool check_deprecated_apis,
                                       bool check_cross_domain_scripts)
    : max_inline_script_size(max_inline_script_size),
      check_deprecated_apis(check_deprecated_apis),
      check_cross_domain_scripts(check_cross_domain_scripts) {}

Result<std::vector<WarningOutput>> JavaScriptAnalyzer::analyze(const html::Document& document, const url::Url& url) {
  const Tables& t = tables();
  std::vector<WarningOutput> findings;
  if (!page_url) page_url = url.href();
  // The page's domain: absent when the page URL does not parse, "" when it
  // has no domain (an IP address, say).
  const std::optional<std::string> page_domain = domain_of(*page_url);
  const std::vector<html::Node> scripts = document.select(t.external_scripts);

  // External scripts, each one's findings together.
  std::optional<html::AttributeIndex> preload_links;
  for (const html::Node& script : scripts) {
    const std::string src = html::clean_url_attribute(script.attr("src").value_or(""));
    const bool is_async = script.has_attr("async");
    const bool is_defer = script.has_attr("defer");
    const html::Node parent = script.parent();
    const bool in_head = is_element_named(parent, "head");
    auto add = [&](std::string_view key) { findings.push_back(finding(key, {{"url", src}})); };

    if (is_async) {
      if (is_defer) add("js.redundant_attributes");
    } else if (!is_defer && in_head) {
      add("js.blocking_render");
    }

    if (auto type = script.attr("type")) {
      if (*type == "module") {
        if (!is_async) add("js.module_without_async");
      } else if (*type == "application/javascript" || *type == "text/javascript") {
        add("js.unnecessary_type");
      } else {
        findings.push_back(finding("js.unknown_script_type", {{"type", std::string(*type)}}));
      }
    }

    // A preload link for the script anywhere under its grandparent.
    if (parent.is_element() && parent.parent().is_element()) {
      if (!preload_links) preload_links.emplace(document, t.preload_links, "href");
      if (!preload_links->in_subtree(parent.parent(), src)) add("js.missing_preload_hint");
    }

    if (in_head && !is_async && !is_defer) add("js.sync_script_in_head");

    if (src.starts_with("http:")) add("js.insecure_http");

    const std::optional<std::string> script_domain = domain_of(src);
    if (script_domain && !script_domain->empty() && third_party_script_hosts().contains(*script_domain) &&
        !script.has_attr("integrity"))
      add("js.missing_integrity");

    if (script_domain && page_domain && *script_domain != *page_domain && !script.has_attr("crossorigin"))
      add("js.missing_crossorigin");
  }

  // Inline scripts.
  for (const html::Node& script : document.select(t.inline_scripts)) {
    const std::string content = script.inner_html();
    const std::string snippet = snippet_of(content);
    if (content.size() > max_inline_script_size)
      findings.push_back(
          finding("js.large_inline_script", {{"size", std::to_string(content.size())}, {"snippet", snippet}}));
    if (t.console_log.is_match(content)) findings.push_back(finding("js.console_log", {{"snippet", snippet}}));
    if (t.document_write.is_match(content)) findings.push_back(finding("js.document_write", {{"snippet", snippet}}));
    if (t.eval.is_match(content)) findings.push_back(finding("js.eval_usage", {{"snippet", snippet}}));
    if (check_deprecated_apis) {
      for (const DeprecatedApi& api : DEPRECATED_APIS)
        if (content.find(api.pattern) != std::string::npos)
          findings.push_back(finding("js.deprecated_api",
                                     {{"api", std::string(api.pattern)}, {"suggestion", std::string(api.suggestion)}}));
    }
  }

  // Inline event handlers, in the order the attributes stand in the source.
  // A page repeats a few attribute names many times: each is matched once.
  std::unordered_map<std::string_view, bool> is_handler;
  for (const html::Node& element : document.select(t.handler_elements)) {
    for (const auto& [name, value] : element.attrs()) {
      auto [known, inserted] = is_handler.try_emplace(name, false);
      if (inserted) known->second = t.inline_handler.is_match(name);
      if (known->second)
        findings.push_back(finding("js.inline_event_handler",
                                   {{"handler", std::string(name)}, {"element", std::string(element.name())}}));
    }
  }

  // Scripts from other domains.
  for (const html::Node& script : scripts) {
    const std::optional<std::string> script_domain =
        domain_of(html::clean_url_attribute(script.attr("src").value_or("")));
    if (!script_domain || script_domain->empty() || !page_domain) continue;
    const bool foreign = page_domain->empty() || *page_domain != *script_domain;
    if (!foreign || !check_cross_domain_scripts) continue;
    // The attribute's value, not its name: "" for a bare attribute.
    std::optional<std::string_view> timing = script.attr("async");
    if (!timing) timing = script.attr("defer");
    if (timing)
      findings.push_back(
          finding("js.third_party_script_loaded", {{"domain", *script_domain}, {"timing", std::string(*timing)}}));
    else
      findings.push_back(finding("js.third_party_script_blocking", {{"domain", *script_domain}}));
  }
  return findings;
}

}  // namespace quenlow::seo_analyzer
