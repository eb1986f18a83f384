// Host parsing for URLs: domains (with international names mapped to ASCII),
// IPv4 and IPv6 addresses, and the opaque hosts of non-special schemes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::url {

// Why a URL did not parse. None means it did.
enum class UrlError : std::uint8_t {
  None,
  RelativeWithoutBase,
  RelativeWithOpaqueBase,
  EmptyHost,
  InvalidPort,
  InvalidHostCharacter,
  InvalidDomainCharacter,
  InvalidInternationalDomain,
  InvalidIpv4,
  InvalidIpv6,
  TooLong,
};

// The text shown to the user for an error.
const char* url_error_text(UrlError error);

// What a URL's host is. None: the URL has no host at all (as opposed to an
// empty host, "file:///x").
enum class HostKind : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

// Parses `input` as the host of a URL and writes its serialized form to `out`
// (replacing what was there). `special` selects the domain rules of the
// special schemes (http, https, ws, wss, ftp, file); other schemes get an
// opaque host.
UrlError parse_host(std::string_view input, bool special, std::string& out, HostKind& kind);

// Exposed for tests and the form decoder: IPv4 in its many legacy spellings.
// Returns false when `input` is not an IPv4 address.
bool parse_ipv4(std::string_view input, std::uint32_t& address);

}  // namespace quenlow::seo_analyzer::url
