#include "seo_analyzer/utils/net/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/utils/text/utf8.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::net {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Every label of the WHATWG Encoding Standard with the name of its encoding.
const std::unordered_map<std::string_view, std::string_view>& label_table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, std::string_view>();
    const auto add = [t](std::string_view name, std::initializer_list<std::string_view> labels) {
      for (auto label : labels) t->emplace(label, name);
    };
    add("UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"});
    add("IBM866", {"866", "cp866", "csibm866", "ibm866"});
    add("ISO-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
                       "iso_8859-2:1987", "l2", "latin2"});
    add("ISO-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
                       "iso_8859-3:1988", "l3", "latin3"});
    add("ISO-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
                       "iso_8859-4:1988", "l4", "latin4"});
    add("ISO-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
                       "iso_8859-5", "iso_8859-5:1988"});
    add("ISO-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
                       "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
                       "iso_8859-6", "iso_8859-6:1987"});
    add("ISO-8859-7", {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
                       "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"});
    add("ISO-8859-8", {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
                       "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"});
    add("ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"});
    add("ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"});
    add("ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"});
    add("ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"});
    add("ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"});
    add("ISO-8859-16", {"iso-8859-16"});
    add("KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"});
    add("KOI8-U", {"koi8-ru", "koi8-u"});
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
    add("GBK", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                "x-gbk"});
    add("gb18030", {"gb18030"});
    add("Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
    add("EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"});
    add("ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"});
    add("Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"});
    add("EUC-KR", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
                   "ksc5601", "ksc_5601", "windows-949"});
    add("replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"});
    add("UTF-16BE", {"unicodefffe", "utf-16be"});
    add("UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"});
    add("x-user-defined", {"x-user-defined"});
    return t;
  }();
  return *table;
}

// The single-byte encodings, decoded through a 128-entry table for the
// bytes 0x80 to 0xFF (the lower half is ASCII in all of them), with the
// glibc converter the table is built from.
struct SingleByte {
  std::string_view name;
  const char* iconv_name;
};
// glibc's KOI8-RU is the WHATWG "KOI8-U" (it has the Belarusian letters at
// 0xAE and 0xBE); ISO-8859-8-I decodes like ISO-8859-8.
constexpr std::array<SingleByte, 28> SINGLE_BYTE{{
    {"IBM866", "IBM866"},           {"ISO-8859-2", "ISO-8859-2"},   {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},   {"ISO-8859-5", "ISO-8859-5"},   {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},   {"ISO-8859-8", "ISO-8859-8"},   {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"}, {"ISO-8859-13", "ISO-8859-13"}, {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"}, {"ISO-8859-16", "ISO-8859-16"}, {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-RU"},          {"macintosh", "MACINTOSH"},     {"windows-874", "CP874"},
    {"windows-1250", "CP1250"},     {"windows-1251", "CP1251"},     {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"},     {"windows-1254", "CP1254"},     {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},     {"windows-1257", "CP1257"},     {"windows-1258", "CP1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
}};

// The glibc converters for the multi-byte encodings. The WHATWG decoders
// are the Windows flavours: GBK is decoded as gb18030, Shift_JIS as
// Windows-31J, EUC-KR as the unified Hangul code (CP949), Big5 with the
// HKSCS extensions, EUC-JP with the Microsoft extensions.
const char* multi_byte_iconv_name(std::string_view name) {
  if (name == "GBK" || name == "gb18030") return "GB18030";
  if (name == "Big5") return "BIG5-HKSCS";
  if (name == "EUC-JP") return "EUC-JP-MS";
  if (name == "ISO-2022-JP") return "ISO-2022-JP";
  if (name == "Shift_JIS") return "CP932";
  if (name == "EUC-KR") return "CP949";
  return nullptr;
}

// The UTF-8 text of one high byte, or empty when the encoding has no
// character there.
using HighHalf = std::array<std::string, 128>;

HighHalf build_single_byte_table(const SingleByte& enc) {
  HighHalf table;
  iconv_t cd = iconv_open("UTF-8", enc.iconv_name);
  const bool windows = enc.name.substr(0, 8) == "windows-";
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string& cell = table[b - 0x80];
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char in = static_cast<char>(b);
      char* inp = &in;
      size_t inleft = 1;
      char outbuf[16];
      char* outp = outbuf;
      size_t outleft = sizeof outbuf;
      if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1) && inleft == 0) {
        // Converters that combine characters (CP1255, CP1258) hold the last
        // one back until they are flushed.
        iconv(cd, nullptr, nullptr, &outp, &outleft);
        cell.assign(outbuf, static_cast<size_t>(outp - outbuf));
      }
    }
    // The Windows code pages of the standard map their unassigned bytes in
    // 0x80..0x9F to the C1 control characters of the same number.
    if (cell.empty() && windows && b <= 0x9F) text::append_utf8(cell, static_cast<std::uint32_t>(b));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  // Where glibc's tables differ from the standard's.
  if (enc.name == "macintosh") {
    table[0xF0 - 0x80].clear();
    text::append_utf8(table[0xF0 - 0x80], 0xF8FF);
  }
  if (enc.name == "x-mac-cyrillic") {
    table[0xFF - 0x80].clear();
    text::append_utf8(table[0xFF - 0x80], 0x20AC);
  }
  return table;
}

const HighHalf* single_byte_table(std::string_view name) {
  static std::once_flag once;
  static std::array<HighHalf, SINGLE_BYTE.size()>* tables = nullptr;
  std::call_once(once, [] {
    tables = new std::array<HighHalf, SINGLE_BYTE.size()>();
    for (size_t i = 0; i < SINGLE_BYTE.size(); ++i) (*tables)[i] = build_single_byte_table(SINGLE_BYTE[i]);
  });
  for (size_t i = 0; i < SINGLE_BYTE.size(); ++i)
    if (SINGLE_BYTE[i].name == name) return &(*tables)[i];
  return nullptr;
}

std::string decode_single_byte(std::string_view bytes, const HighHalf& table) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      const std::string& cell = table[b - 0x80];
      if (cell.empty()) out += REPLACEMENT;
      else out += cell;
    }
  }
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](size_t i) -> std::uint32_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        std::uint32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      out += REPLACEMENT;  // lone lead surrogate; the next unit is read anew
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += REPLACEMENT;
    } else {
      text::append_utf8(out, u);
    }
  }
  if (i < bytes.size()) out += REPLACEMENT;  // odd trailing byte
  return out;
}

// Converts with glibc, one invalid byte at a time becoming U+FFFD; a
// truncated sequence at the end becomes one U+FFFD. The output grows in
// chunks, so any input size works.
std::string decode_iconv(std::string_view bytes, const char* iconv_name) {
  iconv_t cd = iconv_open("UTF-8", iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text::to_valid_utf8(bytes);
  const std::string_view name(iconv_name);
  const bool gb18030 = name == "GB18030";
  const bool shift_jis = name == "CP932";
  const bool euc_jp = name == "EUC-JP-MS";
  const bool double_byte = shift_jis || euc_jp || name == "CP949" || name == "BIG5-HKSCS";
  const auto is_lead = [&](unsigned char b) {
    if (shift_jis) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (euc_jp) return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
    return b >= 0x81 && b <= 0xFE;
  };
  std::string out;
  char chunk[16384];
  char* inp = const_cast<char*>(bytes.data());
  size_t inleft = bytes.size();
  while (true) {
    char* outp = chunk;
    size_t outleft = sizeof chunk;
    size_t rc = inleft > 0 ? iconv(cd, &inp, &inleft, &outp, &outleft) : iconv(cd, nullptr, nullptr, &outp, &outleft);
    int err = rc == static_cast<size_t>(-1) ? errno : 0;
    out.append(chunk, static_cast<size_t>(outp - chunk));
    if (rc != static_cast<size_t>(-1)) {
      if (inleft == 0 && outp == chunk) break;  // converted and flushed
      continue;
    }
    if (err == E2BIG) continue;
    if (err == EILSEQ) {
      // The standard's gb18030 decoder reads a lone 0x80 as the euro sign.
      const bool euro = gb18030 && static_cast<unsigned char>(*inp) == 0x80;
      out += euro ? std::string_view("\xE2\x82\xAC") : REPLACEMENT;
      // A double-byte decoder of the standard drops a lead byte together
      // with a trail byte that is not ASCII; an ASCII byte is read anew.
      const size_t skip =
          double_byte && inleft >= 2 && is_lead(static_cast<unsigned char>(inp[0])) &&
                  static_cast<unsigned char>(inp[1]) >= 0x80
              ? 2
              : 1;
      inp += skip;
      inleft -= skip;
      continue;
    }
    // EINVAL: an incomplete sequence at the end of the input.
    out += REPLACEMENT;
    inleft = 0;
  }
  iconv_close(cd);
  // The converters only produce UTF-8, but keep the promise of valid text
  // whatever a converter does.
  if (!text::is_valid_utf8(out)) out = text::to_valid_utf8(out);
  return out;
}

// The encoding a byte order mark at the start of the bytes stands for, and
// the mark's length.
struct ByteOrderMark {
  std::string_view encoding;
  size_t size;
};

std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{"UTF-8", 3};
  if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{"UTF-16BE", 2};
  if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{"UTF-16LE", 2};
  return std::nullopt;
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
    if (in_.starts_with(std::string_view("<\0?\0x\0", 6))) return "UTF-16LE";
    if (in_.starts_with(std::string_view("\0<\0?\0x", 6))) return "UTF-16BE";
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
    // A document this scan could read is not in UTF-16, and x-user-defined
    // is no encoding for a page.
    if (*charset == "UTF-16BE" || *charset == "UTF-16LE") return "UTF-8";
    if (*charset == "x-user-defined") return "windows-1252";
    return charset;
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

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out += c;
    else text::append_utf8(out, 0xF780 + (b - 0x80));
  }
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = text::ascii_lower(text::trim_ascii(label));
  const auto& table = label_table();
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> charset_from_content_type(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    size_t end = rest.find(';');
    std::string_view param = rest.substr(0, end);
    size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string name = text::ascii_lower(text::trim_ascii(param.substr(0, eq)));
      if (name == "charset") {
        std::string_view value = text::trim_ascii(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
          value = value.substr(1, value.size() - 2);
        else if (!value.empty() && value.front() == '"')
          value.remove_prefix(1);
        return std::string(value);
      }
    }
    pos = end == std::string_view::npos ? end : pos + 1 + end;
  }
  return std::nullopt;
}

std::string decode(std::string_view bytes, std::optional<std::string_view> label) {
  std::string_view encoding = "UTF-8";
  if (label) {
    if (auto found = encoding_for_label(*label)) encoding = *found;
  }
  // A byte order mark decides, whatever the label says.
  if (auto bom = byte_order_mark(bytes)) {
    encoding = bom->encoding;
    bytes.remove_prefix(bom->size);
  }

  if (encoding == "UTF-8") return text::to_valid_utf8(bytes);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(REPLACEMENT);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  if (const HighHalf* table = single_byte_table(encoding)) return decode_single_byte(bytes, *table);
  if (const char* name = multi_byte_iconv_name(encoding)) return decode_iconv(bytes, name);
  return text::to_valid_utf8(bytes);
}

std::optional<std::string_view> prescan_for_encoding(std::string_view bytes) { return Prescan(bytes).run(); }

// HTML Standard, "encoding sniffing algorithm", for a document fetched over
// HTTP with no user override and no parent document.
std::string_view sniff_html_encoding(std::string_view bytes, std::optional<std::string_view> transport_label) {
  // A byte order mark is more authoritative than anything else.
  if (auto bom = byte_order_mark(bytes)) return bom->encoding;
  // The transport layer's charset, when it names an encoding.
  if (transport_label) {
    if (auto encoding = encoding_for_label(*transport_label)) return *encoding;
  }
  // A declaration in the document's first bytes.
  if (auto declared = prescan_for_encoding(bytes)) return *declared;
  // The default.
  return "UTF-8";
}

std::string decode_html(std::string_view bytes, std::optional<std::string_view> transport_label) {
  return decode(bytes, sniff_html_encoding(bytes, transport_label));
}

}  // namespace quenlow::seo_analyzer::net
