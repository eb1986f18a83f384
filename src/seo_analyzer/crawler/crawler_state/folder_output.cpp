// The per-page files of the two folder formats, as the crawl loop keeps pages.
#include <filesystem>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/utils/platform/files.h"

namespace quenlow::seo_analyzer {

// Returns the logged failure line, or nothing when the page was written or when the output type
// has no per-page file.
std::optional<std::string> CrawlerState::write_folder_page(const Page& page) const {
  // Logs the line at info level and returns the same text, so the log and the caller see identical
  // wording.
  auto failed = [](std::string line) -> std::optional<std::string> {
    log::info_text(line);
    return line;
  };
  if (output_type == OutputType::JsonFiles) {
    if (Status st = write_page_json(page); !st) {
      return failed("Error writing JSON file for page " + page.url + ": " + st.error().text());
    }
  } else if (output_type == OutputType::HtmlFolder) {
    const std::optional<std::string> dir = html_output_dir->copy();
    // With no HTML output folder set, the page is skipped and this is not reported as a failure.
    if (!dir) return std::nullopt;
    const std::filesystem::path pages_dir = std::filesystem::path(*dir) / "pages";
    // This runs for every page, so the pages folder is made again if it disappears during the
    // crawl.
    if (Status created = platform::create_dir_all(pages_dir.string()); !created) {
      return failed("Error creating pages directory: " + created.error().text());
    }
    if (Status st = write_page_html_file(pages_dir, page); !st) {
      return failed("Error writing HTML file for page " + page.url + ": " + st.error().text());
    }
  }
  return std::nullopt;
}

}  // namespace quenlow::seo_analyzer
