#include "seo_analyzer/crawler/crawler_state/state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "seo_analyzer/log.h"
#include "seo_analyzer/resources.h"

namespace quenlow::seo_analyzer {

namespace {

constexpr std::size_t kCollectionCapacity = 10000;
constexpr std::size_t kPageCapacity = 1000;

template <class T>
std::shared_ptr<Guarded<T>> guarded(T value) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

// The built-in templates with their texts; a template that is not built in
// fails the whole registration.
Result<html::TemplateEngine> load_builtin_templates() {
  html::TemplateEngine::NamedTemplates list;
  for (std::string_view name : kBuiltinTemplateNames) {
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
  std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "quenlow-vectors-XXXXXX";
  if (!::mkdtemp(pattern.data())) return Error::from_errno();
  return pattern;
}

}  // namespace

void fatal(std::string_view what, const Error& error) {
  logging::flush();
  std::string line(what);
  line += ": ";
  line += error.debug();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

CrawlerState CrawlerState::create(std::uint64_t rate_limit_ms, std::size_t concurrent_requests,
                                  std::optional<int> report_fd, OutputType output_type,
                                  std::optional<std::size_t> max_pages, bool disable_external_links,
                                  float semantic_similarity_threshold, float semantic_relevance_threshold,
                                  bool use_anthropic_analyzer, bool use_deepseek_analyzer, bool use_openai_analyzer,
                                  bool use_gemini_analyzer, std::optional<std::string> semantic_report_path) {
  // 1. Settings: the defaults with the values that come from the options.
  auto config = std::make_shared<CrawlerConfig>();
  config->semantic_report_path = std::move(semantic_report_path);
  config->semantic_similarity_threshold = semantic_similarity_threshold;
  config->semantic_relevance_threshold = semantic_relevance_threshold;
  config->disable_external_links = disable_external_links;
  config->use_anthropic_analyzer = use_anthropic_analyzer;
  config->use_deepseek_analyzer = use_deepseek_analyzer;
  config->use_openai_analyzer = use_openai_analyzer;
  config->use_gemini_analyzer = use_gemini_analyzer;

  // 2. Output.
  std::optional<OutputFile> output;
  if (report_fd) {
    auto file = OutputFile::file(*report_fd);
    if (!file) fatal("Failed to duplicate the report file handle", file.error());
    output.emplace(std::move(file).value());
  } else {
    output.emplace(OutputFile::memory());
  }

  // 3. Templates.
  std::optional<html::TemplateEngine> templates;
  if (auto engine = load_builtin_templates()) {
    templates.emplace(std::move(engine).value());
  } else {
    log::info_text("Failed to initialize template engine with embedded templates: " + engine.error().debug());
  }

  // 4. Embedding generator.
  auto generator = EmbeddingGenerator::create(*config);
  if (!generator) fatal("Failed to create EmbeddingGenerator", generator.error());

  // 5. Temporary folder for the vector store.
  auto folder = make_temp_folder();
  if (!folder) fatal("Failed to create temp dir for vector store", folder.error());

  // 6. Vector store.
  auto store = VectorStore::create(*folder, (*generator)->dimensions());
  if (!store) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    fatal(templates ? "Failed to initialize VectorStore" : "Failed to initialize VectorStore in early return",
          store.error());
  }

  // 7. The store works on its open files; nothing of it stays on disk.
  {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }

  // 8. The collections.
  std::unordered_set<std::string> visited;
  visited.reserve(kCollectionCapacity);
  std::unordered_set<std::string> hashes;
  hashes.reserve(kCollectionCapacity);
  std::vector<std::shared_ptr<Page>> pages;
  pages.reserve(kPageCapacity);

  CrawlerState state;
  state.max_pages = max_pages;
  constexpr auto kMaxDelay = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  state.delay = std::chrono::milliseconds(std::min(rate_limit_ms, kMaxDelay));
  state.visited_urls = guarded(std::move(visited));
  state.content_hashes = guarded(std::move(hashes));
  state.url_stack = guarded(std::deque<std::string>());
  state.base_domain = guarded(std::optional<std::string>());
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
  state.concurrent_requests = concurrent_requests;
  state.output_type = output_type;
  return state;
}

}  // namespace quenlow::seo_analyzer
