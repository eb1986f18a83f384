#include "seo_analyzer/utils/net/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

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
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = "UTF-8";
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    encoding = "UTF-16BE";
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    encoding = "UTF-16LE";
    bytes.remove_prefix(2);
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

}  // namespace quenlow::seo_analyzer::net
