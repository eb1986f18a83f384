#include "seo_analyzer/run_driver.h"

#include <fcntl.h>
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
#include "seo_analyzer/log.h"
#include "seo_analyzer/utils/platform/line_editor.h"
#include "seo_analyzer/utils/platform/local_time.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {

using platform::local_now;
using platform::timestamp;

namespace {

std::string trim_ws(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

void print_line(const std::string& text) {
  std::string line = text + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Creates a folder with its parents (0777 before the umask); an existing
// folder is fine.
Status create_dir_all(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error::from_error_code(ec);
  if (!std::filesystem::is_directory(path, ec)) return Error::os(ENOTDIR);
  return {};
}

// Creates or truncates a report file (0666 before the umask).
Result<int> create_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::from_errno();
  return fd;
}

// The host of a URL, or none when it does not parse or has no host.
std::optional<std::string> host_of(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  auto host = parsed->host();
  if (!host || host->empty()) return std::nullopt;
  return host;
}

// The user's home folder: $HOME, else the password database's entry; none
// when neither gives a path that is valid UTF-8.
std::optional<std::string> home_dir() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) home = found->pw_dir;
  }
  if (home.empty() || !text::is_valid_utf8(home)) return std::nullopt;
  return home;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

}  // namespace

std::string slugify(const std::string& text) {
  std::string ascii;
  bool all_ascii = true;
  for (unsigned char c : text) all_ascii = all_ascii && c < 0x80;
  if (all_ascii) {
    ascii = text;
  } else {
    static std::once_flag once;
    static icu::Transliterator* translit = nullptr;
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
  if (path.empty() || path.back() == '/') return false;
  const size_t slash = path.find_last_of('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (last == "." || last == "..") return false;
  const size_t dot = last.rfind('.');
  return dot != std::string::npos && dot != 0;
}

std::string create_timestamped_slug(const std::string& url, const std::string& extension, const std::tm& now) {
  auto parsed = Url::parse(url);
  if (!parsed) return "invalid-url_" + timestamp(now) + ".jsonl";
  auto host = parsed->host();
  std::string name = host && !host->empty() ? slugify(*host) : std::string("unknown");
  return name + "_" + timestamp(now) + "." + extension;
}

namespace interactiveurlinput {

Result<std::string> get_url_input() {
  while (true) {
    auto line = platform::read_line("Please enter the URL to begin the crawl: ");
    if (!line) {
      const Error& e = line.error();
      if (e.kind() == Error::Kind::Eof || e.kind() == Error::Kind::Interrupted) {
        log::warn_text("Aborted by user.");
        print_line("Aborted by user.");
        return Error("Aborted by user.");
      }
      log::error_text("Error reading input: " + e.text());
      return line.take_error();
    }
    std::string url = trim_ws(*line);
    if (url.empty()) {
      log::error_text("No URL provided. Exiting.");
      return Error("No URL provided. Exiting.");
    }
    auto parsed = Url::parse(url);
    if (!parsed) {
      print_line("Invalid URL format: " + parsed.error().text() + ". Please enter a valid URL.");
      continue;
    }
    if (!parsed->host() || parsed->host()->empty()) {
      print_line("Invalid URL: Please include a valid protocol (e.g., http:// or https://) and a domain.");
      continue;
    }
    return url;
  }
}

}  // namespace interactiveurlinput

Result<std::string> prompt_output_directory(const std::string& start_url, OutputType type) {
  const std::string base = home_dir().value_or(".");
  std::string def = base;
  if (type == OutputType::HtmlFolder) {
    if (auto host = host_of(start_url)) {
      std::string name = "www-" + slugify(replace_all(*host, "www.", "")) + "-" + timestamp(local_now());
      def = (std::filesystem::path(base) / name).string();
    }
  }
  auto answer = platform::read_line("Enter the directory to save the crawl output [" + def + "]: ");
  if (!answer) return answer.take_error();
  std::string dir = trim_ws(*answer);
  return dir.empty() ? def : dir;
}

Status run_crawl_logic(Args args, const std::string& start_url) {
  const std::tm now = local_now();
  const std::string extension(output_type_extension(args.output_type));
  if (args.max_pages) {
    log::info_with_params("log.effective_page_limit_user", {{"limit", std::to_string(*args.max_pages)}});
  } else {
    log::info("log.no_effective_page_limit");
  }
  const CrawlSettings settings = CrawlSettings::from_args(args);

  std::unique_ptr<Crawler> crawler;
  std::string report_path;
  if (is_folder_format(args.output_type)) {
    // OUTPUT_DIR names the JSON-files folder, whatever the options say.
    auto env_folder =
        args.output_type == OutputType::JsonFiles ? utils::json_files_folder_from_env() : std::nullopt;
    if (env_folder) {
      report_path = *env_folder;
    } else if (args.output_file) {
      report_path = *args.output_file;
    } else {
      auto host = host_of(start_url);
      std::string name = host ? slugify(*host) : std::string("unknown_domain");
      report_path = "seo_analysis_" + name + "_" + timestamp(now);
    }
    if (Status st = create_dir_all(report_path); !st) return st;
    crawler = Crawler::create_without_output_file(settings);
    // Both folder writers write into the folder created and announced here.
    crawler->state().html_output_dir->write([&](auto& dir) { dir = report_path; });
  } else {
    if (!args.output_file) {
      report_path = create_timestamped_slug(start_url, extension, now);
    } else if (has_extension(*args.output_file)) {
      report_path = *args.output_file;
    } else {
      if (Status st = create_dir_all(*args.output_file); !st) return st;
      report_path = (std::filesystem::path(*args.output_file) / create_timestamped_slug(start_url, extension, now)).string();
    }
    auto fd = create_file(report_path);
    if (!fd) return fd.take_error();
    crawler = Crawler::create(settings, *fd);
    ::close(*fd);
  }

  log::info_with_params("log.starting_crawl", {{"url", start_url}});
  Status result;
  if (args.is_sitemap) {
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
      auto fd = create_file(jsonl_path);
      if (!fd) return fd.take_error();
      CrawlSettings jsonl_settings = settings;
      jsonl_settings.output_type = OutputType::Jsonl;
      auto jsonl_crawler = Crawler::create(jsonl_settings, *fd);
      ::close(*fd);
      report_path = jsonl_path;
      result = jsonl_crawler->crawl_sitemap(start_url);
    } else {
      result = crawler->crawl_sitemap(start_url);
    }
  } else {
    result = crawler->crawl(start_url);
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
  if (args.url_to_begin_crawl && !args.url_to_begin_crawl->empty()) {
    start_url = *args.url_to_begin_crawl;
  } else {
    auto url = interactiveurlinput::get_url_input();
    if (!url) return url.take_error();
    start_url = std::move(*url);
    auto dir = prompt_output_directory(start_url, args.output_type);
    if (!dir) return dir.take_error();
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
