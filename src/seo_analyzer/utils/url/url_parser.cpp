#include "seo_analyzer/utils/url/url_parser.h"

#include <string>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/url/host.h"
#include "seo_analyzer/utils/url/percent_encoding.h"

namespace quenlow::seo_analyzer::url {

namespace {

constexpr int END_OF_INPUT = -1;
constexpr std::size_t MAX_INPUT = std::size_t{1} << 28;
constexpr std::size_t SCRATCH_KEEP = 1u << 16;  // larger scratch buffers are released after use

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_dot_2e(std::string_view s, std::size_t i) {
  return s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E');
}
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && is_dot_2e(s, 0));
}
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && is_dot_2e(s, 1)) || (is_dot_2e(s, 0) && s[3] == '.');
    case 6: return is_dot_2e(s, 0) && is_dot_2e(s, 3);
    default: return false;
  }
}

void release_if_large(std::string& s) {
  if (s.capacity() > SCRATCH_KEEP) std::string().swap(s);
}

// The URL record while parsing. The path is kept serialized: every segment
// is preceded by '/', so the empty list is "" and the list [""] is "/".
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string path;
  std::string query;
  std::string fragment;
  bool has_host = false;
  HostKind host_kind = HostKind::None;
  int port = -1;
  bool opaque_path = false;
  bool has_query = false;
  bool has_fragment = false;

  void reset() {
    scheme.clear();
    username.clear();
    password.clear();
    host.clear();
    path.clear();
    query.clear();
    fragment.clear();
    has_host = false;
    host_kind = HostKind::None;
    port = -1;
    opaque_path = false;
    has_query = false;
    has_fragment = false;
  }
  void release_large() {
    for (std::string* s : {&scheme, &username, &password, &host, &path, &query, &fragment}) release_if_large(*s);
  }

  void shorten_path() {
    if (path.empty()) return;
    std::size_t last = path.rfind('/');
    if (scheme == "file" && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
      return;
    path.resize(last);
  }
};

struct Scratch {
  std::string input;
  Record record;
};

// URL Standard, basic URL parser, its first steps: leading and trailing C0
// controls and spaces go, and tabs and newlines anywhere go. Ill-formed UTF-8
// becomes U+FFFD. Copies only when something changes.
std::string_view preprocess(std::string_view in, std::string& buffer) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  for (char ch : in) {
    const auto u = static_cast<unsigned char>(ch);
    if (u - 0x20u < 0x60u) [[likely]] continue;  // printable ASCII
    has_tab_or_newline |= u == '\t' || u == '\n' || u == '\r';
    has_non_ascii |= u >= 0x80;
  }
  if (has_tab_or_newline) {
    buffer.clear();
    for (char ch : in)
      if (ch != '\t' && ch != '\n' && ch != '\r') buffer.push_back(ch);
    in = buffer;
  }
  if (has_non_ascii && !text::is_valid_utf8(in)) {
    buffer = text::to_valid_utf8(in);
    in = buffer;
  }
  return in;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

bool UrlParser::is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

int UrlParser::default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return -1;
}

namespace {

// Views of a parsed URL's parts, for copying from the base.
struct BaseView {
  std::string_view scheme, username, password, host, path, query;
  bool has_host, has_query, opaque_path;
  HostKind host_kind;
  int port;
};

// The URL Standard's basic URL parser as a state machine over the
// preprocessed input, without state overrides. Where the standard moves one
// code point at a time, a branch may consume a whole run that no later code
// point of the same state could change (a scheme, an authority, a path
// segment, a query).
UrlError run(std::string_view in, const BaseView* base, Record& r) {
  const std::size_t n = in.size();
  std::size_t p = 0;
  State state = State::SchemeStart;
  bool special = false;
  bool is_file = false;
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : END_OF_INPUT; };

  auto copy_authority = [&] {
    r.username.assign(base->username);
    r.password.assign(base->password);
    r.has_host = base->has_host;
    r.host.assign(base->host);
    r.host_kind = base->host_kind;
    r.port = base->port;
  };
  auto copy_path_and_query = [&] {
    r.path.assign(base->path);
    r.has_query = base->has_query;
    r.query.assign(base->query);
  };
  auto start_query = [&] {
    r.has_query = true;
    r.query.clear();
    state = State::Query;
  };
  auto start_fragment = [&] {
    r.has_fragment = true;
    r.fragment.clear();
    state = State::Fragment;
  };
  auto set_host = [&](std::string_view text) -> UrlError {
    HostKind kind;
    UrlError e = parse_host(text, special, r.host, kind);
    if (e != UrlError::None) return e;
    r.has_host = true;
    r.host_kind = kind;
    return UrlError::None;
  };

  for (;;) {
    const int c = at(p);
    switch (state) {
      // URL Standard, basic URL parser, "scheme start state": an ASCII letter starts the scheme; anything else means
      // the input has none.
      case State::SchemeStart:
        if (is_alpha(c)) {
          r.scheme.push_back(text::ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
          ++p;
        } else {
          state = State::NoScheme;
        }
        break;

      // URL Standard, basic URL parser, "scheme state": the rest of the scheme (taken as one run), then at ":" the
      // state that the scheme and the base decide; any other character means there was no scheme after all, and
      // parsing restarts.
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          std::size_t e = p;
          while (e < n) {
            const int d = static_cast<unsigned char>(in[e]);
            if (!(is_alpha(d) || is_digit(d) || d == '+' || d == '-' || d == '.')) break;
            ++e;
          }
          const std::size_t old_size = r.scheme.size();
          r.scheme.append(in.substr(p, e - p));
          for (std::size_t i = old_size; i < r.scheme.size(); ++i) r.scheme[i] = text::ascii_lower(r.scheme[i]);
          p = e;
        } else if (c == ':') {
          special = UrlParser::is_special_scheme(r.scheme);
          is_file = r.scheme == "file";
          if (is_file) {
            state = State::File;
            ++p;
          } else if (special && base != nullptr && base->scheme == r.scheme) {
            state = State::SpecialRelativeOrAuthority;
            ++p;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
            ++p;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            p += 2;
          } else {
            r.opaque_path = true;
            state = State::OpaquePath;
            ++p;
          }
        } else {
          r.scheme.clear();
          state = State::NoScheme;
          p = 0;
        }
        break;

      // URL Standard, basic URL parser, "no scheme state": a relative reference, resolved against the base (only a
      // fragment may follow an opaque base path).
      case State::NoScheme:
        if (base == nullptr) return UrlError::RelativeWithoutBase;
        if (base->opaque_path) {
          if (c != '#') return UrlError::RelativeWithOpaqueBase;
          r.scheme.assign(base->scheme);
          special = UrlParser::is_special_scheme(r.scheme);
          r.path.assign(base->path);
          r.opaque_path = true;
          r.has_query = base->has_query;
          r.query.assign(base->query);
          start_fragment();
          ++p;
        } else if (base->scheme != "file") {
          state = State::Relative;
        } else {
          state = State::File;
        }
        break;

      // URL Standard, basic URL parser, "special relative or authority state": "//" starts an authority, anything else
      // is relative.
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          p += 2;
        } else {
          state = State::Relative;
        }
        break;

      // URL Standard, basic URL parser, "path or authority state": a second "/" starts an authority, anything else is
      // a path.
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          state = State::Path;
        }
        break;

      // URL Standard, basic URL parser, "relative state": the scheme, and unless a slash follows, the base's
      // authority, path and query.
      case State::Relative:
        r.scheme.assign(base->scheme);
        special = UrlParser::is_special_scheme(r.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
          ++p;
          break;
        }
        copy_authority();
        copy_path_and_query();
        if (c == '?') {
          start_query();
          ++p;
        } else if (c == '#') {
          start_fragment();
          ++p;
        } else if (c != END_OF_INPUT) {
          r.has_query = false;
          r.query.clear();
          r.shorten_path();
          state = State::Path;
        } else {
          return UrlError::None;
        }
        break;

      // URL Standard, basic URL parser, "relative slash state": another slash starts an authority; otherwise the
      // base's authority is kept.
      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          copy_authority();
          state = State::Path;
        }
        break;

      // URL Standard, basic URL parser, "special authority slashes state": skips the "//" of a special scheme when
      // present.
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') p += 2;
        break;

      // URL Standard, basic URL parser, "special authority ignore slashes state": skips any further slashes and
      // backslashes.
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') state = State::Authority;
        else ++p;
        break;

      // URL Standard, basic URL parser, "authority state", with the "host state" and the "port state": the whole
      // authority at once (credentials up to its last "@", then the host, then an optional port).
      case State::Authority: {
        // The authority runs to the first '/', '?', '#' (or '\' for special
        // schemes); credentials end at its last '@'.
        std::size_t end = p;
        std::size_t last_at = std::string_view::npos;
        for (; end < n; ++end) {
          char ch = in[end];
          if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
          if (ch == '@') last_at = end;
        }
        std::size_t host_start = p;
        if (last_at != std::string_view::npos) {
          std::string_view userinfo = in.substr(p, last_at - p);
          std::size_t colon = userinfo.find(':');
          append_percent_encoded(r.username, userinfo.substr(0, colon), UserinfoSet);
          if (colon != std::string_view::npos)
            append_percent_encoded(r.password, userinfo.substr(colon + 1), UserinfoSet);
          host_start = last_at + 1;
          if (host_start == end) return UrlError::EmptyHost;
        }
        // The host runs to a ':' outside brackets.
        std::size_t host_end = host_start;
        bool in_brackets = false;
        for (; host_end < end; ++host_end) {
          char ch = in[host_end];
          if (ch == ':' && !in_brackets) break;
          if (ch == '[') in_brackets = true;
          else if (ch == ']') in_brackets = false;
        }
        std::string_view host_text = in.substr(host_start, host_end - host_start);
        if (host_end < end) {
          if (host_text.empty()) return UrlError::EmptyHost;
          if (UrlError e = set_host(host_text); e != UrlError::None) return e;
          std::uint32_t port = 0;
          bool any_digit = false;
          for (std::size_t i = host_end + 1; i < end; ++i) {
            int d = static_cast<unsigned char>(in[i]);
            if (!is_digit(d)) return UrlError::InvalidPort;
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            if (port > 65535) return UrlError::InvalidPort;
            any_digit = true;
          }
          if (any_digit) r.port = static_cast<int>(port) == UrlParser::default_port(r.scheme) ? -1 : static_cast<int>(port);
        } else {
          if (special && host_text.empty()) return UrlError::EmptyHost;
          if (UrlError e = set_host(host_text); e != UrlError::None) return e;
        }
        state = State::PathStart;
        p = end;
        break;
      }

      // URL Standard, basic URL parser, "file state": a file URL; without a slash, a relative reference against a file
      // base.
      case State::File:
        r.scheme.assign("file");
        special = true;
        is_file = true;
        r.has_host = true;
        r.host_kind = HostKind::Empty;
        r.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
          ++p;
        } else if (base != nullptr && base->scheme == "file") {
          r.has_host = base->has_host;
          r.host.assign(base->host);
          r.host_kind = base->host_kind;
          copy_path_and_query();
          if (c == '?') {
            start_query();
            ++p;
          } else if (c == '#') {
            start_fragment();
            ++p;
          } else if (c != END_OF_INPUT) {
            r.has_query = false;
            r.query.clear();
            if (!starts_with_windows_drive_letter(in.substr(p))) r.shorten_path();
            else r.path.clear();
            state = State::Path;
          } else {
            return UrlError::None;
          }
        } else {
          state = State::Path;
        }
        break;

      // URL Standard, basic URL parser, "file slash state": a second slash starts a host; otherwise the base's host
      // (and drive letter) is kept.
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          ++p;
          break;
        }
        if (base != nullptr && base->scheme == "file") {
          r.has_host = base->has_host;
          r.host.assign(base->host);
          r.host_kind = base->host_kind;
          if (!starts_with_windows_drive_letter(in.substr(p)) && !base->path.empty()) {
            std::string_view first = base->path.substr(1, base->path.find('/', 1) - 1);
            if (is_normalized_windows_drive_letter(first)) {
              r.path.push_back('/');
              r.path.append(first);
            }
          }
        }
        state = State::Path;
        break;

      // URL Standard, basic URL parser, "file host state": the host of a file URL; "localhost" means the empty host,
      // and a Windows drive letter starts the path instead.
      case State::FileHost: {
        std::size_t end = p;
        while (end < n && in[end] != '/' && in[end] != '\\' && in[end] != '?' && in[end] != '#') ++end;
        std::string_view buffer = in.substr(p, end - p);
        if (is_windows_drive_letter(buffer)) {
          // "file://C:/x": the drive letter starts the path.
          state = State::Path;
          break;
        }
        if (!buffer.empty()) {
          if (UrlError e = set_host(buffer); e != UrlError::None) return e;
          if (r.host == "localhost") {
            r.host.clear();
            r.host_kind = HostKind::Empty;
          }
        } else {
          r.has_host = true;
          r.host.clear();
          r.host_kind = HostKind::Empty;
        }
        state = State::PathStart;
        p = end;
        break;
      }

      // URL Standard, basic URL parser, "path start state": where the path begins.
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c == '/' || c == '\\') ++p;
        } else if (c == '?') {
          start_query();
          ++p;
        } else if (c == '#') {
          start_fragment();
          ++p;
        } else if (c != END_OF_INPUT) {
          state = State::Path;
          if (c == '/') ++p;
        } else {
          return UrlError::None;
        }
        break;

      // URL Standard, basic URL parser, "path state": one segment at a time, with "." and ".." segments resolved.
      case State::Path:
        for (;;) {
          std::size_t e = p;
          for (; e < n; ++e) {
            char ch = in[e];
            if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
          }
          std::string_view segment = in.substr(p, e - p);
          const int t = at(e);
          const bool slash = t == '/' || (special && t == '\\');
          if (is_double_dot(segment)) {
            r.shorten_path();
            if (!slash) r.path.push_back('/');
          } else if (is_single_dot(segment)) {
            if (!slash) r.path.push_back('/');
          } else if (is_file && r.path.empty() && is_windows_drive_letter(segment)) {
            r.path.push_back('/');
            r.path.push_back(segment[0]);
            r.path.push_back(':');
          } else {
            r.path.push_back('/');
            append_percent_encoded(r.path, segment, PathSet);
          }
          if (t == END_OF_INPUT) return UrlError::None;
          p = e + 1;
          if (t == '?') {
            start_query();
            break;
          }
          if (t == '#') {
            start_fragment();
            break;
          }
        }
        break;

      // URL Standard, basic URL parser, "opaque path state": the rest up to "?" or "#", percent-encoded with the C0
      // control set.
      case State::OpaquePath: {
        std::size_t e = p;
        while (e < n && in[e] != '?' && in[e] != '#') ++e;
        std::string_view text = in.substr(p, e - p);
        // A space right before the query or fragment is encoded so that it
        // survives removing them.
        if (e < n && !text.empty() && text.back() == ' ') {
          append_percent_encoded(r.path, text.substr(0, text.size() - 1), C0ControlSet);
          r.path.append("%20");
        } else {
          append_percent_encoded(r.path, text, C0ControlSet);
        }
        if (e >= n) return UrlError::None;
        if (in[e] == '?') start_query();
        else start_fragment();
        p = e + 1;
        break;
      }

      // URL Standard, basic URL parser, "query state": up to "#", percent-encoded with the (special-)query set.
      case State::Query: {
        std::size_t e = in.find('#', p);
        if (e == std::string_view::npos) e = n;
        append_percent_encoded(r.query, in.substr(p, e - p),
                                           special ? SpecialQuerySet : QuerySet);
        if (e >= n) return UrlError::None;
        start_fragment();
        p = e + 1;
        break;
      }

      // URL Standard, basic URL parser, "fragment state": the rest, percent-encoded with the fragment set.
      case State::Fragment:
        append_percent_encoded(r.fragment, in.substr(p), FragmentSet);
        return UrlError::None;
    }
  }
}

}  // namespace

Result<Url> UrlParser::parse(std::string_view raw, const Url* base_url) {
  thread_local Scratch scratch;
  std::string_view in = preprocess(raw, scratch.input);
  // Offsets are 32-bit and encoding can triple the length.
  if (in.size() > MAX_INPUT) {
    release_if_large(scratch.input);
    return Error::message(url_error_text(UrlError::TooLong));
  }
  Record& r = scratch.record;
  r.reset();

  BaseView base_view;
  const BaseView* base = nullptr;
  if (base_url != nullptr && !base_url->href_.empty()) {
    const Url& b = *base_url;
    std::string_view href = b.href_;
    const bool has_host = b.host_kind_ != HostKind::None;
    base_view.scheme = href.substr(0, b.scheme_end_);
    base_view.has_host = has_host;
    if (has_host) {
      const std::uint32_t user_start = b.scheme_end_ + 3;
      base_view.username = href.substr(user_start, b.username_end_ - user_start);
      if (b.username_end_ < b.host_start_ && href[b.username_end_] == ':')
        base_view.password = href.substr(b.username_end_ + 1, b.host_start_ - 1 - (b.username_end_ + 1));
      base_view.host = href.substr(b.host_start_, b.host_end_ - b.host_start_);
    }
    base_view.host_kind = b.host_kind_;
    base_view.port = b.port_ ? static_cast<int>(*b.port_) : -1;
    const std::size_t path_end = b.query_start_ ? *b.query_start_ : b.fragment_start_ ? *b.fragment_start_ : href.size();
    base_view.path = href.substr(b.path_start_, path_end - b.path_start_);
    base_view.has_query = b.query_start_.has_value();
    if (b.query_start_) {
      const std::size_t query_end = b.fragment_start_ ? *b.fragment_start_ : href.size();
      base_view.query = href.substr(*b.query_start_ + 1, query_end - *b.query_start_ - 1);
    }
    base_view.opaque_path = b.opaque_path_;
    base = &base_view;
  }

  const UrlError error = run(in, base, r);
  if (error != UrlError::None) {
    r.release_large();
    release_if_large(scratch.input);
    return Error::message(url_error_text(error));
  }

  // Serialize the record into one string and note where each part starts.
  Url url;
  std::string& out = url.href_;
  std::string port_text = r.port >= 0 ? std::to_string(r.port) : std::string();
  const bool has_credentials = !r.username.empty() || !r.password.empty();
  const bool dot_prefix = !r.has_host && !r.opaque_path && r.path.size() > 1 && r.path[1] == '/';
  out.reserve(r.scheme.size() + 1 + (r.has_host ? 2 : 0) + r.username.size() + r.password.size() + 2 +
              r.host.size() + 1 + port_text.size() + (dot_prefix ? 2 : 0) + r.path.size() + 1 + r.query.size() + 1 +
              r.fragment.size());
  out.append(r.scheme);
  url.scheme_end_ = static_cast<std::uint32_t>(out.size());
  out.push_back(':');
  if (r.has_host) {
    out.append("//");
    if (has_credentials) {
      out.append(r.username);
      url.username_end_ = static_cast<std::uint32_t>(out.size());
      if (!r.password.empty()) {
        out.push_back(':');
        out.append(r.password);
      }
      out.push_back('@');
    } else {
      url.username_end_ = static_cast<std::uint32_t>(out.size());
    }
    url.host_start_ = static_cast<std::uint32_t>(out.size());
    out.append(r.host);
    url.host_end_ = static_cast<std::uint32_t>(out.size());
    if (r.port >= 0) {
      out.push_back(':');
      out.append(port_text);
      url.port_ = static_cast<std::uint16_t>(r.port);
    }
  } else {
    url.username_end_ = url.host_start_ = url.host_end_ = static_cast<std::uint32_t>(out.size());
    // "/." keeps a path that starts with "//" from reading as a host.
    if (dot_prefix) out.append("/.");
  }
  url.path_start_ = static_cast<std::uint32_t>(out.size());
  out.append(r.path);
  if (r.has_query) {
    url.query_start_ = static_cast<std::uint32_t>(out.size());
    out.push_back('?');
    out.append(r.query);
  }
  if (r.has_fragment) {
    url.fragment_start_ = static_cast<std::uint32_t>(out.size());
    out.push_back('#');
    out.append(r.fragment);
  }
  url.host_kind_ = r.has_host ? r.host_kind : HostKind::None;
  url.opaque_path_ = r.opaque_path;
  r.release_large();
  release_if_large(scratch.input);
  return url;
}

}  // namespace quenlow::seo_analyzer::url
