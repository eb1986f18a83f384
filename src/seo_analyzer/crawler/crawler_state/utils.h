// Utilities of the crawl state: page file names, the host of a URL, and the
// wrapper in which the browser fetch hands its timings to the per-URL task.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quenlow::seo_analyzer::utils {

// SipHash-1-3 with a zero 128-bit key.
std::uint64_t siphash13(std::string_view bytes);

// The stem of a page's file name in the folder formats: "http://" and
// "https://" removed wherever they stand, each of / : ? & = # % and space
// replaced by "_"; a result over 100 bytes keeps its first 90 bytes (cut
// back to a whole UTF-8 character) followed by the hexadecimal SipHash-1-3
// of the whole result and a 0xFF byte. Same URL, same name.
std::string safe_filename_from_url(std::string_view url);

// The report folder of a folder format when none was named:
// "seo_analysis_" + the base domain (or "unknown_domain") + "_" + the
// fourteen-digit local time stamp, relative to the working folder.
std::string fallback_report_folder(const std::optional<std::string>& base_domain, const std::tm& now);

// The folder named by the environment variable OUTPUT_DIR for the
// "json-files" report, when it is set, not empty and valid UTF-8.
std::optional<std::string> json_files_folder_from_env();

// The stems of the page files written into one report folder, so that two
// pages never share a file. A URL gets safe_filename_from_url of itself;
// when another URL already holds that stem (compared after lower-casing, as
// a case-insensitive file system compares names), the first free one of
// stem + "-2", stem + "-3", ... instead. A URL keeps the stem it was given.
class ReportFileNames {
 public:
  std::string assign(std::string_view url);
  // The stem given to the URL, or none when it has none.
  std::optional<std::string> find(std::string_view url) const;

 private:
  std::unordered_map<std::string, std::string> by_url_;
  std::unordered_set<std::string> taken_;  // lower-cased stems
};

// The host of an absolute URL as the URL parser serialises it (lower case,
// ASCII form, IPv6 in brackets, no port), or none for a text that is not an
// absolute URL or a URL without a host.
std::optional<std::string> extract_domain(std::string_view url);

// A page's timings and content, as the per-URL task reads them from a fetch.
struct PerformanceMetrics {
  std::optional<std::uint64_t> ttfb_millis;
  std::optional<std::uint64_t> total_load_time_millis;
  std::string content;
};

// The browser fetch's result: the compact JSON object
// {"__ttfb_millis":N,"__total_load_time_millis":N,"__content":"<html>"}.
std::string build_rendering_wrapper(std::uint64_t ttfb_millis, std::uint64_t total_load_time_millis,
                                    std::string_view html);

// Takes a rendering wrapper apart. A text that does not start exactly with
// {"__ttfb_millis": or is not valid JSON comes back whole as the content,
// without timings (a plain-HTTP body). A timing that is not a non-negative
// integer is absent; a `__content` that is not a string leaves the whole
// text as the content.
PerformanceMetrics extract_performance_metrics(std::string text);

}  // namespace quenlow::seo_analyzer::utils
