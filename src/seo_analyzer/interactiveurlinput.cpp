/*
 * Prompts on the line editor for the crawl's start URL, looping until the answer parses as an http
 * or https URL with a non-empty host. An invalid answer is explained on the prompt's output and
 * asked for again. End of input, Ctrl-C, a read failure or an empty answer ends the loop with an
 * error, which is also logged.
 */
#include "seo_analyzer/interactiveurlinput.h"

#include "seo_analyzer/logging.h"
#include "seo_analyzer/utils/platform/line_editor.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/url/url.h"

namespace quenlow::seo_analyzer::interactiveurlinput {

namespace {

// What is said about an answer goes where the prompt went.
void print_line(const std::string& text) { platform::write_prompt_text(text + "\n"); }

}  // namespace

Result<std::string> get_url_input() {
  while (true) {
    auto line = platform::read_line("Please enter the URL to begin the crawl: ");
    if (!line) {
      const Error& e = line.error();
      // End of input and Ctrl-C both become the same plain Message error, so callers no longer see
      // the line editor's kind.
      if (e.kind() == Error::Kind::Eof || e.kind() == Error::Kind::Interrupted) {
        log::warn_text("Aborted by user.");
        print_line("Aborted by user.");
        return Error("Aborted by user.");
      }
      log::error_text("Error reading input: " + e.text());
      return line.take_error();
    }
    // Trimming first means a whitespace-only answer counts as empty and ends the prompt rather
    // than re-asking.
    std::string url(text::trim(*line));
    if (url.empty()) {
      log::error_text("No URL provided. Exiting.");
      return Error("No URL provided. Exiting.");
    }
    auto parsed = url::Url::parse(url);
    if (!parsed) {
      print_line("Invalid URL format: " + parsed.error().text() + ". Please enter a valid URL.");
      continue;
    }
    // The host is checked before the scheme, so a URL lacking a host gets the protocol hint even
    // when its scheme is also unsupported.
    if (!parsed->host() || parsed->host()->empty()) {
      print_line("Invalid URL: Please include a valid protocol (e.g., http:// or https://) and a domain.");
      continue;
    }
    if (!parsed->is_http_or_https()) {
      print_line("Invalid URL: Only http:// and https:// URLs can be crawled.");
      continue;
    }
    // Returns the trimmed text as typed, not the parsed URL's form.
    return url;
  }
}

}  // namespace quenlow::seo_analyzer::interactiveurlinput
