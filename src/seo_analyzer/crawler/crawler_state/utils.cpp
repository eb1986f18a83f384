/*
 * Builds page file-name stems and unpacks the browser fetch's timing wrapper. Over-long stems get
 * a local SipHash-1-3 suffix, so the shortened name still depends on the whole name.
 * ReportFileNames keeps one stem per URL and keeps stems unique within a folder regardless of
 * case. build_rendering_wrapper writes the exact opening that extract_performance_metrics checks
 * before it parses.
 */
#include "seo_analyzer/crawler/crawler_state/utils.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "seo_analyzer/utils/platform/environment.h"
#include "seo_analyzer/utils/platform/local_time.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::utils {

namespace {

// Valid for b in 1..63 only; the callers here pass 13, 16, 17, 21 and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // The initial state for the key (0, 0).
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

// Little-endian: byte i lands in bits 8i..8i+7; n must be at most 8, and an n of 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  SipState s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) s.compress(load_le(p + i, 8));
  // The tail word holds the remaining 0..7 bytes plus the length modulo 256 in its top byte, so 11
  // bytes give bytes 8..10 | 11 << 56.
  std::uint64_t last = load_le(p + i, n - i) | (static_cast<std::uint64_t>(n & 0xFF) << 56);
  s.compress(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();  // three finalisation rounds
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string safe_filename_from_url(std::string_view url) {
  std::string name = text::replace_all(text::replace_all(url, "http://", ""), "https://", "");
  for (char& c : name) {
    switch (c) {
      case '/': case ':': case '?': case '&': case '=': case '#': case '%': case ' ':
        c = '_';
        break;
      default:
        break;
    }
  }
  constexpr std::size_t MAX_BYTES = 100;
  constexpr std::size_t PREFIX_BYTES = 90;
  // Names of up to 100 bytes are returned without a hash.
  if (name.size() <= MAX_BYTES) return name;

  std::string hashed = name;
  // The hash covers the stem with a 0xFF byte appended, not the stem alone.
  hashed.push_back(static_cast<char>(0xFF));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash13(hashed)));

  // At most 90 prefix bytes plus up to 16 unpadded hex digits, so a long name ends up at most 106
  // bytes.
  return name.substr(0, text::floor_char_boundary(name, PREFIX_BYTES)) + hex;
}

std::string fallback_report_folder(const std::optional<std::string>& base_domain, const std::tm& now) {
  return "seo_analysis_" + base_domain.value_or("unknown_domain") + "_" + platform::timestamp(now);
}

std::optional<std::string> json_files_folder_from_env() {
  auto folder = platform::env_text("OUTPUT_DIR");
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

std::string ReportFileNames::assign(std::string_view url) {
  const std::string key(url);
  if (auto it = by_url_.find(key); it != by_url_.end()) return it->second;
  const std::string stem = safe_filename_from_url(url);
  std::string name = stem;
  // Collisions are compared lower-cased: with a.com_X taken, a URL giving a.com_x gets a.com_x-2,
  // or a.com_x-3 if that is taken too.
  for (unsigned n = 2; !taken_.insert(text::to_lower(name)).second; ++n) name = stem + "-" + std::to_string(n);
  by_url_.emplace(key, name);
  return name;
}

std::optional<std::string> ReportFileNames::find(std::string_view url) const {
  auto it = by_url_.find(std::string(url));
  if (it == by_url_.end()) return std::nullopt;
  return it->second;
}

std::string build_rendering_wrapper(std::uint64_t ttfb_millis, std::uint64_t total_load_time_millis,
                                    std::string_view html) {
  // ordered_json keeps insertion order, so the dump opens with {"__ttfb_millis": as
  // extract_performance_metrics requires.
  nlohmann::ordered_json wrapper;
  wrapper["__ttfb_millis"] = ttfb_millis;
  wrapper["__total_load_time_millis"] = total_load_time_millis;
  wrapper["__content"] = html;
  // Invalid UTF-8 in the HTML becomes U+FFFD instead of throwing.
  return wrapper.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PerformanceMetrics extract_performance_metrics(std::string text) {
  constexpr std::string_view WRAPPER_START = "{\"__ttfb_millis\":";
  PerformanceMetrics metrics;
  if (std::string_view(text).starts_with(WRAPPER_START)) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
      auto count = [&](const char* name) -> std::optional<std::uint64_t> {
        auto it = parsed.find(name);
        // Negative numbers and floats count as absent.
        if (it == parsed.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<std::uint64_t>();
      };
      metrics.ttfb_millis = count("__ttfb_millis");
      metrics.total_load_time_millis = count("__total_load_time_millis");
      if (auto content = parsed.find("__content"); content != parsed.end() && content->is_string()) {
        // Moves the page out of the parse tree rather than copying it.
        metrics.content = std::move(content->get_ref<std::string&>());
        return metrics;
      }
    }
  }
  // Plain bodies, bad JSON and wrappers without a string __content land here, keeping any timings
  // already read.
  metrics.content = std::move(text);
  return metrics;
}

}  // namespace quenlow::seo_analyzer::utils
