// The shared state of one crawl. Every collection sits behind its own
// reader-writer lock in a shared handle, so a task can take its own handle
// and outlive the call that started it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/crawler/output_file.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"
#include "seo_analyzer/utils/guarded.h"

namespace quenlow::seo_analyzer {

class EmbeddingGenerator;
class ExternalLinkChecks;
class Page;
class VectorStore;

// The report templates by name. Names ending in ".html", ".htm" or ".xml"
// are rendered with HTML escaping.
class TemplateEngine {
 public:
  using NamedTemplates = std::vector<std::pair<std::string, std::string>>;

  // Registers every template of the list, or none: a list with an empty
  // name fails and leaves the engine unchanged.
  Status add_raw_templates(const NamedTemplates& templates);
  const std::string* find(std::string_view name) const;
  static bool escapes_html(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> templates_;
};

// The six built-in report templates, in registration order.
inline constexpr std::string_view BUILTIN_TEMPLATE_NAMES[] = {
    "base.html", "index_file.html", "page_file.html", "page.html", "preamble.html", "postamble.html"};

struct CrawlerState {
  std::optional<std::size_t> max_pages;
  std::chrono::milliseconds delay{0};
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> visited_urls;
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> content_hashes;
  std::shared_ptr<Guarded<std::deque<std::string>>> url_stack;
  std::shared_ptr<Guarded<std::optional<std::string>>> base_domain;
  std::shared_ptr<std::atomic<std::size_t>> active_tasks;
  std::shared_ptr<Guarded<std::vector<std::shared_ptr<Page>>>> pages;
  std::shared_ptr<Guarded<OutputFile>> output;
  std::shared_ptr<Guarded<std::optional<TemplateEngine>>> templates;
  std::shared_ptr<const CrawlerConfig> config;
  std::shared_ptr<Guarded<std::optional<std::string>>> html_output_dir;
  std::shared_ptr<Guarded<std::optional<std::string>>> json_output_dir;
  std::shared_ptr<Guarded<VectorStore>> vector_store;
  std::shared_ptr<Guarded<std::unordered_map<std::string, double>>> site_keywords;
  std::shared_ptr<const EmbeddingGenerator> embedding_generator;
  // Answers of external-link checks, shared by every page of the crawl.
  std::shared_ptr<ExternalLinkChecks> external_link_checks;
  std::size_t concurrent_requests = 0;
  OutputType output_type = OutputType::HtmlFolder;

  // Builds the state of one crawl from its settings (kept as `config`).
  // `report_fd` is the report file the run driver created (duplicated here;
  // the caller keeps its own descriptor), or none for the in-memory output
  // of the folder formats. It does not fail: a component that cannot be
  // set up (the descriptor copy, the embedding generator, the vector store
  // and its temporary folder) stops the process with status 1 and a line on
  // standard error. Templates that cannot be registered only leave the
  // state without a template engine.
  static CrawlerState create(const CrawlerConfig& config, std::optional<int> report_fd = std::nullopt);
};

// Writes "<what>: <error>" to standard error and ends the process with
// status 1: for set-up failures the crawl cannot go on without.
[[noreturn]] void fatal(std::string_view what, const Error& error);

}  // namespace quenlow::seo_analyzer
