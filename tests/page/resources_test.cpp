#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/utils/html/dom.h"

namespace quenlow::seo_analyzer {
namespace {

// Internal versus external is judged against the site given to the constructor, while page_url
// only serves as the base for relative addresses. Every page URL used in this file is absolute, so
// value() on its parse result holds. A failed extract is reported without stopping the test, and
// the partly filled data is still returned.
ResourceData extract(const std::string& html, const std::string& page_url = "https://example.com/a/b/page.html") {
  ResourceData data(url::Url::parse("https://example.com").value());
  const auto document = html::Document::parse(html);
  EXPECT_TRUE(data.extract(document, url::Url::parse(page_url).value()).ok());
  return data;
}

TEST(ResourceData, LinkClassification) {
  struct Case {
    const char* href;  // attribute value as written in the page (HTML-escaped)
    // The exact text expected in the list. It differs from href where the URL was resolved,
    // lower-cased or cleaned.
    const char* stored;
    // Selects the list that must hold stored; the other list must stay empty.
    bool internal;
  };
  const Case cases[] = {
      {"https://example.com/x", "https://example.com/x", true},
      {"http://example.com/x", "http://example.com/x", false},
      {"https://www.example.com/x", "https://www.example.com/x", true},
      {"HTTPS://EXAMPLE.COM", "https://example.com/", true},
      {"https://blog.example.com/", "https://blog.example.com/", false},
      {"https://wwwexample.com/", "https://wwwexample.com/", false},
      {"mailto:someone@example.com", "mailto:someone@example.com", false},
      {"MAILTO:someone@example.com", "mailto:someone@example.com", false},
      {"tel:+123", "tel:+123", false},
      {"javascript:void(0)", "javascript:void(0)", false},
      {"", "https://example.com/a/b/page.html", true},
      {"#top", "https://example.com/a/b/page.html#top", true},
      {"?q=1", "https://example.com/a/b/page.html?q=1", true},
      {"other.html", "https://example.com/a/b/other.html", true},
      {"../up.html", "https://example.com/a/up.html", true},
      {"/root.html", "https://example.com/root.html", true},
      {"//cdn.example.net/x", "https://cdn.example.net/x", false},
      {"//www.example.com/y", "https://www.example.com/y", true},
      {"&quot;https://example.com/q\\&quot;", "https://example.com/q", true},
      {"\\/docs\\/x", "https://example.com/docs/x", true},
      {"ftp://example.com/file", "ftp://example.com/file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    // The attribute is wrapped in double quotes; the &quot; case depends on the parser decoding
    // the entity.
    const auto data = extract(std::string("<a href=\"") + c.href + "\">x</a>");
    const auto& expected_list = c.internal ? data.internal_links : data.external_links;
    const auto& other_list = c.internal ? data.external_links : data.internal_links;
    // Comparing with a one-element vector also proves that the link was added exactly once.
    EXPECT_EQ(expected_list, std::vector<std::string>{c.stored});
    EXPECT_TRUE(other_list.empty());
  }
}

TEST(ResourceData, RelativeLinkOnADeepPageResolvesUnderThatPage) {
  // The image src resolves like the link, so both land in /books/guide/ beside the page.
  const auto data = extract("<a href=\"chapter-2.html\">next</a><img src=\"fig.png\">",
                            "https://example.com/books/guide/chapter-1.html");
  EXPECT_EQ(data.internal_links, std::vector<std::string>{"https://example.com/books/guide/chapter-2.html"});
  EXPECT_EQ(data.images, std::vector<std::string>{"https://example.com/books/guide/fig.png"});
}

TEST(ResourceData, BaseElementSetsTheResolutionBase) {
  const auto data = extract("<head><base href=\"/static/\"></head><a href=\"x.html\">x</a>");
  EXPECT_EQ(data.internal_links, std::vector<std::string>{"https://example.com/static/x.html"});
}

// A <base href> that cannot serve as a base (a data: or javascript: URL, a
// URL with an opaque path, or no URL at all) is ignored, as browsers do:
// relative links resolve against the page's own URL.
TEST(ResourceData, BaseThatCannotServeFallsBackToThePageUrl) {
  struct Case {
    const char* base;
    const char* stored;
    bool internal;
  };
  // Scheme matching is case-blind (DATA:), and a base such as javascript:/static/ is ignored even
  // though its remainder looks like a path. A relative base like ../static/ is first resolved
  // against the page, giving /a/static/. A base on another host makes the link external.
  const Case cases[] = {
      {"data:text/html,hello", "https://example.com/a/b/x.html", true},
      {"DATA:/static/", "https://example.com/a/b/x.html", true},
      {"javascript:void(0)", "https://example.com/a/b/x.html", true},
      {"javascript:/static/", "https://example.com/a/b/x.html", true},
      {"mailto:someone@example.com", "https://example.com/a/b/x.html", true},
      {"https://[broken/", "https://example.com/a/b/x.html", true},
      {"../static/", "https://example.com/a/static/x.html", true},
      {"https://cdn.example.net/assets/", "https://cdn.example.net/assets/x.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // The img uses the same x.html so that images, which have no internal/external split, must
    // resolve exactly as the anchor does.
    const auto data = extract(std::string("<head><base href=\"") + c.base +
                              "\"></head><a href=\"x.html\">x</a><img src=\"x.html\">");
    EXPECT_EQ(c.internal ? data.internal_links : data.external_links, std::vector<std::string>{c.stored});
    EXPECT_TRUE((c.internal ? data.external_links : data.internal_links).empty());
    EXPECT_EQ(data.images, std::vector<std::string>{c.stored});
  }
}

// A stylesheet link without an address points at nothing.
TEST(ResourceData, StylesheetLinkWithoutHrefAddsNothing) {
  // Only the second link has an href. The single entry shows that the first link was skipped
  // rather than resolved to the page URL.
  const auto data = extract(
      "<link rel=\"stylesheet\"><link rel=\"stylesheet\" href=\"/s.css\">");
  EXPECT_EQ(data.stylesheets, std::vector<std::string>{"https://example.com/s.css"});
}

// A browser fetches nothing for a stylesheet link whose address is empty
// (white space aside, or once cleaned): it lists nothing, not the page's own
// URL. The rel value is read in any ASCII case, as browsers read it.
TEST(ResourceData, StylesheetLinksAsBrowsersFetchThem) {
  struct Case {
    const char* link;
    std::vector<std::string> stylesheets;
  };
  // Values that are only white space, only quotes or only a backslash count as empty once trimmed
  // and cleaned. A lone # is a real fragment reference and resolves to the page itself. The rel
  // must be the single token stylesheet under ASCII case folding, so a value containing a
  // non-ASCII letter, or alternate stylesheet, lists nothing.
  const Case cases[] = {
      {"<link rel=\"stylesheet\" href=\"\">", {}},
      {"<link rel=\"stylesheet\" href=\" \t\n \">", {}},
      {"<link rel=\"stylesheet\" href='\"\"'>", {}},
      {"<link rel=\"stylesheet\" href=\"\\\">", {}},
      {"<link rel=\"stylesheet\" href=\"#\">", {"https://example.com/a/b/page.html#"}},
      {"<link rel=\"stylesheet\" href=\" s.css \">", {"https://example.com/a/b/s.css"}},
      {"<link rel=\"StyleSheet\" href=\"/s.css\">", {"https://example.com/s.css"}},
      {"<LINK REL=\"STYLESHEET\" HREF=\"/s.css\">", {"https://example.com/s.css"}},
      {"<link rel=\"Style\u0160heet\" href=\"/s.css\">", {}},
      {"<link rel=\"alternate stylesheet\" href=\"/s.css\">", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(extract(c.link).stylesheets, c.stylesheets);
  }
}

TEST(ResourceData, ResourceListsKeepOrderAndDuplicates) {
  // Several inputs add nothing here: a rel that holds more than stylesheet (stylesheet preload), a
  // rel of preload, a script without src, an img with only data-src, and an anchor without href.
  const auto data = extract(
      "<link rel=\"stylesheet\" href=\"/s.css\"><link rel=\"stylesheet preload\" href=\"/no.css\">"
      "<link rel=\"preload\" href=\"/no2.css\">"
      "<script src=\"//cdn.example.net/app.js\"></script><script>inline()</script>"
      "<img src=\"/i.png\"><img data-src=\"/lazy.png\">"
      "<a href=\"/a\">a</a><a href=\"https://other.org/\">o</a><a href=\"/a\">a</a><a href=\"/a\">a</a><a>no</a>");
  EXPECT_EQ(data.stylesheets, std::vector<std::string>{"https://example.com/s.css"});
  EXPECT_EQ(data.scripts, std::vector<std::string>{"https://cdn.example.net/app.js"});
  EXPECT_EQ(data.images, std::vector<std::string>{"https://example.com/i.png"});
  // The three anchors to /a are all kept, so the lists are not deduplicated.
  EXPECT_EQ(data.internal_links,
            (std::vector<std::string>{"https://example.com/a", "https://example.com/a", "https://example.com/a"}));
  // Internal links come first and external links follow, each group in document order.
  EXPECT_EQ(data.get_all_links(),
            (std::vector<std::string>{"https://example.com/a", "https://example.com/a", "https://example.com/a",
                                      "https://other.org/"}));
}

TEST(ResourceData, CleanUrl) {
  // Surrounding double quotes are stripped in pairs repeatedly, and each \/ becomes /.
  EXPECT_EQ(ResourceData::clean_url("\"\"https:\\/\\/x.org\\/a\"\""), "https://x.org/a");
  // Quotes are only removed when they sit at both ends of the whole value. The spaces here stop
  // that, and the spaces themselves are not trimmed.
  EXPECT_EQ(ResourceData::clean_url(" \"a\" "), " \"a\" ");
  // A value made only of quotes cleans to nothing.
  EXPECT_EQ(ResourceData::clean_url("\"\""), "");
}

}  // namespace
}  // namespace quenlow::seo_analyzer
