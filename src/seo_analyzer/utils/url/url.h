// URLs as browsers parse them: the WHATWG URL Standard's parser and
// serializer, with international host names mapped by UTS #46.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/url/host.h"

namespace quenlow::seo_analyzer::url {

class Url {
 public:
  // Parses an absolute URL. The error text describes why it failed
  // (e.g. "relative URL without a base").
  static Result<Url> parse(std::string_view input);
  // Parses a reference against a base URL (joining).
  static Result<Url> parse(std::string_view input, const Url& base);
  Result<Url> join(std::string_view reference) const { return parse(reference, *this); }

  // The full serialization.
  const std::string& href() const { return href_; }
  const std::string& as_str() const { return href_; }

  // Components.
  std::string scheme() const;                 // "https"
  std::string username() const;
  std::string password() const;
  std::optional<std::string> host() const;     // serialized host: "example.com", "127.0.0.1", "[::1]"
  // The host when it is a name: a domain, or the opaque host of a
  // non-special scheme. None for IP addresses, an empty host or no host.
  std::optional<std::string> domain() const;
  std::optional<std::uint16_t> port() const;   // explicit non-default port
  std::optional<std::uint16_t> port_or_known_default() const;
  std::string path() const;                    // "/a/b" (or the opaque path)
  std::optional<std::string> query() const;    // without "?"; "" when present but empty
  std::optional<std::string> fragment() const; // without "#"; "" when present but empty
  bool has_opaque_path() const;                // mailto:, javascript:, data: ...
  bool is_special() const;
  // True for the two schemes a crawler fetches: http and https.
  bool is_http_or_https() const;

  // The query parsed as application/x-www-form-urlencoded.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;

  // The getters of the URL Standard's API (with their ":", "?", "#").
  std::string protocol() const;  // "https:"
  std::string hostname() const;  // host without port, "" when none
  std::string host_and_port() const;  // "example.com:8080"
  std::string port_string() const;    // "8080" or ""
  std::string pathname() const;
  std::string search() const;    // "?a=1" or ""
  std::string hash() const;      // "#x" or ""
  std::string origin() const;    // "https://example.com:8080" or "null"

  // Replace or remove the query / fragment (percent-encoding as the parser does).
  void set_query(std::optional<std::string_view> query);
  void set_fragment(std::optional<std::string_view> fragment);

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  std::size_t path_end() const;

  std::string href_;
  // Component boundaries in href_, as the standard's URL record keeps them.
  std::uint32_t scheme_end_ = 0;      // index of ':'
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::optional<std::uint32_t> query_start_;     // index of '?'
  std::optional<std::uint32_t> fragment_start_;  // index of '#'
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
  friend class UrlParser;
};

// The URL text without its fragment: everything before the first "#". The
// URL Standard's parser ends every other component at that character, so
// this is the same URL without its fragment, for any URL text, parsed or
// not; a fragment never changes what a server sends.
std::string_view without_fragment(std::string_view url);

}  // namespace quenlow::seo_analyzer::url
