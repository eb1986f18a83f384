#include "seo_analyzer/utils/net/charset.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/utils/net/encoding_decoders.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::net {

namespace {

// Every label of the WHATWG Encoding Standard with the name of its encoding
// (in lower case).
const std::unordered_map<std::string_view, std::string_view>& label_table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, std::string_view>();
    const auto add = [t](std::string_view name, std::initializer_list<std::string_view> labels) {
      for (auto label : labels) t->emplace(label, name);
    };
    add("utf-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"});
    add("ibm866", {"866", "cp866", "csibm866", "ibm866"});
    add("iso-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
                       "iso_8859-2:1987", "l2", "latin2"});
    add("iso-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
                       "iso_8859-3:1988", "l3", "latin3"});
    add("iso-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
                       "iso_8859-4:1988", "l4", "latin4"});
    add("iso-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
                       "iso_8859-5", "iso_8859-5:1988"});
    add("iso-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
                       "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
                       "iso_8859-6", "iso_8859-6:1987"});
    add("iso-8859-7", {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
                       "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"});
    add("iso-8859-8", {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
                       "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"});
    add("iso-8859-8-i", {"csiso88598i", "iso-8859-8-i", "logical"});
    add("iso-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"});
    add("iso-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"});
    add("iso-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"});
    add("iso-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"});
    add("iso-8859-16", {"iso-8859-16"});
    add("koi8-r", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"});
    add("koi8-u", {"koi8-ru", "koi8-u"});
    add("macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"});
    add("windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"});
    add("windows-1250", {"cp1250", "windows-1250", "x-cp1250"});
    add("windows-1251", {"cp1251", "windows-1251", "x-cp1251"});
    add("windows-1252", {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
                         "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
                         "us-ascii", "windows-1252", "x-cp1252"});
    add("windows-1253", {"cp1253", "windows-1253", "x-cp1253"});
    add("windows-1254", {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
                         "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"});
    add("windows-1255", {"cp1255", "windows-1255", "x-cp1255"});
    add("windows-1256", {"cp1256", "windows-1256", "x-cp1256"});
    add("windows-1257", {"cp1257", "windows-1257", "x-cp1257"});
    add("windows-1258", {"cp1258", "windows-1258", "x-cp1258"});
    add("x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"});
    add("gbk", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                "x-gbk"});
    add("gb18030", {"gb18030"});
    add("big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
    add("euc-jp", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"});
    add("iso-2022-jp", {"csiso2022jp", "iso-2022-jp"});
    add("shift_jis", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"});
    add("euc-kr", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
                   "ksc5601", "ksc_5601", "windows-949"});
    add("replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"});
    add("utf-16be", {"unicodefffe", "utf-16be"});
    add("utf-16le", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"});
    add("x-user-defined", {"x-user-defined"});
    return t;
  }();
  return *table;
}

// The encoding a byte order mark at the start of the bytes stands for, and
// the mark's length.
struct ByteOrderMark {
  std::string_view encoding;
  size_t size;
};

std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{"utf-8", 3};
  if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{"utf-16be", 2};
  if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{"utf-16le", 2};
  return std::nullopt;
}

bool is_utf16(std::string_view encoding) { return encoding == "utf-16be" || encoding == "utf-16le"; }

// The encoding a document that declares `encoding` in its XML declaration
// is read in ("get an XML encoding"): bytes in which the declaration could
// be read are not in UTF-16 (UTF-8 is meant).
std::string_view as_declared_in_xml(std::string_view encoding) { return is_utf16(encoding) ? "utf-8" : encoding; }

// The encoding an HTML document that declares `encoding` in a <meta> is
// read in: a document that an ASCII-compatible reading finds a declaration
// in is not in UTF-16 (UTF-8 is meant), and x-user-defined is no encoding
// for a page (windows-1252 is meant).
std::string_view as_declared_in_html(std::string_view encoding) {
  if (encoding == "x-user-defined") return "windows-1252";
  return as_declared_in_xml(encoding);
}

// HTML Standard, "extracting a character encoding from a meta element":
// the encoding named after the first "charset" that an "=" follows in a
// content attribute's value, or none when it names none or no known one.
std::optional<std::string_view> encoding_from_meta_content(std::string_view s) {
  size_t pos = 0;
  while (true) {
    // "Loop": the next "charset", in any case.
    const size_t found = text::ascii_ifind(s, "charset", pos);
    if (found == std::string_view::npos) return std::nullopt;
    pos = found + 7;
    while (pos < s.size() && text::is_ascii_whitespace(s[pos])) ++pos;
    // Not followed by "=": look for the next "charset" from here.
    if (pos >= s.size() || s[pos] != '=') continue;
    ++pos;
    while (pos < s.size() && text::is_ascii_whitespace(s[pos])) ++pos;
    if (pos >= s.size()) return std::nullopt;
    const char c = s[pos];
    // A quoted label runs to the matching quote; an unmatched quote names
    // nothing.
    if (c == '"' || c == '\'') {
      const size_t close = s.find(c, pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return encoding_for_label(s.substr(pos + 1, close - pos - 1));
    }
    // An unquoted label runs to white space, ";" or the end.
    const size_t end = s.find_first_of("\t\n\f\r ;", pos);
    return encoding_for_label(s.substr(pos, end == std::string_view::npos ? end : end - pos));
  }
}

// HTML Standard, "prescan a byte stream to determine its encoding", over
// the first PRESCAN_BYTES bytes of a document. Those bytes are the
// standard's end condition: wherever a step needs a byte past them, the
// prescan ends without an answer.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : in_(bytes.substr(0, PRESCAN_BYTES)) {}

  std::optional<std::string_view> run() {
    // "Prescan for UTF-16 XML declarations": "<?x" in UTF-16 at the start.
    if (in_.starts_with(std::string_view("<\0?\0x\0", 6))) return "utf-16le";
    if (in_.starts_with(std::string_view("\0<\0?\0x", 6))) return "utf-16be";
    // "Loop": the bytes at the position choose a branch; every branch that
    // finds no declaration goes on at "next byte", the byte after the one
    // the branch stopped on.
    for (; pos_ < in_.size(); ++pos_) {
      switch (branch()) {
        case Branch::Comment: {
          // "<!--": on to the first ">" with "--" before it; those dashes
          // may be the ones of "<!--" itself.
          const size_t end = in_.find("-->", pos_ + 2);
          if (end == std::string_view::npos) return std::nullopt;
          pos_ = end + 2;
          break;
        }
        case Branch::Meta: {
          auto declared = meta();
          if (declared || ended_) return declared;
          break;
        }
        case Branch::Tag: {
          // "<" or "</" and an ASCII letter: any other tag. Its attributes
          // are read and dropped, so that a ">" in a quoted value does not
          // end it.
          while (pos_ < in_.size() && !text::is_ascii_whitespace(in_[pos_]) && in_[pos_] != '>') ++pos_;
          Attribute attribute;
          Got got;
          do got = get_attribute(attribute);
          while (got == Got::Attribute);
          if (got == Got::End) return std::nullopt;
          break;
        }
        case Branch::Markup: {
          // "<!", "</" or "<?": on to the next ">".
          const size_t end = in_.find('>', pos_ + 1);
          if (end == std::string_view::npos) return std::nullopt;
          pos_ = end;
          break;
        }
        case Branch::Other:
          break;
      }
    }
    return std::nullopt;
  }

 private:
  enum class Branch { Comment, Meta, Tag, Markup, Other };
  enum class Got { Attribute, None, End };
  struct Attribute {
    std::string name;
    std::string value;
  };

  static bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  Branch branch() const {
    const std::string_view at = in_.substr(pos_);
    if (at.empty() || at[0] != '<') return Branch::Other;
    if (at.starts_with("<!--")) return Branch::Comment;
    if (at.size() >= 6 && text::ascii_iequals(at.substr(1, 4), "meta") &&
        (text::is_ascii_whitespace(at[5]) || at[5] == '/'))
      return Branch::Meta;
    const size_t letter = at.size() >= 2 && at[1] == '/' ? 2 : 1;
    if (at.size() > letter && is_ascii_letter(at[letter])) return Branch::Tag;
    if (at.size() >= 2 && (at[1] == '!' || at[1] == '/' || at[1] == '?')) return Branch::Markup;
    return Branch::Other;
  }

  // The "<meta" branch: the declared encoding, or none (with ended_ set
  // when the element does not end within the bytes).
  std::optional<std::string_view> meta() {
    pos_ += 5;  // at the white space or "/" after "<meta"
    std::vector<std::string> attribute_list;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    // "charset" is null until set, then an encoding or a failure (none).
    bool charset_set = false;
    std::optional<std::string_view> charset;
    Attribute attribute;
    // "Attributes": each name counts once, the first time it appears.
    while (true) {
      const Got got = get_attribute(attribute);
      if (got == Got::End) {
        ended_ = true;
        return std::nullopt;
      }
      if (got == Got::None) break;
      if (std::find(attribute_list.begin(), attribute_list.end(), attribute.name) != attribute_list.end()) continue;
      attribute_list.push_back(attribute.name);
      if (attribute.name == "http-equiv") {
        if (attribute.value == "content-type") got_pragma = true;
      } else if (attribute.name == "content") {
        auto found = encoding_from_meta_content(attribute.value);
        if (found && !charset_set) {
          charset = found;
          charset_set = true;
          need_pragma = true;
        }
      } else if (attribute.name == "charset") {
        charset = encoding_for_label(attribute.value);
        charset_set = true;
        need_pragma = false;
      }
    }
    // "Processing": a content attribute counts only beside
    // http-equiv="content-type"; an unknown encoding is no declaration.
    if (!need_pragma) return std::nullopt;
    if (*need_pragma && !got_pragma) return std::nullopt;
    if (!charset) return std::nullopt;
    return as_declared_in_html(*charset);
  }

  // "Get an attribute": the next attribute of the tag at the position, its
  // name and value in ASCII lower case; None at the tag's ">", End when the
  // bytes run out first.
  Got get_attribute(Attribute& attribute) {
    attribute.name.clear();
    attribute.value.clear();
    while (pos_ < in_.size() && (text::is_ascii_whitespace(in_[pos_]) || in_[pos_] == '/')) ++pos_;
    if (pos_ >= in_.size()) return Got::End;
    if (in_[pos_] == '>') return Got::None;
    // The name, up to "=" (a leading "=" belongs to it), white space, "/"
    // or ">"; the last two end an attribute without a value.
    for (;; ++pos_) {
      if (pos_ >= in_.size()) return Got::End;
      const char c = in_[pos_];
      if (c == '=' && !attribute.name.empty()) break;
      if (text::is_ascii_whitespace(c)) {
        // "Spaces": white space, then "=" or the end of this attribute.
        while (pos_ < in_.size() && text::is_ascii_whitespace(in_[pos_])) ++pos_;
        if (pos_ >= in_.size()) return Got::End;
        if (in_[pos_] != '=') return Got::Attribute;
        break;
      }
      if (c == '/' || c == '>') return Got::Attribute;
      attribute.name += text::ascii_lower(c);
    }
    ++pos_;  // past "="
    // "Value": after white space, a quoted value, nothing before ">", or an
    // unquoted value up to white space or ">".
    while (pos_ < in_.size() && text::is_ascii_whitespace(in_[pos_])) ++pos_;
    if (pos_ >= in_.size()) return Got::End;
    const char first = in_[pos_];
    if (first == '"' || first == '\'') {
      for (++pos_; pos_ < in_.size(); ++pos_) {
        if (in_[pos_] == first) {
          ++pos_;
          return Got::Attribute;
        }
        attribute.value += text::ascii_lower(in_[pos_]);
      }
      return Got::End;
    }
    if (first == '>') return Got::Attribute;
    for (; pos_ < in_.size(); ++pos_) {
      const char c = in_[pos_];
      if (text::is_ascii_whitespace(c) || c == '>') return Got::Attribute;
      attribute.value += text::ascii_lower(c);
    }
    return Got::End;
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool ended_ = false;
};


// ---- MIME types from Content-Type headers ----

// HTTP white space, and the HTTP tab or space taken off a split value.
constexpr std::string_view HTTP_WHITESPACE = "\t\n\r ";
constexpr std::string_view HTTP_TAB_OR_SPACE = "\t ";

bool is_http_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool is_http_quoted_string_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// Fetch Standard, "collect an HTTP quoted string", from the '"' at `pos`:
// the quoted text as it stands, or with `extract_value` its value without
// the quotes and backslashes. `pos` ends past the closing quote.
std::string collect_quoted_string(std::string_view s, size_t& pos, bool extract_value) {
  const size_t start = pos;
  std::string value;
  ++pos;
  while (true) {
    while (pos < s.size() && s[pos] != '"' && s[pos] != '\\') value += s[pos++];
    if (pos >= s.size()) break;
    const char quote_or_backslash = s[pos++];
    if (quote_or_backslash == '\\') {
      if (pos >= s.size()) {
        value += '\\';
        break;
      }
      value += s[pos++];
    } else {
      break;
    }
  }
  return extract_value ? value : std::string(s.substr(start, pos - start));
}

// Fetch Standard, "get, decode, and split": the values of a header at the
// commas that are not inside a quoted string.
std::vector<std::string> split_header_values(std::string_view input) {
  std::vector<std::string> values;
  std::string value;
  size_t pos = 0;
  while (true) {
    while (pos < input.size() && input[pos] != '"' && input[pos] != ',') value += input[pos++];
    if (pos < input.size() && input[pos] == '"') {
      value += collect_quoted_string(input, pos, false);
      if (pos < input.size()) continue;
    }
    values.emplace_back(text::trim_ascii(value, HTTP_TAB_OR_SPACE));
    value.clear();
    if (pos >= input.size()) return values;
    ++pos;  // past the ","
  }
}

// MIME Sniffing Standard, "parse a MIME type", keeping only the charset
// parameter: its first occurrence with a valid name and value.
std::optional<MimeType> parse_mime_type(std::string_view input) {
  input = text::trim_ascii(input, HTTP_WHITESPACE);
  const size_t slash = input.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = input.substr(0, slash);
  size_t pos = std::min(input.find(';', slash + 1), input.size());
  std::string_view subtype = input.substr(slash + 1, pos - slash - 1);
  subtype = subtype.substr(0, subtype.find_last_not_of(HTTP_WHITESPACE) + 1);
  if (!is_http_token(type) || !is_http_token(subtype)) return std::nullopt;
  MimeType mime;
  mime.essence = text::ascii_lower(type) + "/" + text::ascii_lower(subtype);
  while (pos < input.size()) {
    ++pos;  // past the ";"
    while (pos < input.size() && HTTP_WHITESPACE.find(input[pos]) != std::string_view::npos) ++pos;
    const size_t name_end = std::min(input.find_first_of(";=", pos), input.size());
    const std::string name = text::ascii_lower(input.substr(pos, name_end - pos));
    pos = name_end;
    if (pos < input.size()) {
      if (input[pos] == ';') continue;
      ++pos;  // past the "="
    }
    if (pos >= input.size()) break;
    std::string value;
    if (input[pos] == '"') {
      value = collect_quoted_string(input, pos, true);
      pos = std::min(input.find(';', pos), input.size());
    } else {
      const size_t value_end = std::min(input.find(';', pos), input.size());
      std::string_view raw = input.substr(pos, value_end - pos);
      raw = raw.substr(0, raw.find_last_not_of(HTTP_WHITESPACE) + 1);
      pos = value_end;
      if (raw.empty()) continue;
      value = std::string(raw);
    }
    if (name == "charset" && is_http_quoted_string_text(value) && !mime.charset)
      mime.charset = std::move(value);
  }
  return mime;
}

// ---- the XML declaration ----

constexpr std::string_view XML_DECLARATION_START = "<?xml";

// From `pos`, just past a pseudo-attribute's name in an XML declaration:
// bytes that `is_space` skips, "=", such bytes again, and a value in single
// or double quotes. The value, with `pos` past its closing quote, or none
// when the bytes hold no such value.
std::optional<std::string_view> quoted_value_after_name(std::string_view bytes, size_t& pos, bool (*is_space)(char)) {
  const auto skip_space = [&] {
    while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
  };
  skip_space();
  if (pos >= bytes.size() || bytes[pos] != '=') return std::nullopt;
  ++pos;
  skip_space();
  if (pos >= bytes.size() || (bytes[pos] != '"' && bytes[pos] != '\'')) return std::nullopt;
  const size_t close = bytes.find(bytes[pos], pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view value = bytes.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  return value;
}

// The pseudo-attributes of an XML declaration that starts the bytes, read
// up to its "?>": the value of "encoding", or none (no declaration, no
// such pseudo-attribute, or a declaration that is not well formed).
std::optional<std::string_view> xml_declaration_encoding_label(std::string_view bytes) {
  if (!bytes.starts_with(XML_DECLARATION_START) || bytes.size() == XML_DECLARATION_START.size() ||
      !text::is_ascii_whitespace(bytes[XML_DECLARATION_START.size()]))
    return std::nullopt;
  size_t pos = XML_DECLARATION_START.size();
  while (true) {
    while (pos < bytes.size() && text::is_ascii_whitespace(bytes[pos])) ++pos;
    if (pos >= bytes.size() || bytes[pos] == '?') return std::nullopt;
    const size_t name_start = pos;
    while (pos < bytes.size() && ((bytes[pos] >= 'a' && bytes[pos] <= 'z') || (bytes[pos] >= 'A' && bytes[pos] <= 'Z')))
      ++pos;
    const std::string_view name = bytes.substr(name_start, pos - name_start);
    if (name.empty()) return std::nullopt;
    const auto value = quoted_value_after_name(bytes, pos, text::is_ascii_whitespace);
    if (!value || name == "encoding") return value;
  }
}

// A byte that the HTML Standard skips around the "=" of an XML
// declaration's encoding: an ASCII space or control byte.
bool is_space_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// HTML Standard, "get an XML encoding", which ends the prescan of an HTML
// document when no <meta> declares an encoding: the encoding named by the
// first "encoding" (in lower case) between the "<?xml" that starts the
// bytes and the first ">", then "=" and a quoted label, with spaces and
// control bytes allowed around the "=" but none in the label. UTF-16
// gives UTF-8; x-user-defined stays itself (only a <meta> means
// windows-1252 by it).
std::optional<std::string_view> xml_declaration_encoding_in_html(std::string_view bytes) {
  if (!bytes.starts_with(XML_DECLARATION_START)) return std::nullopt;
  const size_t end = bytes.find('>');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view declaration = bytes.substr(0, end);
  constexpr std::string_view NAME = "encoding";
  size_t pos = declaration.find(NAME);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += NAME.size();
  const auto label = quoted_value_after_name(declaration, pos, is_space_or_control);
  if (!label || std::any_of(label->begin(), label->end(), is_space_or_control)) return std::nullopt;
  const auto encoding = encoding_for_label(*label);
  if (!encoding) return std::nullopt;
  return as_declared_in_xml(*encoding);
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = text::ascii_lower(text::trim_ascii(label));
  const auto& table = label_table();
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}


bool MimeType::is_xml() const {
  return essence == "text/xml" || essence == "application/xml" || essence.ends_with("+xml");
}

// Fetch Standard, "extract a MIME type".
std::optional<MimeType> extract_mime_type(std::string_view values) {
  std::optional<MimeType> mime;
  std::optional<std::string> charset;
  std::string essence;
  for (const std::string& value : split_header_values(values)) {
    auto parsed = parse_mime_type(value);
    if (!parsed || parsed->essence == "*/*") continue;
    mime = std::move(parsed);
    if (mime->essence != essence) {
      charset = mime->charset;
      essence = mime->essence;
    } else if (!mime->charset && charset) {
      mime->charset = charset;
    }
  }
  return mime;
}

std::string decode(std::string_view bytes, std::optional<std::string_view> label) {
  std::string_view encoding = "utf-8";
  if (label) {
    if (auto found = encoding_for_label(*label)) encoding = *found;
  }
  // A byte order mark decides, whatever the label says.
  if (auto bom = byte_order_mark(bytes)) {
    encoding = bom->encoding;
    bytes.remove_prefix(bom->size);
  }
  return decode_with(bytes, encoding);
}

namespace {

// The document decoded in the encoding sniffed for it; a byte order mark,
// which names that encoding when there is one, is not part of the text.
DecodedDocument decoded_in(std::string bytes, std::string_view encoding, bool tentative) {
  std::string_view content = bytes;
  if (auto bom = byte_order_mark(content)) content.remove_prefix(bom->size);
  DecodedDocument document{decode_with(content, encoding), encoding, std::nullopt};
  if (tentative) document.tentative_bytes = std::move(bytes);
  return document;
}

}  // namespace

// HTML Standard, "change the encoding", for a document decoded whole: the
// bytes are decoded again rather than the page navigated to again.
bool DecodedDocument::change_encoding(std::string_view declared) {
  if (!tentative_bytes) return false;
  std::string bytes = std::move(*tentative_bytes);
  tentative_bytes.reset();
  if (is_utf16(encoding)) return false;
  const std::string_view changed = as_declared_in_html(declared);
  if (changed == encoding) return false;
  *this = decoded_in(std::move(bytes), changed, false);
  return true;
}

std::optional<std::string_view> prescan_for_encoding(std::string_view bytes) {
  if (auto declared = Prescan(bytes).run()) return declared;
  // No <meta> declares one: the XML declaration, within the same bytes.
  return xml_declaration_encoding_in_html(bytes.substr(0, PRESCAN_BYTES));
}

// HTML Standard, the "in head" rule for a meta element.
std::optional<std::string_view> encoding_declared_by_meta(std::optional<std::string_view> charset,
                                                          std::optional<std::string_view> http_equiv,
                                                          std::optional<std::string_view> content) {
  if (charset) {
    if (auto encoding = encoding_for_label(*charset)) return encoding;
  }
  if (http_equiv && content && text::ascii_iequals(*http_equiv, "content-type"))
    return encoding_from_meta_content(*content);
  return std::nullopt;
}

// HTML Standard, "encoding sniffing algorithm", for a document fetched over
// HTTP with no user override and no parent document.
SniffedEncoding sniff_html_encoding(std::string_view bytes, std::optional<std::string_view> transport_label) {
  // A byte order mark is more authoritative than anything else.
  if (auto bom = byte_order_mark(bytes)) return {bom->encoding, false};
  // The transport layer's charset, when it names an encoding.
  if (transport_label) {
    if (auto encoding = encoding_for_label(*transport_label)) return {*encoding, false};
  }
  // A declaration in the document's first bytes, else the default: both
  // only tentative, for the parser may meet a declaration later.
  if (auto declared = prescan_for_encoding(bytes)) return {*declared, true};
  return {"utf-8", true};
}

DecodedDocument decode_html(std::string bytes, std::optional<std::string_view> transport_label) {
  const SniffedEncoding sniffed = sniff_html_encoding(bytes, transport_label);
  return decoded_in(std::move(bytes), sniffed.encoding, sniffed.tentative);
}

std::optional<std::string_view> xml_declared_encoding(std::string_view bytes) {
  // A declaration in UTF-16: "<?" without a byte order mark.
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return "utf-16le";
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return "utf-16be";
  const auto label = xml_declaration_encoding_label(bytes);
  if (!label) return std::nullopt;
  const auto encoding = encoding_for_label(*label);
  if (!encoding) return std::nullopt;
  return as_declared_in_xml(*encoding);
}

DecodedDocument decode_xml(std::string_view bytes, std::optional<std::string_view> transport_label) {
  std::string_view encoding = "utf-8";
  if (auto bom = byte_order_mark(bytes)) {
    encoding = bom->encoding;
    bytes.remove_prefix(bom->size);
  } else if (auto transported = transport_label ? encoding_for_label(*transport_label) : std::nullopt) {
    encoding = *transported;
  } else if (auto declared = xml_declared_encoding(bytes)) {
    encoding = *declared;
  }
  return DecodedDocument{decode_with(bytes, encoding), encoding, std::nullopt};
}

}  // namespace quenlow::seo_analyzer::net
