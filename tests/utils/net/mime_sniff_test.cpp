/*
 * Checks how is_html_or_xml decides whether a response is a page worth parsing, from its
 * Content-Type essence or, failing that, from its first bytes. The table test sets a type that
 * names a type, which decides whatever the body holds, against no type or a value that names none,
 * where only a signature after leading white space counts. A second test pins
 * is_html_or_xml_type's three results, which tell is_html_or_xml whether the type alone decides.
 */
#include "seo_analyzer/utils/net/mime_sniff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenlow::seo_analyzer::net {
namespace {

// The explicit length of 16 keeps the embedded zero bytes, which would otherwise end the string at
// the first one.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST(IsHtmlOrXml, ByTypeOrByTheFirstBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> essence;
    std::string body;
    bool page;
  };
  // Each row gives a name printed on failure, the essence (nullopt for no header), the body and
  // the expected answer.
  const Case cases[] = {
      // A Content-Type that names a type decides, whatever the body.
      {"text/html", "text/html", PNG, true},
      {"XHTML", "application/xhtml+xml", "", true},
      {"text/xml", "text/xml", "", true},
      {"application/xml", "application/xml", "", true},
      {"a +xml type", "application/rss+xml", "", true},
      {"SVG is XML", "image/svg+xml", "", true},
      {"an image", "image/png", PNG, false},
      {"a PDF", "application/pdf", "%PDF-1.7", false},
      {"JSON", "application/json", "{\"a\": 1}", false},
      {"plain text that looks like HTML", "text/plain", "<html><body>Hi</body></html>", false},
      {"an octet stream of HTML", "application/octet-stream", "<html>", false},
      // Without a type the body decides: the HTML and XML signatures after
      // leading white-space bytes.
      {"no type, a doctype", std::nullopt, "\r\n\t <!doctype html><html>", true},
      {"no type, <HTML>", std::nullopt, "<HTML>", true},
      {"no type, <p followed by a space", std::nullopt, "<p class=x>", true},
      {"no type, a comment", std::nullopt, "<!-- x --><div>", true},
      {"no type, <h1>", std::nullopt, "<H1>Title</H1>", true},
      {"no type, an XML declaration", std::nullopt, "  <?xml version=\"1.0\"?><urlset/>", true},
      {"no type, an XML declaration in capitals", std::nullopt, "<?XML version=\"1.0\"?>", false},
      {"no type, a tag name that only begins like one", std::nullopt, "<pre>", false},
      {"no type, <p at the very end", std::nullopt, "<p", false},
      {"no type, <!--x", std::nullopt, "<!--x-->", false},
      {"no type, a byte order mark first", std::nullopt, "\xEF\xBB\xBF<html>", false},
      {"no type, text", std::nullopt, "Hello <b>world</b>", false},
      {"no type, an image", std::nullopt, PNG, false},
      {"no type, nothing", std::nullopt, "", false},
      {"no type, the signature past the sniffed bytes", std::nullopt, std::string(1445, ' ') + "<html>", false},
      // Values that name no type are taken as no type.
      {"an empty value", "", "<html>", true},
      {"a bare word", "html", "<html>", true},
      {"unknown/unknown", "unknown/unknown", "<html>", true},
      {"application/unknown", "application/unknown", "{}", false},
      {"*/*", "*/*", "<?xml?>", true},
      {"a space in the subtype", "text/ html", "<body>", true},
  };
  // The optional<string_view> points into the case's own string, which lives as long as the array,
  // so the view stays valid for the call.
  for (const Case& c : cases) {
    const std::optional<std::string_view> essence =
        c.essence ? std::optional<std::string_view>(*c.essence) : std::nullopt;
    EXPECT_EQ(is_html_or_xml(essence, c.body), c.page) << c.name;
  }
}

// true or false means the type alone decides; nullopt means it names no type, as with a missing
// value, a wildcard or "text/" with an empty subtype, and the body must decide.
TEST(IsHtmlOrXmlType, NoneWhenTheBodyHasToDecide) {
  EXPECT_EQ(is_html_or_xml_type("text/html"), true);
  EXPECT_EQ(is_html_or_xml_type("image/png"), false);
  EXPECT_EQ(is_html_or_xml_type(std::nullopt), std::nullopt);
  EXPECT_EQ(is_html_or_xml_type("*/*"), std::nullopt);
  EXPECT_EQ(is_html_or_xml_type("text/"), std::nullopt);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
