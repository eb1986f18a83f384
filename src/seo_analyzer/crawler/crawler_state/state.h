// The shared state of one crawl. Every collection sits behind its own
// reader-writer lock in a shared handle, so a task can take its own handle
// and outlive the call that started it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/crawler/output_file.h"
#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"
#include "seo_analyzer/utils/guarded.h"
#include "seo_analyzer/utils/html/template_engine.h"

namespace quenlow::seo_analyzer {

class EmbeddingGenerator;
class ExternalLinkChecks;
class Page;
class VectorStore;

// The built-in report templates, in registration order. The page and index
// documents share the base of their style sheet, "report_base_style.html".
inline constexpr std::string_view BUILTIN_TEMPLATE_NAMES[] = {"index_file.html", "page_file.html", "page.html",
                                                             "resource_list.html", "report_base_style.html"};

struct CrawlerState {
  std::optional<std::size_t> max_pages;
  std::chrono::milliseconds delay{0};
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> visited_urls;
  std::shared_ptr<Guarded<std::unordered_set<std::string>>> content_hashes;
  std::shared_ptr<Guarded<std::deque<std::string>>> url_stack;
  std::shared_ptr<Guarded<std::optional<std::string>>> base_domain;
  std::shared_ptr<std::atomic<std::size_t>> active_tasks;
  // One entry per kept page, in the order kept. Once a page's report output
  // is written the crawl loop lets go of what no later step reads: the HTML
  // folder keeps each page without its body and analyzers (the index reads
  // the rest); the other formats keep a null entry (only the count is read).
  std::shared_ptr<Guarded<std::vector<std::shared_ptr<Page>>>> pages;
  std::shared_ptr<Guarded<OutputFile>> output;
  std::shared_ptr<Guarded<std::optional<html::TemplateEngine>>> templates;
  std::shared_ptr<const CrawlerConfig> config;
  std::shared_ptr<Guarded<std::optional<std::string>>> html_output_dir;
  std::shared_ptr<Guarded<std::optional<std::string>>> json_output_dir;
  // The stems of the page files written so far (both folder formats).
  std::shared_ptr<Guarded<utils::ReportFileNames>> report_files;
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

  // The report writers of the two folder formats (folder_output.cpp,
  // html_output.cpp and json_output.cpp). They read the state and record the
  // page file names.

  // The file of a page the crawl loop has just kept, for the folder formats:
  // the JSON file, or the HTML file in the report folder's "pages" (made
  // when missing). A failure is logged at info level and its line returned;
  // the crawl goes on.
  std::optional<std::string> write_folder_page(const Page& page) const;

  // Writes pages_dir/<stem>.html for a finished page of the "html-folder"
  // format: the page section inside the page document.
  Status write_page_html_file(const std::filesystem::path& pages_dir, const Page& page) const;
  // Writes index.html into html_output_dir (else into a folder named after
  // the base domain and the time): totals, the pages with most findings,
  // every page by path depth and the site's keywords.
  Status write_html_folder_output() const;
  // Writes pages/<stem>.json for a finished page of the "json-files" format
  // and appends its entry to index.json; prepares the folder on first use.
  Status write_page_json(const Page& page) const;
};

// Writes "<what>: <error>" to standard error and ends the process with
// status 1: for set-up failures the crawl cannot go on without.
[[noreturn]] void fatal(std::string_view what, const Error& error);

}  // namespace quenlow::seo_analyzer
