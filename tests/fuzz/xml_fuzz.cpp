// libFuzzer target for the XML pull reader: any bytes give a finite stream of
// events that ends in Eof or one error, with text events that are never empty
// nor padded with XML white space, names without delimiters, end tags that
// match their start tags, and valid UTF-8 text for valid UTF-8 input.
// Built only with -DQUENLOW_FUZZ=ON and clang; see cmake/parts/fuzz.cmake.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/xml/pull_reader.h"

namespace xml = quenlow::seo_analyzer::xml;
namespace text = quenlow::seo_analyzer::text;

namespace {

bool is_xml_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid_input = text::is_valid_utf8(input);

  xml::PullReader reader(input);
  std::vector<std::string> open;
  // Every event but the last consumes at least one byte.
  for (std::size_t events = 0;; ++events) {
    if (events > size + 1) std::abort();
    auto event = reader.next();
    if (!event) {
      if (event.error().text().empty()) std::abort();
      auto after = reader.next();
      if (!after || after->kind != xml::EventKind::Eof) std::abort();
      break;
    }
    const std::string_view value = event->value;
    if (event->kind == xml::EventKind::Eof) {
      if (reader.next()->kind != xml::EventKind::Eof) std::abort();
      break;
    }
    switch (event->kind) {
      case xml::EventKind::Text:
        if (value.empty() || is_xml_whitespace(value.front()) || is_xml_whitespace(value.back())) std::abort();
        if (valid_input && !text::is_valid_utf8(value)) std::abort();
        break;
      case xml::EventKind::Start:
      case xml::EventKind::Empty:
        for (char c : value)
          if (is_xml_whitespace(c) || c == '/' || c == '>' || c == '"' || c == '\'') std::abort();
        if (event->kind == xml::EventKind::Start) open.emplace_back(value);
        break;
      case xml::EventKind::End:
        if (open.empty() || open.back() != value) std::abort();
        open.pop_back();
        break;
      case xml::EventKind::Eof:
        break;
    }
  }

  // Expanding references never loses text that holds no ampersand, and keeps
  // valid UTF-8 valid.
  std::string expanded;
  xml::append_expanding_references(expanded, input);
  if (input.find('&') == std::string_view::npos && expanded != input) std::abort();
  if (valid_input && !text::is_valid_utf8(expanded)) std::abort();
  return 0;
}
