/*
 * Drives one headless crawl from command-line arguments: it works out where the report goes,
 * builds the crawler for that destination, runs a page or sitemap crawl and logs the outcome.
 * run_with_prompts first asks for a missing start URL and output folder, then hands over to
 * run_crawl_logic. Folder formats get a directory created up front whose path is written into the
 * crawler state, while single-file formats get a file created before the crawler that writes to
 * it. slugify, has_extension and create_timestamped_slug build the default names from the host and
 * the local time.
 */
#include "seo_analyzer/run_driver.h"

#include <pwd.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "seo_analyzer/crawler/base.h"
#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/interactiveurlinput.h"
#include "seo_analyzer/keyword_analyzer/worker_control.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/files.h"
#include "seo_analyzer/utils/platform/line_editor.h"
#include "seo_analyzer/utils/platform/local_time.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

using platform::local_now;
using platform::timestamp;

namespace {

// The user's home folder: $HOME, else the password database's entry; none
// when neither gives a path that is valid UTF-8.
std::optional<std::string> home_dir() {
  std::string home;
  // An empty HOME counts as unset, so the password database is asked instead.
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // If the lookup fails, for instance because the entry does not fit in the buffer, home stays
    // empty and the function returns none.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) home = found->pw_dir;
  }
  if (home.empty() || !text::is_valid_utf8(home)) return std::nullopt;
  return home;
}

}  // namespace

std::string slugify(const std::string& text) {
  std::string ascii;
  bool all_ascii = true;
  // Pure ASCII text skips ICU entirely.
  for (unsigned char c : text) all_ascii = all_ascii && c < 0x80;
  if (all_ascii) {
    ascii = text;
  } else {
    static std::once_flag once;
    static icu::Transliterator* translit = nullptr;
    // The transliterator is built once per process. If building it fails, non-ASCII text is only
    // converted back to UTF-8, and its non-ASCII bytes all act as separators below.
    std::call_once(once, [] {
      UErrorCode status = U_ZERO_ERROR;
      translit = icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status);
      if (U_FAILURE(status)) translit = nullptr;
    });
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    if (translit) {
      // A transliterator is not safe for concurrent use; slugs are rare.
      static std::mutex m;
      std::lock_guard lock(m);
      translit->transliterate(u);
    }
    u.toUTF8String(ascii);
  }
  std::string out;
  bool pending_dash = false;
  // Runs of anything but ASCII letters and digits collapse to one dash, and a dash is written only
  // before a later letter or digit, so none leads or trails: "--Café Münster!" gives
  // "cafe-munster", and text of punctuation alone gives "".
  for (unsigned char c : ascii) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      if (pending_dash && !out.empty()) out.push_back('-');
      pending_dash = false;
      out.push_back(static_cast<char>(std::tolower(c)));
    } else {
      pending_dash = true;
    }
  }
  return out;
}

bool has_extension(const std::string& path) {
  // A trailing slash names a folder, so it has no extension.
  if (path.empty() || path.back() == '/') return false;
  const size_t slash = path.find_last_of('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Only the last path segment counts: "out/report.json" has an extension, "a.b/c" does not, and
  // neither has "." or "..".
  if (last == "." || last == "..") return false;
  const size_t dot = last.rfind('.');
  // A dot at position 0 marks a hidden name such as ".env", not an extension.
  return dot != std::string::npos && dot != 0;
}

std::string create_timestamped_slug(const std::string& url, const std::string& extension, const std::tm& now) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return "invalid-url_" + timestamp(now) + ".jsonl";
  auto host = parsed->host();
  // A URL without a host, or with an empty one, gets the name "unknown".
  std::string name = host && !host->empty() ? slugify(*host) : std::string("unknown");
  return name + "_" + timestamp(now) + "." + extension;
}

Result<std::string> prompt_output_directory(const std::string& start_url, OutputType type) {
  const std::string base = home_dir().value_or(".");
  std::string def = base;
  // Only the HTML-folder format proposes a subfolder of its own; every other format offers the
  // home folder, or "." when there is none.
  if (type == OutputType::HtmlFolder) {
    if (auto host = utils::extract_domain(start_url)) {
      std::string name = "www-" + slugify(text::replace_all(*host, "www.", "")) + "-" + timestamp(local_now());
      def = (std::filesystem::path(base) / name).string();
    }
  }
  auto answer = platform::read_line("Enter the directory to save the crawl output [" + def + "]: ");
  if (!answer) return answer.take_error();
  std::string dir(text::trim(*answer));
  // Pressing Enter on an empty answer takes the default shown in brackets; a failed read is passed
  // on as the error.
  return dir.empty() ? def : dir;
}

Status run_crawl_logic(Args args, const std::string& start_url) {
  // An empty output path names the current folder.
  if (args.output_file && args.output_file->empty()) args.output_file = ".";
  const std::tm now = local_now();
  const std::string extension(output_type_extension(args.output_type));
  if (args.max_pages) {
    log::info_with_params("log.effective_page_limit_user", {{"limit", std::to_string(*args.max_pages)}});
  } else {
    log::info("log.no_effective_page_limit");
  }
  // Built after the empty output path has become ".", so the configuration sees the adjusted
  // value.
  const CrawlerConfig config = CrawlerConfig::from_args(args);

  std::unique_ptr<Crawler> crawler;
  std::string report_path;
  if (is_folder_format(args.output_type)) {
    // OUTPUT_DIR names the JSON-files folder, whatever the options say.
    auto env_folder =
        args.output_type == OutputType::JsonFiles ? utils::json_files_folder_from_env() : std::nullopt;
    // The environment folder is used only for the JSON-files format.
    if (env_folder) {
      report_path = *env_folder;
    } else if (args.output_file) {
      report_path = *args.output_file;
    } else {
      auto host = utils::extract_domain(start_url);
      std::string name = host ? slugify(*host) : std::string("unknown_domain");
      report_path = "seo_analysis_" + name + "_" + timestamp(now);
    }
    // The folder must exist before the crawler is created and given its path.
    if (Status st = platform::create_dir_all(report_path); !st) return st;
    crawler = Crawler::create_without_output_file(config);
    // Both folder writers write into the folder created and announced here.
    crawler->state().html_output_dir->write([&](auto& dir) { dir = report_path; });
  } else {
    if (!args.output_file) {
      // Without an output path, the report is a timestamped file in the current folder.
      report_path = create_timestamped_slug(start_url, extension, now);
    } else if (has_extension(*args.output_file)) {
      report_path = *args.output_file;
    } else {
      // An output path without an extension is treated as a folder: it is created and the
      // timestamped file is named inside it.
      if (Status st = platform::create_dir_all(*args.output_file); !st) return st;
      report_path = (std::filesystem::path(*args.output_file) / create_timestamped_slug(start_url, extension, now)).string();
    }
    auto fd = platform::create_file(report_path);
    if (!fd) return fd.take_error();
    crawler = Crawler::create(config, *fd);
    ::close(*fd);
  }

  log::info_with_params("log.starting_crawl", {{"url", start_url}});
  Status result;
  if (args.is_sitemap) {
    // A JSON sitemap crawl runs on a second crawler whose copied configuration is switched to JSON
    // Lines; report_path is updated so that the completion line names that file.
    if (args.output_type == OutputType::Json) {
      log::info("log.using_jsonl");
      // An output_file without an extension is the folder created above: the
      // JSON Lines file is named inside it.
      std::string jsonl_path;
      if (!args.output_file) {
        jsonl_path = create_timestamped_slug(start_url, "jsonl", now);
      } else if (has_extension(*args.output_file)) {
        jsonl_path = *args.output_file;
      } else {
        jsonl_path =
            (std::filesystem::path(*args.output_file) / create_timestamped_slug(start_url, "jsonl", now)).string();
      }
      auto fd = platform::create_file(jsonl_path);
      if (!fd) return fd.take_error();
      // A copy, so that the configuration of the main crawler keeps its JSON output type.
      CrawlerConfig jsonl_config = config;
      jsonl_config.output_type = OutputType::Jsonl;
      auto jsonl_crawler = Crawler::create(jsonl_config, *fd);
      ::close(*fd);
      report_path = jsonl_path;
      result = jsonl_crawler->crawl_sitemap(start_url);
    } else {
      result = crawler->crawl_sitemap(start_url);
    }
  } else {
    result = crawler->crawl(start_url);
  }
  // A keyword model that could not be built fails the run even when the
  // crawl itself went on: its pages lack keywords and embeddings. It is
  // known here, before the completion line, so that a failed run never
  // reports success.
  if (result) {
    // Checked only after a successful crawl, so a crawl error takes precedence over a model
    // failure.
    if (auto failure = keyword_analyzer::model_failure()) result = std::move(*failure);
  }
  if (!result) {
    log::error_with_params("log.crawl_error", {{"error", result.error().text()}});
    return result;
  }
  log::info_with_params("log.crawl_completed_output_path", {{"path", report_path}});
  return {};
}

Status run_with_prompts(Args& args) {
  std::string start_url;
  // An empty URL counts as missing. When a URL is given, the output path from the arguments is
  // kept and no folder is asked for.
  if (args.url_to_begin_crawl && !args.url_to_begin_crawl->empty()) {
    start_url = *args.url_to_begin_crawl;
  } else {
    auto url = interactiveurlinput::get_url_input();
    if (!url) return url.take_error();
    start_url = std::move(*url);
    auto dir = prompt_output_directory(start_url, args.output_type);
    if (!dir) return dir.take_error();
    // The chosen folder becomes the output path; run_crawl_logic receives its own copy of the
    // arguments.
    args.output_file = std::move(*dir);
  }
  Status st = run_crawl_logic(args, start_url);
  if (!st) {
    log::error_text("Headless crawl failed: " + st.error().text());
    return st;
  }
  return {};
}

}  // namespace quenlow::seo_analyzer
