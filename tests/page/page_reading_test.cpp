// What a page's record reads from its parsed document (title, headings,
// links, images, word count, emphasis) is what the page holds as a browser
// parses it: an SVG icon's <title> is not the page's title, a template's
// contents are no part of the page, a page cut off inside markup keeps its
// text and loses only the unfinished tag, and an old page's doctype puts it
// in quirks mode, where a table does not close a p. The expected records
// follow the HTML Standard's tokenizer and tree construction, as Chromium
// builds the same pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/page/content.h"
#include "seo_analyzer/page/metadata.h"
#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/utils/content_extraction.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer {
namespace {

struct Reading {
  std::optional<std::string> title;
  TextGroups headings;
  std::vector<std::string> links;
  std::vector<std::string> images;
  std::uint64_t words = 0;
  TextGroups emphasis;  // the texts of strong, em, code and the like
};

Reading read(const std::string& page) {
  const std::string url = "https://example.com/page.html";
  const html::Document document = html::Document::parse(page);
  Reading out;
  PageMetadata metadata;
  EXPECT_TRUE(metadata.extract(document, url).ok());
  out.title = metadata.title;
  // The headings without a keyword request: no text roots, no page text.
  CrawlerConfig no_text;
  no_text.include_selectors = std::vector<std::string>{};
  ContentData content = ContentData::create(true, true);
  EXPECT_TRUE(content.process(document, no_text).ok());
  out.headings = *content.headings;
  out.emphasis = *content.additional_info;
  ResourceData resources(url::Url::parse("https://example.com/").value());
  EXPECT_TRUE(resources.extract(document, url::Url::parse(url).value()).ok());
  out.links = resources.get_all_links();
  out.images = resources.images;
  const auto text = content_extraction::extract_text_for_embedding(document, CrawlerConfig{}.text_extraction());
  EXPECT_TRUE(text.ok());
  out.words = text.ok() ? ContentData::count_words(*text) : 0;
  return out;
}

TEST(PageReading, TheRecordHoldsWhatTheParsedPageHolds) {
  struct Case {
    const char* name;
    std::string page;
    Reading expected;
  };
  const Case cases[] = {
      // document.title is the first title element in the HTML namespace.
      {"an SVG icon's title is no page title",
       "<!DOCTYPE html><html><head></head><body><button><svg><title>Close</title><path d='M0 0'/></svg></button>"
       "<p>Body text</p></body></html>",
       {std::nullopt, {}, {}, {}, 3}},
      {"an icon before the title",
       "<!DOCTYPE html><head><svg><title>Menu</title></svg><title>Tea shop</title></head><body><p>Teas</p>",
       {"Tea shop", {}, {}, {}, 4}},
      // Template contents are a fragment of their own.
      {"a title in a template in the head",
       "<!DOCTYPE html><head><template><title>Draft</title></template></head><body><p>Teas</p>",
       {std::nullopt, {}, {}, {}, 1}},
      {"headings, links, images and words in a template",
       "<!DOCTYPE html><body><template><h1>Card</h1><a href='/card'>more</a><img src='/card.png'>"
       "<p>card text words</p></template><h2>Teas</h2><a href='/teas'>all teas</a>",
       {std::nullopt, {{"h2", {"Teas"}}}, {"https://example.com/teas"}, {}, 3}},
      // "<" at the end of the page is text.
      {"cut off at <", "<!DOCTYPE html><h1>alpha beta <", {std::nullopt, {{"h1", {"alpha beta <"}}}, {}, {}, 2}},
      {"cut off at < after a heading", "<!DOCTYPE html><h1>Tea</h1><p>green and black <",
       {std::nullopt, {{"h1", {"Tea"}}}, {}, {}, 4}},
      // An unfinished tag at the end of the page is dropped.
      {"cut off in a tag name", "<!DOCTYPE html><h1>alpha beta<h2",
       {std::nullopt, {{"h1", {"alpha beta"}}}, {}, {}, 2}},
      {"cut off in a link's start tag", "<!DOCTYPE html><p>see <a href=\"/x\" ", {std::nullopt, {}, {}, {}, 1}},
      {"cut off in an image's attribute", "<!DOCTYPE html><p>logo <img src=x", {std::nullopt, {}, {}, {}, 1}},
      {"cut off in an end tag", "<!DOCTYPE html><h1>alpha</h1", {std::nullopt, {{"h1", {"alpha"}}}, {}, {}, 1}},
      {"cut off in what may be the title's end tag", "<!DOCTYPE html><title>Tea</b> &amp; cakes</ti",
       {"Tea</b> & cakes</ti", {}, {}, {}, 0}},
      // A bogus comment near the end of the page ends at its ">".
      {"cut off after a bogus comment", "<!DOCTYPE html><h1>Tea</h1><p>green<!><h1>T",
       {std::nullopt, {{"h1", {"Tea", "T"}}}, {}, {}, 3}},
      // An old page's doctype puts it in quirks mode: a table does not
      // close the p, nor the strong in it.
      {"a table in a strong in quirks mode",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p><strong>Intro<table><tr><td>cell</td>"
       "</tr></table>after</strong> words",
       {std::nullopt, {}, {}, {}, 4, {{"strong", {"Introcellafter"}}}}},
      {"and in no-quirks mode",
       "<!DOCTYPE html><p><strong>Intro<table><tr><td>cell</td></tr></table>after</strong> words",
       {std::nullopt, {}, {}, {}, 4, {{"strong", {"Intro", "after"}}}}},
      // A select's content is built as any other element's: a select left
      // open keeps the rest of the page.
      {"an unclosed select",
       "<!DOCTYPE html><p>Before text</p><select><option>x</option><p>para words</p><h1>Title here</h1>"
       "<a href=\"/next.html\">next page</a><img src=\"/pic.png\">",
       {std::nullopt, {{"h1", {"Title here"}}}, {"https://example.com/next.html"}, {"https://example.com/pic.png"}, 9}},
      {"a heading and a link in an option",
       "<!DOCTYPE html><select><option><h2>Green</h2><a href=/green>green tea</a></option></select>",
       {std::nullopt, {{"h2", {"Green"}}}, {"https://example.com/green"}, {}, 3}},
      // The record leaves an advert out (".ads"); a misnested end tag
      // closes it, and the words after it are the page's.
      {"words after an advert closed by a misnested end tag",
       "<!DOCTYPE html><b><s class=\"ads\"><em><span><i><div>C</b>D</em></div></i>E more words",
       {std::nullopt, {}, {}, {}, 5, {{"em", {"CD"}}}}},
      // A customizable select shows its selected option in its
      // selectedcontent, which holds a copy of the option's content.
      {"a selectedcontent holds a copy of the selected option",
       "<!DOCTYPE html><select><button><selectedcontent></selectedcontent></button><option><h2>Chosen</h2>\n"
       "<a href=\"/x/c.html\">c</a><img src=\"/i.png\"></option><option>Other</option></select>",
       {std::nullopt,
        {{"h2", {"Chosen", "Chosen"}}},
        {"https://example.com/x/c.html", "https://example.com/x/c.html"},
        {"https://example.com/i.png", "https://example.com/i.png"},
        5}},
      // Its own words go on after the copy's last text, as one text:
      // "o", then "oown" and "words".
      {"a selectedcontent's own words after the copy",
       "<!DOCTYPE html><select><option>o</option><selectedcontent>own words</selectedcontent></select>",
       {std::nullopt, {}, {}, {}, 3}},
      // A reference to white space is white space: the title stays in the
      // head, and the doctype keeps the page out of quirks mode.
      {"a reference to white space in the head",
       "<!DOCTYPE html><head>&#32;<title>Tea shop</title></head><p>Green teas", {"Tea shop", {}, {}, {}, 2}},
      {"a reference to white space before the doctype",
       "&#32;<!DOCTYPE html><p><strong>Intro<table><tr><td>cell</td></tr></table>after</strong> words",
       {std::nullopt, {}, {}, {}, 4, {{"strong", {"Intro", "after"}}}}},
      // An image start tag is an img, also in a table, where it goes before
      // the table; an SVG image is no page image.
      {"an image start tag in a table",
       "<!DOCTYPE html><p>Text</p><table><image src=\"/pic.png\" alt=\"a pic\"><tr><td><svg><image href=\"/icon.png\"/>"
       "</svg>cell</td></tr></table>",
       {std::nullopt, {}, {}, {"https://example.com/pic.png"}, 2}},
      // A form end tag in a shadow root leaves the heading it stands in open.
      {"a form end tag in a heading in a shadow root",
       "<!DOCTYPE html><div><template shadowrootmode=open><form><h3></form>Heading</h3><p>Words here</p>"
       "</template></div>",
       {std::nullopt, {{"h3", {"Heading"}}}, {}, {}, 3}},
      // A CDATA section's text is as the page writes it, references and all.
      {"references in a CDATA section",
       "<!DOCTYPE html><svg><text><![CDATA[a&amp;b &lt;c&gt; d&#65;e]]></text></svg><p>after</p>",
       {std::nullopt, {}, {}, {}, 9}},
  };
  for (const Case& c : cases) {
    const Reading got = read(c.page);
    EXPECT_EQ(got.title, c.expected.title) << c.name;
    EXPECT_EQ(got.headings, c.expected.headings) << c.name;
    EXPECT_EQ(got.links, c.expected.links) << c.name;
    EXPECT_EQ(got.images, c.expected.images) << c.name;
    EXPECT_EQ(got.words, c.expected.words) << c.name;
    EXPECT_EQ(got.emphasis, c.expected.emphasis) << c.name;
  }
}

// The page's metadata and resources as a browser takes them, each reading
// checked in Chromium (document.title, the base URL its links resolve
// against, the page a click on a link loads, the stylesheets and scripts
// it fetches): only HTML elements are metadata or load a resource, and
// HTML and SVG a elements with an href are links, an a in MathML none; the title, description and base are
// the document tree's first in tree order, whatever order slots show them
// in; a shadow root's stylesheets are the page's, in the order the parse
// meets them (also those in a slot's content that the slot does not show),
// and nothing else of its metadata is.
TEST(PageReading, MetadataAndResourcesAreTheDocumentsHtmlElementsInTreeOrder) {
  struct Expected {
    std::optional<std::string> title, description;
    std::vector<std::string> links, stylesheets, scripts;
  };
  struct Case {
    const char* name;
    std::string body;
    Expected expected;
  };
  const std::string HOST_B_THEN_A =
      "<div><template shadowrootmode=\"open\"><slot name=\"b\"></slot><slot name=\"a\"></slot></template>";
  const Case cases[] = {
      {"an SVG base", "<svg><base href=\"/b/\"></base></svg><a href=\"x.html\">x</a>",
       {std::nullopt, std::nullopt, {"https://example.com/x.html"}, {}, {}}},
      {"a MathML base", "<math><base href=\"/m/\"></base></math><a href=\"x.html\">x</a>",
       {std::nullopt, std::nullopt, {"https://example.com/x.html"}, {}, {}}},
      {"an HTML base after an SVG one", "<svg><base href=\"/b/\"></base></svg><base href=\"/h/\"><a href=\"x\">x</a>",
       {std::nullopt, std::nullopt, {"https://example.com/h/x"}, {}, {}}},
      {"SVG and MathML stylesheet links",
       "<svg><link rel=\"stylesheet\" href=\"/svg.css\"></link></svg><math><link rel=\"stylesheet\" "
       "href=\"/math.css\"></link></math>",
       {std::nullopt, std::nullopt, {}, {}, {}}},
      {"an SVG script's src", "<svg><script src=\"/svg.js\"></script></svg><script src=\"/page.js\"></script>",
       {std::nullopt, std::nullopt, {}, {}, {"https://example.com/page.js"}}},
      {"SVG and MathML a elements", "<svg><a href=\"/svg.html\">s</a></svg><math><a href=\"/math.html\">m</a>"
       "</math><a href=\"x.html\">x</a>",
       {std::nullopt, std::nullopt, {"https://example.com/svg.html", "https://example.com/x.html"}, {}, {}}},
      {"an a in a MathML token element, which is HTML, and one beside it, which is MathML",
       "<math><mi><a href=\"/mi.html\">m</a></mi><a href=\"/math.html\"><mi>n</mi></a></math>",
       {std::nullopt, std::nullopt, {"https://example.com/mi.html"}, {}, {}}},
      {"SVG and MathML titles before the page's",
       "<svg><title>Icon</title></svg><math><title>Formula</title></math><title>Page</title>",
       {"Page", std::nullopt, {}, {}, {}}},
      {"title, description and base in light children slotted in the other order",
       HOST_B_THEN_A + "<p slot=\"a\"><title>Alpha</title><base href=\"/A/\"><meta name=\"description\" "
       "content=\"alpha\"></p><p slot=\"b\"><title>Bravo</title><base href=\"/B/\"><meta name=\"description\" "
       "content=\"bravo\"></p></div><a href=\"x.html\">x</a>",
       {"Alpha", "alpha", {"https://example.com/A/x.html"}, {}, {}}},
      {"in a light child no slot takes, before one that a slot takes",
       HOST_B_THEN_A + "<p><title>Unslotted</title><base href=\"/U/\"><meta name=\"description\" "
       "content=\"unslotted\"></p><p slot=\"a\"><title>Alpha</title><base href=\"/A/\"><meta "
       "name=\"description\" content=\"alpha\"></p></div><a href=\"x.html\">x</a>",
       {"Unslotted", "unslotted", {"https://example.com/U/x.html"}, {}, {}}},
      {"stylesheets of open and closed shadow roots, and their other metadata",
       "<link rel=\"stylesheet\" href=\"/head.css\"><p slot=\"x\"><template shadowrootmode=\"closed\"><title>"
       "Closed</title><link rel=\"stylesheet\" href=\"/closed.css\"><slot name=\"x\"></slot></template><link "
       "rel=\"stylesheet\" href=\"/light.css\"></p><div><template shadowrootmode=\"open\"><meta "
       "name=\"description\" content=\"shadow\"><base href=\"/S/\"><link rel=\"stylesheet\" href=\"/open.css\">"
       "<a href=\"x.html\">x</a></template></div><link rel=\"stylesheet\" href=\"/body.css\">",
       {std::nullopt,
        std::nullopt,
        {"https://example.com/x.html"},
        {"https://example.com/head.css", "https://example.com/closed.css", "https://example.com/light.css",
         "https://example.com/open.css", "https://example.com/body.css"},
        {}}},
      {"stylesheets in the content of a slot that shows its light children instead",
       "<div><template shadowrootmode=\"open\"><slot><link rel=\"stylesheet\" href=\"/fallback.css\"><link "
       "rel=\"icon\" href=\"/icon.png\">no light<x-a><template shadowrootmode=\"closed\"><link "
       "rel=\"stylesheet\" href=\"/inner.css\"></template></x-a></slot></template>light</div><link "
       "rel=\"stylesheet\" href=\"/after.css\">",
       {std::nullopt,
        std::nullopt,
        {},
        {"https://example.com/fallback.css", "https://example.com/inner.css", "https://example.com/after.css"},
        {}}},
  };
  const std::string url = "https://example.com/page.html";
  for (const Case& c : cases) {
    const html::Document document = html::Document::parse("<!DOCTYPE html><body>" + c.body);
    PageMetadata metadata;
    EXPECT_TRUE(metadata.extract(document, url).ok());
    ResourceData resources(url::Url::parse("https://example.com/").value());
    EXPECT_TRUE(resources.extract(document, url::Url::parse(url).value()).ok());
    EXPECT_EQ(metadata.title, c.expected.title) << c.name;
    EXPECT_EQ(metadata.description, c.expected.description) << c.name;
    EXPECT_EQ(resources.get_all_links(), c.expected.links) << c.name;
    EXPECT_EQ(resources.stylesheets, c.expected.stylesheets) << c.name;
    EXPECT_EQ(resources.scripts, c.expected.scripts) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer
