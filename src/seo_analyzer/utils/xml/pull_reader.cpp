#include "seo_analyzer/utils/xml/pull_reader.h"

#include <algorithm>
#include <cstdint>

#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::xml {

namespace {

// XML's white space (production S): space, tab, carriage return, line feed.
constexpr std::string_view XML_WHITESPACE = " \t\r\n";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view CDATA_OPEN = "<![CDATA[";
constexpr std::string_view CDATA_CLOSE = "]]>";

constexpr bool is_xml_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character reference "&#...;" at the start of `ref`: the code point and
// the length of the reference, or a length of 0 when it is not one.
std::pair<std::uint32_t, std::size_t> numeric_reference(std::string_view ref) {
  std::size_t i = 2;  // past "&#"
  const bool hex = i < ref.size() && (ref[i] == 'x' || ref[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  // Saturates above the Unicode range, so that any number of digits is safe.
  constexpr std::uint32_t TOO_LARGE = 0x110000;
  std::uint32_t value = 0;
  for (; i < ref.size(); ++i) {
    const int digit = hex ? text::hex_digit_value(ref[i]) : (ref[i] >= '0' && ref[i] <= '9' ? ref[i] - '0' : -1);
    if (digit < 0) break;
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), TOO_LARGE);
  }
  if (i == digits_start || i >= ref.size() || ref[i] != ';') return {0, 0};
  return {value, i + 1};
}

}  // namespace

void append_expanding_references(std::string& out, std::string_view raw) {
  struct Named {
    std::string_view reference;
    char replacement;
  };
  static constexpr Named PREDEFINED[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) return;
    raw.remove_prefix(amp);

    std::size_t consumed = 0;
    if (raw.size() > 1 && raw[1] == '#') {
      const auto [code_point, length] = numeric_reference(raw);
      if (length != 0) {
        // NUL, surrogates and values beyond Unicode are no characters.
        text::append_utf8(out, code_point == 0 ? 0xFFFD : code_point);
        consumed = length;
      }
    } else {
      for (const Named& named : PREDEFINED) {
        if (raw.starts_with(named.reference)) {
          out.push_back(named.replacement);
          consumed = named.reference.size();
          break;
        }
      }
    }
    if (consumed == 0) {
      // Not a reference this reader knows: the ampersand stands as written.
      out.push_back('&');
      consumed = 1;
    }
    raw.remove_prefix(consumed);
  }
}

PullReader::PullReader(std::string_view document) : doc_(document) {
  if (doc_.starts_with(UTF8_BOM)) pos_ = UTF8_BOM.size();
}

Result<Event> PullReader::next() {
  while (pos_ < doc_.size()) {
    const std::string_view rest = doc_.substr(pos_);
    if (rest[0] != '<' || rest.starts_with(CDATA_OPEN)) {
      std::string_view value;
      if (text_run(value)) return Event{EventKind::Text, value};
      continue;
    }
    if (rest.starts_with("<!--")) {
      skip_past("-->");
    } else if (rest.starts_with("<?")) {
      // The XML declaration and processing instructions.
      skip_past("?>");
    } else if (rest.starts_with("<!")) {
      skip_declaration();
    } else if (rest.starts_with("</")) {
      return end_tag();
    } else {
      return start_tag();
    }
  }
  return Event{EventKind::Eof, {}};
}

Result<Event> PullReader::start_tag() {
  // The tag ends at the first '>' outside a quoted attribute value.
  std::size_t i = pos_ + 1;
  char quote = 0;
  for (; i < doc_.size(); ++i) {
    const char c = doc_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= doc_.size()) {
    // Cut off inside the tag.
    pos_ = doc_.size();
    return Event{EventKind::Eof, {}};
  }
  const std::string_view inside = doc_.substr(pos_ + 1, i - pos_ - 1);
  pos_ = i + 1;
  // The name ends at white space, a slash or a quote (a malformed tag such as <a"b"> still gets a
  // name without delimiters).
  const std::size_t name_end = std::min(inside.find_first_of(" \t\r\n/\"'"), inside.size());
  const std::string_view name = inside.substr(0, name_end);
  if (!inside.empty() && inside.back() == '/') return Event{EventKind::Empty, name};
  open_.push_back(name);
  return Event{EventKind::Start, name};
}

Result<Event> PullReader::end_tag() {
  const std::size_t start = pos_;
  const std::size_t close = doc_.find('>', pos_ + 2);
  if (close == std::string_view::npos) {
    pos_ = doc_.size();
    return Event{EventKind::Eof, {}};
  }
  std::string_view name = doc_.substr(pos_ + 2, close - pos_ - 2);
  while (!name.empty() && is_xml_whitespace(name.back())) name.remove_suffix(1);
  pos_ = close + 1;
  if (open_.empty()) {
    return error_at(start, "end tag </" + std::string(name) + "> without an open element");
  }
  if (open_.back() != name) {
    return error_at(start, "expected </" + std::string(open_.back()) + ">, found </" + std::string(name) + ">");
  }
  open_.pop_back();
  return Event{EventKind::End, name};
}

bool PullReader::text_run(std::string_view& value) {
  // The common case, a stretch of plain text, is handed out as a view of the
  // document; the buffer is used once a reference or a CDATA section has to
  // be rewritten, or a run has more than one piece.
  std::string_view plain;
  bool buffered = false;
  auto to_buffer = [&] {
    if (buffered) return;
    buffer_.assign(plain);
    buffered = true;
  };

  while (pos_ < doc_.size()) {
    const std::string_view rest = doc_.substr(pos_);
    if (rest.starts_with(CDATA_OPEN)) {
      const std::size_t body = CDATA_OPEN.size();
      const std::size_t close = rest.find(CDATA_CLOSE, body);
      const std::string_view data =
          rest.substr(body, close == std::string_view::npos ? std::string_view::npos : close - body);
      to_buffer();
      buffer_.append(data);
      pos_ = close == std::string_view::npos ? doc_.size() : pos_ + close + CDATA_CLOSE.size();
      continue;
    }
    if (rest[0] == '<') break;
    const std::string_view raw = rest.substr(0, rest.find('<'));
    pos_ += raw.size();
    if (!buffered && plain.empty() && raw.find('&') == std::string_view::npos) {
      plain = raw;
      continue;
    }
    to_buffer();
    append_expanding_references(buffer_, raw);
  }
  value = text::trim_ascii(buffered ? std::string_view(buffer_) : plain, XML_WHITESPACE);
  return !value.empty();
}

void PullReader::skip_past(std::string_view terminator) {
  const std::size_t end = doc_.find(terminator, pos_ + 2);
  pos_ = end == std::string_view::npos ? doc_.size() : end + terminator.size();
}

void PullReader::skip_declaration() {
  // <!DOCTYPE name PUBLIC "..." "..." [ <!ENTITY x "..."> <!-- ... --> ]>:
  // the declaration ends at the first '>' outside quotes and outside the
  // internal subset; comments and processing instructions inside the subset
  // are skipped whole, since they may hold quotes and brackets.
  std::size_t i = pos_ + 2;
  char quote = 0;
  int subset_depth = 0;
  while (i < doc_.size()) {
    const char c = doc_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    const std::string_view rest = doc_.substr(i);
    if (subset_depth > 0 && (rest.starts_with("<!--") || rest.starts_with("<?"))) {
      const std::string_view terminator = rest[1] == '!' ? "-->" : "?>";
      const std::size_t end = rest.find(terminator, 2);
      i = end == std::string_view::npos ? doc_.size() : i + end + terminator.size();
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++subset_depth;
    } else if (c == ']') {
      subset_depth = std::max(0, subset_depth - 1);
    } else if (c == '>' && subset_depth == 0) {
      pos_ = i + 1;
      return;
    }
    ++i;
  }
  pos_ = doc_.size();
}

Error PullReader::error_at(std::size_t offset, const std::string& what) {
  const std::string_view before = doc_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  // Nothing after an error: the reader is at the end.
  pos_ = doc_.size();
  return Error("XML error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
}

}  // namespace quenlow::seo_analyzer::xml
