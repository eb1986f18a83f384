// libFuzzer target for the URL parser: any bytes give a URL or an error, and
// every URL produced is ASCII and reads back as itself (alone and as a base).
// Built only with -DQUENLOW_FUZZ=ON and clang; see cmake/parts/fuzz.cmake.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seo_analyzer/utils/url/url.h"

using quenlow::seo_analyzer::url::Url;

namespace {

void check(const Url& url) {
  for (unsigned char c : url.href())
    if (c >= 0x80) std::abort();
  auto again = Url::parse(url.href());
  if (!again.ok() || again->href() != url.href()) std::abort();
  if (again->path() != url.path() || again->query() != url.query() || again->fragment() != url.fragment() ||
      again->host() != url.host() || again->username() != url.username() || again->password() != url.password())
    std::abort();
  (void)url.query_pairs();
  (void)url.origin();
  (void)url.host_and_port();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url base = *Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f");
  static const Url file_base = *Url::parse("file:///C:/dir/file");
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto url = Url::parse(input);
  if (url.ok()) {
    check(*url);
    // The result works as a base too.
    auto relative = Url::parse("../x?y#z", *url);
    if (relative.ok()) check(*relative);
    Url copy = *url;
    copy.set_query(input);
    copy.set_fragment(input);
    if (Url::parse(copy.href())->href() != copy.href()) std::abort();
  }
  for (const Url* b : {&base, &file_base}) {
    auto joined = Url::parse(input, *b);
    if (joined.ok()) check(*joined);
  }
  return 0;
}
