/*
 * Builds the shared state of one crawl. It copies the settings, opens the report output, registers
 * the built-in templates, and creates the embedding generator and then a vector store sized by the
 * generator's dimensions, in a fresh temporary folder that is removed as soon as the store exists.
 * Each collection is then wrapped in its own `Guarded` handle. Set-up failures go through `fatal`,
 * which writes one line to standard error and ends the process without unwinding. A template
 * failure is only logged.
 */
#include "seo_analyzer/crawler/crawler_state/state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "seo_analyzer/analyzers/external_link_checks.h"
#include "seo_analyzer/embedding_generator.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/resources.h"
#include "seo_analyzer/vector_store.h"

namespace quenlow::seo_analyzer {

namespace {

// Initial reservations for the visited-URL and content-hash sets and for the page list. They are
// not limits, since the containers grow past them.
constexpr std::size_t COLLECTION_CAPACITY = 10000;
constexpr std::size_t PAGE_CAPACITY = 1000;

template <class T>
std::shared_ptr<Guarded<T>> guarded(T value) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

// The built-in templates with their texts; a template that is not built in
// fails the whole registration.
Result<html::TemplateEngine> load_builtin_templates() {
  html::TemplateEngine::NamedTemplates list;
  // Templates are looked up as "templates/<name>" in the embedded resources, in the order of
  // `BUILTIN_TEMPLATE_NAMES`. One missing name fails the whole registration.
  for (std::string_view name : BUILTIN_TEMPLATE_NAMES) {
    auto text = resources::find("templates/" + std::string(name));
    if (!text) return Error("template '" + std::string(name) + "' is not built in");
    list.emplace_back(std::string(name), std::string(*text));
  }
  html::TemplateEngine engine;
  if (auto status = engine.add_raw_templates(list); !status) return status.take_error();
  return engine;
}

// A new folder with a unique name in the system's temporary directory.
Result<std::string> make_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  // `TMPDIR` is used when it is set and not empty, otherwise "/tmp". A "/" is added only when the
  // text does not already end with one.
  std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "quenlow-vectors-XXXXXX";
  // `mkdtemp` replaces the trailing six "X" with a unique suffix and creates the folder, writing
  // the name back into `pattern`.
  if (!::mkdtemp(pattern.data())) return Error::from_errno();
  return pattern;
}

}  // namespace

void fatal(std::string_view what, const Error& error) {
  // Buffered log lines are flushed first, so they appear before the fatal line.
  logging::flush();
  std::string line(what);
  line += ": ";
  line += error.debug();
  line += '\n';
  // The line is written and flushed by hand because `_Exit` runs no atexit handlers, flushes no
  // stdio buffers and calls no destructors.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

CrawlerState CrawlerState::create(const CrawlerConfig& settings, std::optional<int> report_fd) {
  auto config = std::make_shared<const CrawlerConfig>(settings);

  // Output.
  std::optional<OutputFile> output;
  if (report_fd) {
    auto file = OutputFile::file(*report_fd);
    if (!file) fatal("Failed to duplicate the report file handle", file.error());
    // The duplicated descriptor belongs to the state's output. The caller's descriptor stays open.
    output.emplace(std::move(file).value());
  } else {
    output.emplace(OutputFile::memory());
  }

  // Templates.
  std::optional<html::TemplateEngine> templates;
  // On failure `templates` stays empty and the state carries no template engine.
  if (auto engine = load_builtin_templates()) {
    templates.emplace(std::move(engine).value());
  } else {
    log::info_text("Failed to initialize template engine with embedded templates: " + engine.error().debug());
  }

  // Embedding generator.
  auto generator = EmbeddingGenerator::create(*config);
  if (!generator) fatal("Failed to create EmbeddingGenerator", generator.error());

  // Temporary folder for the vector store.
  auto folder = make_temp_folder();
  if (!folder) fatal("Failed to create temp dir for vector store", folder.error());

  // Vector store.
  auto store = VectorStore::create(*folder, (*generator)->dimensions());
  if (!store) {
    std::error_code ignored;
    // The folder is removed before `fatal`, since `_Exit` would leave it behind.
    std::filesystem::remove_all(*folder, ignored);
    fatal(templates ? "Failed to initialize VectorStore" : "Failed to initialize VectorStore in early return",
          store.error());
  }

  // The store works on its open files; nothing of it stays on disk.
  {
    std::error_code ignored;
    // Failures to remove the folder are ignored.
    std::filesystem::remove_all(*folder, ignored);
  }

  // The collections.
  std::unordered_set<std::string> visited;
  visited.reserve(COLLECTION_CAPACITY);
  std::unordered_set<std::string> hashes;
  hashes.reserve(COLLECTION_CAPACITY);
  std::vector<std::shared_ptr<Page>> pages;
  pages.reserve(PAGE_CAPACITY);

  CrawlerState state;
  state.max_pages = settings.max_pages;
  constexpr auto MAX_DELAY = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  // The rate limit is unsigned 64-bit, while the milliseconds count is signed. Clamping keeps the
  // conversion in range, so a limit of 2^64−1 becomes the largest representable delay.
  state.delay = std::chrono::milliseconds(std::min(settings.rate_limit, MAX_DELAY));
  state.visited_urls = guarded(std::move(visited));
  state.content_hashes = guarded(std::move(hashes));
  state.url_stack = guarded(std::deque<std::string>());
  state.base_domain = guarded(std::optional<std::string>());
  // No task has started yet, so the counter begins at 0.
  state.active_tasks = std::make_shared<std::atomic<std::size_t>>(0);
  state.pages = guarded(std::move(pages));
  state.output = std::make_shared<Guarded<OutputFile>>(std::move(*output));
  state.templates = guarded(std::move(templates));
  state.config = std::move(config);
  state.html_output_dir = guarded(std::optional<std::string>());
  state.json_output_dir = guarded(std::optional<std::string>());
  state.report_files = guarded(utils::ReportFileNames());
  state.vector_store = std::make_shared<Guarded<VectorStore>>(std::move(store).value());
  state.site_keywords = guarded(std::unordered_map<std::string, double>());
  state.embedding_generator = std::move(generator).value();
  state.external_link_checks = std::make_shared<ExternalLinkChecks>();
  // Copied as given. The URL loop counts 0 as 1.
  state.concurrent_requests = settings.concurrent_requests;
  state.output_type = settings.output_type;
  return state;
}

}  // namespace quenlow::seo_analyzer
