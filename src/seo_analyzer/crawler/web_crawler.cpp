/*
 * Holds the two helpers the fetch strategies share. extract_domain forwards to
 * utils::extract_domain. parse_sitemap walks the XML with a pull reader and collects the trimmed
 * text runs found inside `loc` elements until the end of input.
 */
#include "seo_analyzer/crawler/web_crawler.h"

#include "seo_analyzer/crawler/crawler_state/utils.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/xml/pull_reader.h"

namespace quenlow::seo_analyzer {

std::optional<std::string> WebCrawler::extract_domain(std::string_view url) { return utils::extract_domain(url); }

Result<std::vector<std::string>> WebCrawler::parse_sitemap(std::string_view content) {
  xml::PullReader reader(content);
  std::vector<std::string> locations;
  // Set by a `loc` start tag and cleared by its end tag; text is kept only while it is set.
  bool in_loc = false;
  while (true) {
    auto event = reader.next();
    // A reader error ends the parse, and the entries collected so far are dropped.
    if (!event) return event.take_error();
    switch (event->kind) {
      case xml::EventKind::Start:
        if (event->value == "loc") in_loc = true;
        break;
      case xml::EventKind::End:
        if (event->value == "loc") in_loc = false;
        break;
      case xml::EventKind::Text:
        if (in_loc) locations.emplace_back(text::trim(event->value));
        break;
      // Empty events add no entry and leave in_loc unchanged.
      case xml::EventKind::Empty:
        break;
      case xml::EventKind::Eof:
        return locations;
    }
  }
}

}  // namespace quenlow::seo_analyzer
