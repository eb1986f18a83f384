// Whole crawls by the real executable of a small site whose navigation and
// content stand in shadow roots: declarative ones (open and closed, named
// and unnamed slots, one nested in another) read by a plain-HTTP crawl, and
// the same roots attached by scripts read by a --spa crawl in real
// Chromium. Both report what a browser shows; templates that are no shadow
// roots stay inert. A second site puts the page's metadata and stylesheets
// where the order a browser shows them differs from the document's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "seo_analyzer/utils/platform/devtools_client.h"
#include "support/json_values.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"

namespace {

using quenlow::testing::LoopbackServer;
using quenlow::testing::pages_by_url;
using quenlow::testing::read_file;
using quenlow::testing::run_quenlow;
using quenlow::testing::TempDir;

// The home page's head, and its body after the shadow hosts: a label may
// have no shadow root, and a template's contents are no part of the page,
// so neither link is ever followed.
const std::string HEAD =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tea shop</title>"
    "<meta name=\"description\" content=\"Fresh green tea from small farms, shipped to your door every month.\">"
    "</head><body>";
const std::string TAIL =
    "<label><template shadowrootmode=\"open\"><a href=\"/not-a-host.html\">Never shown</a></template></label>"
    "<div><template><a href=\"/inert.html\">Inert</a></template></div>";
const std::string WELCOME =
    "<h1>Welcome</h1><p>Fresh green tea from small farms, shipped to your door every month.</p>";

// The navigation in an open shadow root whose unnamed slot shows the light
// text; a card in a closed one, its title in a named slot, its note in a
// shadow root nested in it.
const std::string DECLARATIVE_HOME =
    HEAD +
    "<nav-bar><template shadowrootmode=\"open\"><nav><a href=\"/about.html\">About our tea shop</a> "
    "<a href=\"/shop.html\">Shop for green tea</a></nav><slot></slot></template><span>light text</span></nav-bar>" +
    WELCOME +
    "<tea-card><template shadowrootmode=\"closed\"><article><h2><slot name=\"title\">Untitled</slot></h2><slot>"
    "</slot><tea-note><template shadowrootmode=\"open\"><aside><strong>Note:</strong> <slot></slot></aside>"
    "</template><a href=\"/contact.html\">Write to us</a></tea-note></article></template>"
    "<span slot=\"title\">Sencha of the month</span><em>Grassy and sweet</em></tea-card>" +
    TAIL + "</body></html>";

// The same page built by its scripts, as custom elements that attach their
// shadow roots.
const std::string SCRIPTED_HOME =
    HEAD + "<nav-bar><span>light text</span></nav-bar>" + WELCOME +
    "<tea-card><span slot=\"title\">Sencha of the month</span><em>Grassy and sweet</em></tea-card>" + TAIL +
    "<script>"
    "const shadow = (name, mode, html) => customElements.define(name, class extends HTMLElement {"
    "  constructor() { super(); this.attachShadow({mode}).innerHTML = html; } });"
    "shadow('tea-note', 'open', '<aside><strong>Note:</strong> <slot></slot></aside>');"
    "shadow('nav-bar', 'open', '<nav><a href=\"/about.html\">About our tea shop</a> "
    "<a href=\"/shop.html\">Shop for green tea</a></nav><slot></slot>');"
    "shadow('tea-card', 'closed', '<article><h2><slot name=\"title\">Untitled</slot></h2><slot></slot>"
    "<tea-note><a href=\"/contact.html\">Write to us</a></tea-note></article>');"
    "</script></body></html>";

// A page whose metadata and resources stand where a browser's reading of
// them differs from the order it shows them: a host wrapped in misnested
// formatting elements, the title, base and description in light children
// that slots show in the other order, stylesheets in open and closed shadow
// roots, a root that assigns its slots by hand, and an SVG base and
// stylesheet, which are none of the page's.
const std::string METADATA_HOME =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"/site.css\">"
    "</head><body><svg><base href=\"/svg/\"></base><link rel=\"stylesheet\" href=\"/svg.css\"></link></svg>"
    "<b><i><u><s><em><div><template shadowrootmode=\"open\"><nav><a href=\"/deep.html\">Deep</a></nav><slot></slot>"
    "</template>wrapped words</em></s></u></i></b></div>"
    "<tea-box><template shadowrootmode=\"open\"><link rel=\"stylesheet\" href=\"/open.css\"><slot name=\"b\"></slot>"
    "<slot name=\"a\"></slot></template><section slot=\"a\"><title>Alpha teas</title><base href=\"/a/\"><meta "
    "name=\"description\" content=\"Alpha teas from small farms, shipped to your door every month of the year.\">"
    "</section><section slot=\"b\"><title>Bravo teas</title><base href=\"/b/\"><meta name=\"description\" "
    "content=\"Bravo\"></section></tea-box>"
    "<p><template shadowrootmode=\"closed\"><link rel=\"stylesheet\" href=\"/closed.css\"><slot></slot></template>"
    "Closed root</p><x-manual><template shadowrootmode=\"open\" shadowrootslotassignment=\"manual\"><slot "
    "name=\"m\">Fallback words</slot></template><span slot=\"m\">light</span></x-manual>"
    "<a href=\"leaf.html\">Leaf</a></body></html>";

std::string plain_page(const std::string& name) {
  return "<!DOCTYPE html><html><head><title>" + name + "</title></head><body><h1>" + name +
         " page</h1><p>Some words about " + name + ".</p></body></html>";
}

// Crawls a site from its home page into a JSON Lines report: the report's
// pages by URL.
void crawl_from_home(const LoopbackServer& srv, const std::vector<std::string>& extra,
                     std::map<std::string, nlohmann::json>& pages) {
  TempDir dir;
  const std::string report = dir.file("report.jsonl");
  std::vector<std::string> args = {"--url-to-begin-crawl", srv.url("/"), "--output-type", "jsonl",
                                   "--output-file", report, "--disable-external-links", "--rate-limit", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = run_quenlow(args);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  pages = pages_by_url(read_file(report));
}

std::set<std::string> urls_of(const std::map<std::string, nlohmann::json>& pages) {
  std::set<std::string> urls;
  for (const auto& [url, page] : pages) urls.insert(url);
  return urls;
}

class ShadowRootE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serve(declarative_, DECLARATIVE_HOME);
    serve(scripted_, SCRIPTED_HOME);
  }

  static void serve(LoopbackServer& srv, const std::string& home) {
    auto& s = srv.server();
    s.Get("/", [home](const httplib::Request&, httplib::Response& res) { res.set_content(home, "text/html"); });
    for (const std::string name : {"about", "shop", "contact", "not-a-host", "inert"}) {
      const std::string page = plain_page(name);
      s.Get("/" + name + ".html",
            [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    }
    srv.start();
  }

  // Crawls the site from its home page and checks the report: the pages a
  // browser's reader reaches, and the home page's record.
  void expect_site_read_as_shown(const LoopbackServer& srv, const std::vector<std::string>& extra) {
    std::map<std::string, nlohmann::json> pages;
    ASSERT_NO_FATAL_FAILURE(crawl_from_home(srv, extra, pages));
    EXPECT_EQ(urls_of(pages), (std::set<std::string>{srv.url("/"), srv.url("/about.html"), srv.url("/shop.html"),
                                           srv.url("/contact.html")}));
    ASSERT_TRUE(pages.count(srv.url("/")));
    const nlohmann::json& home = pages.at(srv.url("/"));
    EXPECT_EQ(home.at("title"), "Tea shop");
    EXPECT_EQ(home.at("internal_links"),
              nlohmann::json({srv.url("/about.html"), srv.url("/shop.html"), srv.url("/contact.html")}));
    EXPECT_EQ(home.at("headings"), nlohmann::json({{"h1", {"Welcome"}}, {"h2", {"Sencha of the month"}}}));
    EXPECT_EQ(home.at("additional_info"),
              nlohmann::json({{"em", {"Grassy and sweet"}}, {"strong", {"Note:"}}}));
    // "light text", the welcome, the card's title and its text; the
    // navigation and the note are no body text by the default exclusions.
    EXPECT_EQ(home.at("total_word_count"), 2 + 1 + 12 + 4 + 3);
  }

  LoopbackServer declarative_, scripted_;
};

// The page of METADATA_HOME crawled whole, by plain HTTP and through
// Chromium: the pages its links reach (against the document's first base,
// the one in the light child a slot shows second), its title and
// description (the document tree's first), its stylesheets (the head's and
// the shadow roots', not the SVG one), as Chromium reads them.
class ShadowRootMetadataE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = site_.server();
    s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(METADATA_HOME, "text/html"); });
    for (const std::string path : {"/deep.html", "/a/leaf.html", "/b/leaf.html", "/svg/leaf.html", "/leaf.html"}) {
      const std::string page = plain_page(path.substr(1, path.size() - 6));
      s.Get(path, [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    }
    site_.start();
  }

  void expect_read_as_chromium_reads_it(const std::vector<std::string>& extra) {
    std::map<std::string, nlohmann::json> pages;
    ASSERT_NO_FATAL_FAILURE(crawl_from_home(site_, extra, pages));
    EXPECT_EQ(urls_of(pages),
              (std::set<std::string>{site_.url("/"), site_.url("/deep.html"), site_.url("/a/leaf.html")}));
    ASSERT_TRUE(pages.count(site_.url("/")));
    const nlohmann::json& home = pages.at(site_.url("/"));
    EXPECT_EQ(home.at("title"), "Alpha teas");
    EXPECT_EQ(home.at("description"), "Alpha teas from small farms, shipped to your door every month of the year.");
    EXPECT_EQ(home.at("internal_links"), nlohmann::json({site_.url("/deep.html"), site_.url("/a/leaf.html")}));
    EXPECT_EQ(home.at("stylesheets"),
              nlohmann::json({site_.url("/site.css"), site_.url("/open.css"), site_.url("/closed.css")}));
  }

  LoopbackServer site_;
};

TEST_F(ShadowRootMetadataE2eTest, APlainCrawlTakesTheDocumentsMetadataAndTheShadowRootsStylesheets) {
  expect_read_as_chromium_reads_it({});
}

TEST_F(ShadowRootMetadataE2eTest, ASpaCrawlTakesTheSame) {
  if (!quenlow::seo_analyzer::platform::find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
  expect_read_as_chromium_reads_it({"--spa"});
}

TEST_F(ShadowRootE2eTest, APlainCrawlReadsDeclarativeShadowRootsAsABrowserShowsThem) {
  expect_site_read_as_shown(declarative_, {});
}

TEST_F(ShadowRootE2eTest, ASpaCrawlReadsTheShadowRootsThatScriptsAttach) {
  if (!quenlow::seo_analyzer::platform::find_browser_executable()) GTEST_SKIP() << "no Chromium installed";
  expect_site_read_as_shown(scripted_, {"--spa", "--concurrent-requests", "4"});
}

}  // namespace
