// A lenient pull reader for XML held in memory, made for sitemaps: it hands
// out start tags, end tags and text runs one at a time and skips everything
// else (the XML declaration, processing instructions, comments and a
// document type declaration with or without an internal subset).
//
// What it checks: an end tag must name the element that is open (compared
// byte for byte, white space at the end of the end tag's name ignored), and
// an end tag needs an open element. Everything else is taken as it comes:
// a leading UTF-8 byte order mark is skipped, elements still open at the end
// of the text are no error, and markup cut off by the end of the text (a
// truncated download) ends the document there. Names are not validated, and
// ill-formed UTF-8 is passed through untouched.
//
//   xml::PullReader reader(document);
//   for (auto event = reader.next(); event && event->kind != xml::EventKind::Eof; event = reader.next()) ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::xml {

enum class EventKind {
  Start,  // <name ...>
  Empty,  // <name .../>
  End,    // </name>
  Text,   // character data
  Eof,    // the end of the text; every later call returns it again
};

struct Event {
  EventKind kind = EventKind::Eof;
  // Start, Empty and End: the element's name as written, prefix included
  // ("image:loc"). Text: the run's character data, never empty: the five
  // predefined entities and numeric character references expanded (other
  // references are kept as written), CDATA sections taken verbatim, and XML
  // white space (space, tab, CR, LF) trimmed at both ends; a run of white
  // space alone gives no event. A comment or processing instruction ends a
  // run, so the text on either side of one comes as two events.
  //
  // The view is valid until the next call of next() and while the
  // document lives.
  std::string_view value;
};

// Appends `raw` to `out` with the five predefined entities and numeric
// character references expanded. A reference that is not one of those, or
// is not closed by ';', stays as written; a numeric reference to NUL, a
// surrogate or a value above U+10FFFF becomes U+FFFD.
void append_expanding_references(std::string& out, std::string_view raw);

class PullReader {
 public:
  // The document must outlive the reader.
  explicit PullReader(std::string_view document);

  // The next event, or an error for an end tag that does not name the open
  // element or comes when none is open. The error text gives the line and
  // column; after an error the reader is at the end.
  Result<Event> next();

 private:
  Result<Event> start_tag();
  Result<Event> end_tag();
  // Reads the text run at pos_: character data and CDATA sections up to the
  // next other markup. Returns false for a run of white space alone.
  bool text_run(std::string_view& value);
  // Skips the markup at pos_ that ends with `terminator`; to the end of the
  // text when it is missing.
  void skip_past(std::string_view terminator);
  // Skips a declaration such as <!DOCTYPE ...>, internal subset included.
  void skip_declaration();
  // The error for the markup at `offset`; leaves the reader at the end.
  Error error_at(std::size_t offset, const std::string& what);

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  std::string buffer_;  // text whose references or CDATA sections had to be rewritten
};

}  // namespace quenlow::seo_analyzer::xml
