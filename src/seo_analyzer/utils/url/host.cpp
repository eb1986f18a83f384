/*
 * Turns the host part of a URL into its serialized form. Bracketed input goes through the IPv6
 * parser and serializer, and hosts of schemes that are not special are checked for forbidden bytes
 * and percent-encoded. Special hosts are lower-cased directly when they are plain ASCII; otherwise
 * they are percent-decoded and, if non-ASCII or holding an xn-- label, mapped with ICU's UTS #46
 * ToASCII. finish_domain then reads any domain whose last label is a number as an IPv4 address.
 * The ICU mapper is opened once and shared, and each thread keeps its own decoding buffer.
 */
#include "seo_analyzer/utils/url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <climits>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/percent_encoding.h"

namespace quenlow::seo_analyzer::url {

namespace {

constexpr std::uint64_t NUMBER_CAP = std::uint64_t{1} << 40;  // far above any valid value

// URL Standard, "forbidden host code point".
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// URL Standard, "forbidden domain code point".
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// URL Standard, "IPv4 number parser". One IPv4 part: decimal, octal with a
// leading "0", hex with "0x"; an empty hex part ("0x") is zero. Values
// saturate far above 2^32.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) {
  if (s.empty()) return false;
  unsigned radix = 10;
  // A lone "0" stays decimal; "08" is octal and fails on the 8, and "1a" fails because digits are
  // checked against the radix.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char ch : s) {
    int d = text::hex_digit_value(ch);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return false;
    // Once value reaches NUMBER_CAP it stops growing, so it cannot overflow, and a capped value
    // still fails the range checks in parse_ipv4.
    if (value < NUMBER_CAP) value = value * radix + static_cast<unsigned>(d);
  }
  return true;
}

// URL Standard, "ends in a number checker". True when the last label
// (ignoring one trailing dot) is a number, in which case the host must be
// an IPv4 address.
bool ends_in_a_number(std::string_view s) {
  // A lone "." is no number; only one trailing dot is dropped, so "1.2.3.4." still ends in a
  // number.
  if (!s.empty() && s.back() == '.') {
    if (s.size() == 1) return false;
    s.remove_suffix(1);
  }
  std::size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // An all-digit label counts even when it is not a valid number, such as "09", so the host fails
  // as IPv4 rather than passing as a domain; "example.0x10" counts through the hex form.
  if (!last.empty()) {
    bool digits = true;
    for (char ch : last) digits = digits && ch >= '0' && ch <= '9';
    if (digits) return true;
  }
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// URL Standard, "IPv4 serializer".
void serialize_ipv4(std::uint32_t a, std::string& out) {
  out.clear();
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((a >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
}

// URL Standard, "IPv6 parser".
bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  const std::size_t n = in.size();
  std::size_t p = 0;
  int piece = 0;
  int compress = -1;
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading colon must be the start of "::"; that uses up one piece and marks where the
  // compressed zeros go.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    // A colon at the start of a piece is the second half of "::"; only one such compression is
    // allowed.
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Up to four hex digits make one piece; a fifth digit reaches the checks below and fails.
    while (length < 4 && at(p) != -1 && text::hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(text::hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      // The digits just read begin an embedded IPv4 address, so p steps back over them; it needs
      // two free pieces, hence piece > 6 fails.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return false;
        }
        if (at(p) < '0' || at(p) > '9') return false;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return false;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon may not end the address.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // The pieces written after the compression point move to the end, last first. "1::2" puts 1 at
    // index 0, sets compress = 2 and puts 2 at index 2, and one swap moves the 2 to index 7,
    // giving 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

// URL Standard, "IPv6 serializer".
void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
  // The first longest run of two or more zero pieces is compressed to "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict > keeps the first of equally long runs, and best_len starting at 1 leaves a
    // single zero piece uncompressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out.clear();
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The previous piece has already written its ':', so one more is added unless the run starts
      // the address; a run at the end leaves "[1::]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (a[i] >> shift) & 0xF;
      // Leading zeros are dropped but the last digit always prints, so a zero piece becomes "0".
      if (d || started || shift == 0) {
        out.push_back(HEX[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

const UIDNA* idna() {
  // The mapper is built once, thread-safely, with bidi and ContextJ checks and nontransitional
  // processing; if opening fails it stays null and every mapping fails.
  static const UIDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    return U_SUCCESS(status) ? u : nullptr;
  }();
  return instance;
}

// URL Standard, "domain to ASCII" (not strict): UTS #46 ToASCII with
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off; ICU always
// reports hyphen and length problems, so those are ignored.
bool domain_to_ascii_icu(std::string_view domain, std::string& out) {
  const UIDNA* u = idna();
  // The size cap keeps domain.size() * 2 + 64 within ICU's int32 lengths.
  if (u == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 8)) return false;
  constexpr std::uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::int32_t capacity = static_cast<std::int32_t>(domain.size() * 2 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(static_cast<std::size_t>(capacity));
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = uidna_nameToASCII_UTF8(u, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                 out.data(), capacity, &info, &status);
    // On overflow ICU reports the length it needs; out grows once to that size and the call
    // repeats, and a second overflow fails.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > capacity) {
      capacity = length;
      continue;
    }
    // Any error outside IGNORED, such as a bidi or disallowed-character error, rejects the domain.
    if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0 || length < 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

bool has_ace_label(std::string_view s) {
  std::size_t start = 0;
  while (start <= s.size()) {
    // Each label start, including the one after a trailing dot, is tested for "xn--" in any case,
    // so such labels go through the ICU mapping even in plain ASCII.
    if (s.size() - start >= 4 && (s[start] == 'x' || s[start] == 'X') &&
        (s[start + 1] == 'n' || s[start + 1] == 'N') && s[start + 2] == '-' && s[start + 3] == '-')
      return true;
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

}  // namespace

// A domain that ends in a number must be an IPv4 address.
static UrlError finish_domain(std::string& out, HostKind& kind) {
  if (ends_in_a_number(out)) {
    std::uint32_t address;
    if (!parse_ipv4(out, address)) return UrlError::InvalidIpv4;
    serialize_ipv4(address, out);
    kind = HostKind::Ipv4;
    return UrlError::None;
  }
  kind = HostKind::Domain;
  return UrlError::None;
}

const char* url_error_text(UrlError error) {
  switch (error) {
    // None gives an empty string; a value outside the enumerators falls through to the generic
    // text below.
    case UrlError::None: return "";
    case UrlError::RelativeWithoutBase: return "relative URL without a base";
    case UrlError::RelativeWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
    case UrlError::EmptyHost: return "empty host";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidHostCharacter: return "invalid host character";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::InvalidInternationalDomain: return "invalid international domain name";
    case UrlError::InvalidIpv4: return "invalid IPv4 address";
    case UrlError::InvalidIpv6: return "invalid IPv6 address";
    case UrlError::TooLong: return "URL too long";
  }
  return "invalid URL";
}

// URL Standard, "IPv4 parser".
bool parse_ipv4(std::string_view s, std::uint32_t& address) {
  // One trailing dot is dropped unless it is the whole text.
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part fails before it is parsed; empty parts, as in "1..2", fail in
    // parse_ipv4_number.
    if (count == 4) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return false;
  // The last number fills every byte the earlier ones leave, so with count parts it must be below
  // 2^(8 * (5 - count)), for example below 2^24 for two parts.
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t value = last;
  // For "0x7f.1" this gives 1 + (127 << 24) = 0x7F000001.
  for (std::size_t i = 0; i + 1 < count; ++i) value += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(value);
  return true;
}

// URL Standard, "host parser" (and "opaque-host parser" for schemes that are not special).
UrlError parse_host(std::string_view input, bool special, std::string& out, HostKind& kind) {
  out.clear();
  if (!input.empty() && input.front() == '[') {
    // The brackets must enclose the address, so a lone "[" or a missing "]" is invalid.
    if (input.size() < 2 || input.back() != ']') return UrlError::InvalidIpv6;
    std::array<std::uint16_t, 8> address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return UrlError::InvalidIpv6;
    serialize_ipv6(address, out);
    kind = HostKind::Ipv6;
    return UrlError::None;
  }
  if (!special) {
    for (char ch : input)
      if (is_forbidden_host_byte(static_cast<unsigned char>(ch))) return UrlError::InvalidHostCharacter;
    // Opaque hosts keep their case and only C0 controls and bytes above '~' are encoded; an empty
    // input becomes an Empty host.
    append_percent_encoded(out, input, C0ControlSet);
    kind = out.empty() ? HostKind::Empty : HostKind::Opaque;
    return UrlError::None;
  }

  // Common case: plain ASCII without escapes, lower-cased in one pass.
  bool plain = true;
  for (char ch : input) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x80 || u == '%') {
      plain = false;
      break;
    }
  }
  // This path needs no '%', no byte above 0x7F and no xn-- label; an empty input also takes it and
  // ends as a Domain with an empty name.
  if (plain && !has_ace_label(input)) {
    out.resize(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto u = static_cast<unsigned char>(input[i]);
      if (is_forbidden_domain_byte(u)) return UrlError::InvalidDomainCharacter;
      out[i] = text::ascii_lower(input[i]);
    }
    return finish_domain(out, kind);
  }

  // The thread_local buffer saves an allocation per host while staying private to each thread.
  thread_local std::string decoded;
  decoded.clear();
  append_percent_decoded(decoded, input);
  bool ascii = true;
  for (char ch : decoded) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii && !has_ace_label(decoded)) {
    // Plain ASCII names need no mapping beyond lower-casing.
    out = text::ascii_lower(decoded);
  } else {
    // ICU receives well-formed UTF-8; ill-formed bytes left by decoding, such as "%FF", become
    // U+FFFD first.
    if (!ascii && !text::is_valid_utf8(decoded)) decoded = text::to_valid_utf8(decoded);
    if (!domain_to_ascii_icu(decoded, out)) return UrlError::InvalidInternationalDomain;
    if (out.empty()) return UrlError::InvalidInternationalDomain;
  }
  // A buffer grown past 64 KiB by one long host is released, so the thread does not keep that
  // memory.
  if (decoded.capacity() > (1u << 16)) std::string().swap(decoded);
  // The check runs after decoding and mapping, so "a%2Fb" decodes to "a/b" and fails as
  // InvalidDomainCharacter.
  for (char ch : out)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(ch))) return UrlError::InvalidDomainCharacter;
  return finish_domain(out, kind);
}

}  // namespace quenlow::seo_analyzer::url
