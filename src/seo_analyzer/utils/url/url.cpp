/*
 * Url keeps one serialized string, href_, plus offsets marking where each component starts and
 * ends; every getter slices href_ between those offsets rather than storing parts separately.
 * Parsing is handed to UrlParser, which fills href_ and the offsets. The two setters rewrite the
 * tail of href_ and then move query_start_ and fragment_start_ so that later getters still slice
 * correctly. Plain component getters drop the separators, while the URL-API getters (protocol,
 * search, hash, origin) keep ":", "?" or "#".
 */
#include "seo_analyzer/utils/url/url.h"

#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/percent_encoding.h"
#include "seo_analyzer/utils/url/url_parser.h"

namespace quenlow::seo_analyzer::url {

Result<Url> Url::parse(std::string_view input) { return UrlParser::parse(input, nullptr); }

Result<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser::parse(input, &base); }

// When there is no '#', find returns npos and substr(0, npos) keeps the whole text.
std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

namespace {

// Returns empty for an empty or inverted range or a begin past the string, so callers can pass
// coinciding offsets unchecked; std::string::substr clamps an end beyond the size.
std::string substr(const std::string& s, std::size_t begin, std::size_t end) {
  if (begin >= end || begin >= s.size()) return {};
  return s.substr(begin, end - begin);
}

// Tabs and newlines are dropped and ill-formed UTF-8 repaired, as the parser
// does with its input.
std::string clean_component(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in)
    if (ch != '\t' && ch != '\n' && ch != '\r') out.push_back(ch);
  if (!text::is_valid_utf8(out)) out = text::to_valid_utf8(out);
  return out;
}

// Decodes onto the tail of out and repairs only the bytes just added, leaving earlier content of
// out untouched; for example "%FF" decodes to a lone 0xFF byte, which is ill-formed UTF-8 and gets
// replaced.
void append_form_decoded(std::string& out, std::string_view in) {
  std::size_t start = out.size();
  append_percent_decoded(out, in, /*plus_as_space=*/true);
  std::string_view added(out.data() + start, out.size() - start);
  if (!text::is_valid_utf8(added)) {
    std::string fixed = text::to_valid_utf8(added);
    out.resize(start);
    out.append(fixed);
  }
}

}  // namespace

std::string Url::scheme() const { return href_.substr(0, scheme_end_); }

std::string Url::username() const {
  if (host_kind_ == HostKind::None) return {};
  // scheme_end_ + 3 skips "://"; without credentials username_end_ equals that position, so the
  // result is "".
  return substr(href_, scheme_end_ + 3, username_end_);
}

std::string Url::password() const {
  if (host_kind_ == HostKind::None || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return substr(href_, username_end_ + 1, host_start_ - 1);
}

std::optional<std::string> Url::host() const {
  if (host_kind_ == HostKind::None) return std::nullopt;
  return substr(href_, host_start_, host_end_);
}

std::optional<std::string> Url::domain() const {
  if (host_kind_ != HostKind::Domain && host_kind_ != HostKind::Opaque) return std::nullopt;
  return substr(href_, host_start_, host_end_);
}

std::optional<std::uint16_t> Url::port() const { return port_; }

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  // An absent port_ means either no port was given or the parser dropped one equal to the scheme
  // default, so the default is looked up here; unknown schemes give -1.
  int port = UrlParser::default_port(std::string_view(href_).substr(0, scheme_end_));
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// The path runs to the query's '?', else to the fragment's '#', else to the end.
std::size_t Url::path_end() const {
  if (query_start_) return *query_start_;
  if (fragment_start_) return *fragment_start_;
  return href_.size();
}

std::string Url::path() const { return substr(href_, path_start_, path_end()); }

std::optional<std::string> Url::query() const {
  if (!query_start_) return std::nullopt;
  return substr(href_, *query_start_ + 1, fragment_start_ ? *fragment_start_ : href_.size());
}

std::optional<std::string> Url::fragment() const {
  if (!fragment_start_) return std::nullopt;
  return substr(href_, *fragment_start_ + 1, href_.size());
}

bool Url::has_opaque_path() const { return opaque_path_; }

bool Url::is_http_or_https() const {
  const std::string_view scheme = std::string_view(href_).substr(0, scheme_end_);
  return scheme == "http" || scheme == "https";
}

bool Url::is_special() const {
  return UrlParser::is_special_scheme(std::string_view(href_).substr(0, scheme_end_));
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query_start_) return pairs;
  const std::size_t end = fragment_start_ ? *fragment_start_ : href_.size();
  // The + 1 and - 1 skip the '?' itself.
  std::string_view q = std::string_view(href_).substr(*query_start_ + 1, end - *query_start_ - 1);
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    // Empty items from "&&" or a trailing '&' are skipped, and an item without '=' gets an empty
    // value: "a=1&&b" yields ("a","1") and ("b","").
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    auto& pair = pairs.emplace_back();
    append_form_decoded(pair.first, name);
    append_form_decoded(pair.second, value);
  }
  return pairs;
}

std::string Url::protocol() const { return href_.empty() ? std::string() : href_.substr(0, scheme_end_ + 1); }

std::string Url::hostname() const { return host().value_or(std::string()); }

std::string Url::host_and_port() const {
  if (host_kind_ == HostKind::None) return {};
  // With an explicit port, the text between host_end_ and path_start_ is ":port", so ending at
  // path_start_ includes it.
  return substr(href_, host_start_, port_ ? path_start_ : host_end_);
}

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path(); }

std::string Url::search() const {
  if (!query_start_) return {};
  const std::size_t end = fragment_start_ ? *fragment_start_ : href_.size();
  // A lone "?" gives "" rather than "?".
  return end - *query_start_ <= 1 ? std::string() : substr(href_, *query_start_, end);
}

std::string Url::hash() const {
  // A lone "#" likewise gives "".
  if (!fragment_start_ || href_.size() - *fragment_start_ <= 1) return {};
  return substr(href_, *fragment_start_, href_.size());
}

std::string Url::origin() const {
  std::string_view scheme = std::string_view(href_).substr(0, scheme_end_);
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, for web schemes.
    auto inner = Url::parse(path());
    if (inner.ok() && (inner->protocol() == "http:" || inner->protocol() == "https:")) return inner->origin();
    return "null";
  }
  // File URLs, non-special schemes and URLs without a host all get the opaque origin "null".
  if (!is_special() || scheme == "file" || host_kind_ == HostKind::None) return "null";
  std::string origin(scheme);
  origin.append("://");
  origin.append(href_, host_start_, (port_ ? path_start_ : host_end_) - host_start_);
  return origin;
}

// Offsets are 32-bit: components beyond this size are not applied.
constexpr std::size_t MAX_COMPONENT = std::size_t{1} << 28;

void Url::set_query(std::optional<std::string_view> query) {
  // A default-constructed Url (empty href_) and oversized components are left unchanged, with no
  // error reported.
  if (href_.empty() || (query && query->size() > MAX_COMPONENT) || href_.size() > MAX_COMPONENT * 4) return;
  // The fragment is saved first, because the resize below cuts off both the query and the
  // fragment.
  std::string fragment_part = fragment_start_ ? href_.substr(*fragment_start_) : std::string();
  href_.resize(path_end());
  query_start_.reset();
  if (query) {
    query_start_ = static_cast<std::uint32_t>(href_.size());
    href_.push_back('?');
    // The encode set depends on whether the scheme is special, as the parser's query state does.
    append_percent_encoded(href_, clean_component(*query),
                                       is_special() ? SpecialQuerySet : QuerySet);
  }
  // At this point fragment_start_ only flags that a fragment existed; its old offset is stale and
  // is replaced with the new position.
  if (fragment_start_) {
    fragment_start_ = static_cast<std::uint32_t>(href_.size());
    href_.append(fragment_part);
  }
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (href_.empty() || (fragment && fragment->size() > MAX_COMPONENT) || href_.size() > MAX_COMPONENT * 4) return;
  // Cutting href_ at the old '#' removes only the fragment, so every earlier offset stays valid.
  if (fragment_start_) href_.resize(*fragment_start_);
  fragment_start_.reset();
  if (fragment) {
    fragment_start_ = static_cast<std::uint32_t>(href_.size());
    href_.push_back('#');
    append_percent_encoded(href_, clean_component(*fragment), FragmentSet);
  }
}

}  // namespace quenlow::seo_analyzer::url
