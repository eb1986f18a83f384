/*
 * Checks the URL parser through its public interface: joining references to a page, reading
 * components, file URLs, international and numeric hosts, error texts, form-decoded query pairs,
 * and the query and fragment setters. Most tests are tables of inputs paired with expected
 * serialisations or components. must_parse turns a failed parse into a non-fatal failure, so the
 * remaining rows still run. The setter tests reparse each href after an edit, so that the offsets
 * kept by an edited Url must match those of a fresh parse.
 */
#include "seo_analyzer/utils/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quenlow::seo_analyzer::url {
namespace {

// Records a non-fatal failure with the error text and returns a default-constructed Url, so one
// bad row does not end the test.
Url must_parse(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error().text());
  return url.ok() ? *url : Url();
}

TEST(Url, JoinsReferencesAgainstADeepPage) {
  const Url page = must_parse("https://example.com/a/b/c/page.html?x=1#top");
  struct Case {
    const char* reference;
    const char* expected;
  };
  // Dot segments cannot climb above the root: five ../ from /a/b/c/page.html end at /z. An empty
  // reference keeps the path and query but drops the fragment. https:rel has the base's scheme and
  // is read as a relative path, while http:rel has another scheme and becomes a URL with host rel.
  const Case cases[] = {
      {"../x", "https://example.com/a/b/x"},
      {"../../../../../z", "https://example.com/z"},
      {"x/../../y", "https://example.com/a/b/y"},
      {"./", "https://example.com/a/b/c/"},
      {"other.html", "https://example.com/a/b/c/other.html"},
      {"/root", "https://example.com/root"},
      {"#frag", "https://example.com/a/b/c/page.html?x=1#frag"},
      {"?q", "https://example.com/a/b/c/page.html?q"},
      {"", "https://example.com/a/b/c/page.html?x=1"},
      {"//other.org/p", "https://other.org/p"},
      {"\\\\other.org\\p\\q", "https://other.org/p/q"},
      {"https:rel", "https://example.com/a/b/c/rel"},
      {"http:rel", "http://rel/"},
      {"HTTP://Example.COM:80/A/%7e", "http://example.com/A/%7e"},
      {"  https://x.org/\n a\tb ", "https://x.org/%20ab"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"tel:+1 555", "tel:+1 555"},
      {"/p a th/é?q=é r#f g", "https://example.com/p%20a%20th/%C3%A9?q=%C3%A9%20r#f%20g"},
  };
  for (const auto& c : cases) {
    auto joined = page.join(c.reference);
    // ASSERT leaves the test at the first reference that fails, because joined holds no URL to
    // read.
    ASSERT_TRUE(joined.ok()) << c.reference << ": " << joined.error().text();
    EXPECT_EQ(joined->href(), c.expected) << "reference " << c.reference;
  }
}

TEST(Url, ComponentsOfParsedUrls) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
    std::optional<std::string> domain;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> port_or_default;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  // A port equal to the scheme's default is reported as empty by port() but as the default by
  // port_or_known_default(). domain() is empty for IP hosts. A non-special host such as H%41 is
  // kept as written, and a file URL without a host has an empty host rather than none.
  const std::vector<Case> cases = {
      {"https://EXAMPLE.com:443/a?b#c", "example.com", "example.com", std::nullopt, 443, "/a", "b", "c"},
      {"http://example.com:8080", "example.com", "example.com", 8080, 8080, "/", std::nullopt, std::nullopt},
      {"http://127.0.0.1:80/", "127.0.0.1", std::nullopt, std::nullopt, 80, "/", std::nullopt, std::nullopt},
      {"http://0x7f.1/", "127.0.0.1", std::nullopt, std::nullopt, 80, "/", std::nullopt, std::nullopt},
      {"http://[0:0::1]:81/", "[::1]", std::nullopt, 81, 81, "/", std::nullopt, std::nullopt},
      {"ws://h/", "h", "h", std::nullopt, 80, "/", std::nullopt, std::nullopt},
      {"wss://h/", "h", "h", std::nullopt, 443, "/", std::nullopt, std::nullopt},
      {"ftp://h:21/", "h", "h", std::nullopt, 21, "/", std::nullopt, std::nullopt},
      {"http://bücher.DE/", "xn--bcher-kva.de", "xn--bcher-kva.de", std::nullopt, 80, "/", std::nullopt, std::nullopt},
      {"http://h/?#", "h", "h", std::nullopt, 80, "/", "", ""},
      {"sc://H%41/p", "H%41", "H%41", std::nullopt, std::nullopt, "/p", std::nullopt, std::nullopt},
      {"mailto:a@b.c?subject=x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a@b.c", "subject=x",
       std::nullopt},
      {"file:///tmp/x", "", std::nullopt, std::nullopt, std::nullopt, "/tmp/x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.input);
    // Adds the input to the message of every failing EXPECT in this iteration.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.domain(), c.domain);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.port_or_known_default(), c.port_or_default);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
  }
  Url mail = must_parse("MailTo:x@y");
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_FALSE(mail.is_special());
  // Userinfo ends at the last @ and the first : splits name from password, so the earlier @ and
  // the later : become part of the password and are percent-encoded. Neither appears in the
  // origin.
  Url creds = must_parse("https://us er:p@ss:w@h/");
  EXPECT_EQ(creds.username(), "us%20er");
  EXPECT_EQ(creds.password(), "p%40ss%3Aw");
  EXPECT_EQ(creds.origin(), "https://h");
  EXPECT_EQ(creds.hostname(), "h");
}

TEST(Url, FileUrls) {
  struct Case {
    const char* input;
    const char* base;
    const char* expected;
  };
  // A Windows drive letter survives a .. and a leading /, and C| becomes C:. localhost is dropped
  // as a host, while other hosts are lowercased.
  const Case cases[] = {
      {"file:///C:/../x", nullptr, "file:///C:/x"},
      {"file://localhost/a", nullptr, "file:///a"},
      {"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar"},
      {"file://C|/d", nullptr, "file:///C:/d"},
      {"file://Server/share", nullptr, "file://server/share"},
      {"..\\..\\d", "file:///C:/a/b", "file:///C:/d"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"?q", "file:///a/b", "file:///a/b?q"},
  };
  for (const auto& c : cases) {
    // Rows with a base are joined to it; the other rows must parse as absolute URLs.
    auto url = c.base ? Url::parse(c.input, must_parse(c.base)) : Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().text();
    EXPECT_EQ(url->href(), c.expected) << c.input;
  }
}

TEST(Url, InternationalAndNumericHosts) {
  struct Case {
    const char* input;
    const char* host;
  };
  // Numeric hosts are normalised: 0300.0250.1 reads as octal 192 and 168, and its last part fills
  // the remaining two bytes as 0.1. In [1:0:0:2::3:0], which expands to 1:0:0:2:0:0:3:0, the first
  // of the two equal zero runs is the one compressed.
  const Case cases[] = {
      {"http://fa\xC3\x9F.de/", "xn--fa-hia.de"},                    // nontransitional: sharp s kept
      {"http://\xEF\xBC\xA7\xEF\xBD\x8F.com/", "go.com"},         // fullwidth letters
      {"http://a\xE3\x80\x82" "b/", "a.b"},                             // ideographic full stop
      {"http://\xEF\xBC\x91.\xEF\xBC\x92.\xEF\xBC\x93.\xEF\xBC\x94/", "1.2.3.4"},  // fullwidth digits
      {"http://XN--BCHER-KVA.de/", "xn--bcher-kva.de"},
      {"http://b%C3%BCcher.de/", "xn--bcher-kva.de"},
      {"http://ab--c.-x-/", "ab--c.-x-"},                               // hyphens are not checked
      {"http://4294967295/", "255.255.255.255"},
      {"http://0300.0250.1/", "192.168.0.1"},
      {"http://[1:0:0:2::3:0]/", "[1::2:0:0:3:0]"},
      {"http://[::ffff:1.2.3.4]/", "[::ffff:102:304]"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.input);
    EXPECT_EQ(url.hostname(), c.host) << c.input;
  }
}

TEST(Url, FailuresExplainThemselves) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Each failure must carry its fixed message. A percent-escape in a special host is decoded
  // before the domain check, so a%25b fails on a forbidden character and not as an escape.
  const Case cases[] = {
      {"/relative", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8a/", "invalid port number"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http:///", "empty host"},
      {"http://user@/", "empty host"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://xn--a.com/", "invalid international domain name"},
      {"http://xn--/", "invalid international domain name"},
      {"http://\xC2\xAD/", "invalid international domain name"},         // maps to nothing
      {"http://a\xE2\x80\x8D.com/", "invalid international domain name"},  // joiner out of context
      {"http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com/", "invalid domain character"},  // fullwidth "%41"
      {"http://0..0x300/", "invalid IPv4 address"},
      {"sc://a b/", "invalid host character"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    // url->href() in the message is evaluated only when the assertion fails, that is when url
    // holds a URL.
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().text(), c.error) << c.input;
  }
  // A relative reference cannot be joined to a base whose path is opaque.
  auto opaque = Url::parse("x", must_parse("mailto:a@b"));
  ASSERT_FALSE(opaque.ok());
  EXPECT_EQ(opaque.error().text(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, QueryPairsDecodeFormEncoding) {
  // Pairs split on &, and empty pieces are skipped. Only the first = splits a pair, + becomes a
  // space, and a malformed escape such as %zz stays as written. A decoded %FF is not valid UTF-8
  // and is replaced. The text after # is not part of the query.
  Url url = must_parse("https://h/?a=1&b=x+y&c=%C3%A9&&d&e=%FF&=v&f=%zz&a=2=3#g=h");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"}, {"b", "x y"}, {"c", "\xC3\xA9"}, {"d", ""}, {"e", "\xEF\xBF\xBD"},
      {"", "v"},  {"f", "%zz"}, {"a", "2=3"},
  };
  EXPECT_EQ(url.query_pairs(), expected);
  // A missing query and an empty query both give no pairs.
  EXPECT_TRUE(must_parse("https://h/").query_pairs().empty());
  EXPECT_TRUE(must_parse("https://h/?").query_pairs().empty());
}

TEST(Url, SettersReplaceQueryAndFragment) {
  struct Case {
    const char* input;
    std::optional<const char*> query;     // applied first
    std::optional<const char*> fragment;  // then this
    const char* expected;
  };
  const Case cases[] = {
      {"https://h/p?q#f", "q", std::nullopt, "https://h/p?q"},
      {"https://h/p?q#f", std::nullopt, "f", "https://h/p#f"},
      {"https://h/p?q#f", std::nullopt, std::nullopt, "https://h/p"},
      {"https://h/p", "a b'#", "x y`", "https://h/p?a%20b%27%23#x%20y%60"},
      {"sc://h/p", "'", "", "sc://h/p?'#"},
      {"https://h/p#f", "", "f", "https://h/p?#f"},
      {"mailto:a#f", "s", "f", "mailto:a?s#f"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.input);
    // Going through optional<string_view> keeps nullopt apart from an empty text, which the
    // setters treat differently.
    url.set_query(c.query ? std::optional<std::string_view>(*c.query) : std::nullopt);
    url.set_fragment(c.fragment ? std::optional<std::string_view>(*c.fragment) : std::nullopt);
    EXPECT_EQ(url.href(), c.expected) << c.input;
    // The result reads back the same and its offsets stay right.
    EXPECT_EQ(must_parse(url.href()), url);
    EXPECT_EQ(url.query(), must_parse(url.href()).query());
    EXPECT_EQ(url.fragment(), must_parse(url.href()).fragment());
  }
  // set_query alone must keep the fragment, and the fragment offsets must follow the new query.
  Url keeps = must_parse("https://h/p?q#f");
  keeps.set_query("n");
  EXPECT_EQ(keeps.href(), "https://h/p?n#f");
  EXPECT_EQ(keeps.fragment(), "f");
}

TEST(Url, OpaquePathSpaceBeforeQueryOrFragmentIsEncoded) {
  // The space right before ? in an opaque path is encoded as %20, so the href still reparses to
  // the same URL after the query is removed.
  Url url = must_parse("data:text/plain,a ?q");
  EXPECT_EQ(url.href(), "data:text/plain,a%20?q");
  url.set_query(std::nullopt);
  EXPECT_EQ(must_parse(url.href()), url);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::url
