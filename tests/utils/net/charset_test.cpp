/*
 * Tests charset detection and decoding for fetched documents. Labels resolve to encoding names,
 * Content-Type header lines yield a MIME essence and charset, and decode turns bytes into UTF-8
 * for a label. prescan_for_encoding reads <meta> and XML declarations near the start of a
 * document. sniff_html_encoding, decode_html and decode_xml combine these in a fixed order: byte
 * order mark, transport label, declaration, then UTF-8. A DecodedDocument whose encoding was only
 * guessed keeps its bytes, so change_encoding can re-decode once when a <meta> turns up; after
 * that call the encoding is certain.
 */
#include "seo_analyzer/utils/net/charset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::net {
namespace {

TEST(EncodingForLabel, ResolvesLabelsAsTheStandardDoes) {
  // Labels are trimmed of white space and compared without case, and many labels share one
  // encoding. ISO-8859-1, latin1 and us-ascii all give windows-1252, and iso-2022-kr gives the
  // replacement encoding rather than nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "utf-8"},          {"  UTF8\t", "utf-8"},          {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},  {"us-ascii", "windows-1252"},   {"iso-8859-9", "windows-1254"},
      {"Shift_JIS", "shift_jis"},  {"windows-31j", "shift_jis"},   {"gb2312", "gbk"},
      {"ks_c_5601-1987", "euc-kr"}, {"iso-2022-kr", "replacement"}, {"utf-16", "utf-16le"},
      {"tis-620", "windows-874"},  {"koi8-ru", "koi8-u"},
  };
  for (const auto& [label, name] : cases) {
    auto found = encoding_for_label(label);
    ASSERT_TRUE(found) << label;
    EXPECT_EQ(*found, name) << label;
  }
  // An unknown label, or the empty label, gives an empty optional rather than a fallback encoding.
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label("x-nope"));
  EXPECT_FALSE(encoding_for_label(""));
}

// Every label of the standard's own list (beside the repository, as CI
// lays it out) names its encoding.
TEST(EncodingForLabel, EveryLabelOfTheStandardsList) {
  // QUENLOW_SHARED_DIR comes from the build. Without the file the test is skipped, not failed.
  std::ifstream in(std::string(QUENLOW_SHARED_DIR) + "/encoding-index/encodings.json");
  if (!in) GTEST_SKIP() << "the standard's encodings.json is not beside the repository";
  const auto groups = nlohmann::json::parse(in);
  std::size_t labels = 0;
  for (const auto& group : groups) {
    for (const auto& encoding : group.at("encodings")) {
      // Names are lowered because encoding_for_label returns lowercase names, as the table above
      // shows.
      const std::string name = text::ascii_lower(encoding.at("name").get<std::string>());
      for (const auto& label : encoding.at("labels")) {
        ++labels;
        // Comparing the optional with a string makes an unknown label fail, with the label
        // printed.
        EXPECT_EQ(encoding_for_label(label.get<std::string>()), name) << label;
      }
    }
  }
  // A floor on the count catches a file that parses but lists few or no labels, where every EXPECT
  // would pass vacuously.
  EXPECT_GT(labels, 200u);
}

TEST(ExtractMimeType, ReadsContentTypeLinesAsFetchDoes) {
  struct Case {
    const char* values;  // the Content-Type lines joined with ", "
    std::optional<std::string> essence;
    std::optional<std::string> charset;
  };
  // Within one line the first charset parameter wins and an empty one is skipped, so a later one
  // counts. White space on either side of = voids the parameter. Quoted values may hold commas and
  // backslash-escaped quotes, and type and subtype are folded to lowercase while the charset keeps
  // its case.
  const Case cases[] = {
      {"text/html; charset=ISO-8859-1", "text/html", "ISO-8859-1"},
      {"text/html;Charset=\"utf-8\"", "text/html", "utf-8"},
      {"text/html; q=1; charset=sjis ; x=y", "text/html", "sjis"},
      {"TEXT/HTML ; CHARSET=KOI8-R", "text/html", "KOI8-R"},
      {"text/html", "text/html", std::nullopt},
      {"text/html; notcharset=x", "text/html", std::nullopt},
      {"text/html; charset = koi8-r", "text/html", std::nullopt},
      {"text/html; charset =koi8-r", "text/html", std::nullopt},
      {"text/html; charset=", "text/html", std::nullopt},
      {"text/html; charset=; charset=koi8-r", "text/html", "koi8-r"},
      {"text/html; charset=koi8-r; charset=utf-8", "text/html", "koi8-r"},
      {"text/html; charset=\"k\\\"8\"", "text/html", "k\"8"},
      {"text/html; charset=\"koi8-r, windows-1251\"", "text/html", "koi8-r, windows-1251"},
      // Several lines, or several values in one line.
      {"text/html; charset=koi8-r, text/html", "text/html", "koi8-r"},
      {"text/html; charset=koi8-r, */*", "text/html", "koi8-r"},
      {"text/html; charset=koi8-r, text/plain", "text/plain", std::nullopt},
      {"text/plain; charset=koi8-r, text/html", "text/html", std::nullopt},
      {"text/html; charset=koi8-r, nonsense", "text/html", "koi8-r"},
      {"text/html; charset=koi8-r, text/html; charset=utf-8", "text/html", "utf-8"},
      // Nothing that parses.
      {"", std::nullopt, std::nullopt},
      {"text", std::nullopt, std::nullopt},
      {"text/ html", std::nullopt, std::nullopt},
      {"*/*", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto mime = extract_mime_type(c.values);
    // The essence is compared through an optional so a failed parse meets nullopt. The charset is
    // checked only when something parsed.
    EXPECT_EQ(mime ? std::optional<std::string>(mime->essence) : std::nullopt, c.essence) << c.values;
    if (mime) {
      EXPECT_EQ(mime->charset, c.charset) << c.values;
    }
  }
}

TEST(MimeType, XmlTypes) {
  // is_xml is true for these four types; text/xmlish shows that starting with text/xml is not
  // enough.
  for (const char* type : {"text/xml", "application/xml", "application/xhtml+xml", "image/svg+xml"})
    EXPECT_TRUE((MimeType{type, std::nullopt}.is_xml())) << type;
  for (const char* type : {"text/html", "application/json", "text/xmlish"})
    EXPECT_FALSE((MimeType{type, std::nullopt}.is_xml())) << type;
}

// label empty means no transport label at all. bytes is a std::string so that rows built with an
// explicit length keep their NUL bytes.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> label;
  std::string text;
};

TEST(Decode, TableOfEncodings) {
  // decode returns UTF-8. A byte order mark beats any label, and an absent or unknown label means
  // UTF-8. Bad input gives U+FFFD, one for a whole unmapped multibyte sequence rather than one per
  // byte, as the Shift_JIS and EUC-KR rows require. The replacement encoding turns any non-empty
  // input into a single U+FFFD and empty input into nothing.
  const DecodeCase cases[] = {
      {"no label is UTF-8", "caf\xC3\xA9", std::nullopt, "café"},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b\xE2\x82", std::nullopt, "a\uFFFD" "b\uFFFD"},
      {"unknown label is UTF-8", "caf\xC3\xA9", "x-nope", "café"},
      {"latin1 is windows-1252", "caf\xE9 \x80 \x9F", "iso-8859-1", "café € Ÿ"},
      {"windows-1252 holes are C1 controls", "\x81\x8D\x8F\x90\x9D", "windows-1252", "\u0081\u008D\u008F\u0090\u009D"},
      {"windows-1250 hole", "\x81", "windows-1250", "\u0081"},
      {"ISO-8859-3 hole is U+FFFD", "\xA5", "iso-8859-3", "\uFFFD"},
      {"ISO-8859-2", "\xB1", "latin2", "ą"},
      {"KOI8-U has the Belarusian letter", "\xAE", "koi8-u", "ў"},
      {"windows-1258 does not combine", "a\xCC", "windows-1258", "a\u0300"},
      {"Shift_JIS", "\x82\xA0\x5C\xB1", "Shift_JIS", "あ\\ｱ"},
      {"Shift_JIS invalid pair", "\x82" "A", "sjis", "\uFFFD" "A"},
      {"Shift_JIS unmapped pair is one error", "\x85\xB1" "a", "shift_jis", "\uFFFD" "a"},
      {"EUC-KR unmapped pair is one error", "\xC9\xA1" "a", "euc-kr", "\uFFFD" "a"},
      {"Shift_JIS truncated at the end", "a\x82", "shift_jis", "a\uFFFD"},
      {"EUC-KR", "\xB0\xA1", "euc-kr", "가"},
      {"GBK decodes as gb18030", "\xC4\xE3\x81\x30\x81\x30", "gbk", "你\u0080"},
      {"gb18030 lone 0x80 is the euro sign", "a\x80", "gb18030", "a€"},
      {"macintosh 0xF0", "\xF0\xDB", "macintosh", "\uF8FF€"},
      {"x-mac-cyrillic 0xFF", "\xFF", "x-mac-cyrillic", "€"},
      {"Big5", "\xA4\x40", "big5", "一"},
      {"EUC-JP", "\xA4\xA2", "euc-jp", "あ"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B!", "iso-2022-jp", "あ!"},
      {"UTF-16LE with a lone surrogate", std::string("a\0\x00\xD8" "b\0", 6), "utf-16le", "a\uFFFD" "b"},
      {"UTF-16BE odd byte", std::string("\0a\0", 3), "utf-16be", "a\uFFFD"},
      {"replacement", "anything", "iso-2022-cn", "\uFFFD"},
      {"replacement of nothing", "", "iso-2022-cn", ""},
      {"x-user-defined", "a\x80\xFF", "x-user-defined", "a\uF780\uF7FF"},
      {"UTF-8 BOM wins over the label", "\xEF\xBB\xBF" "caf\xC3\xA9", "iso-8859-1", "café"},
      {"UTF-16LE BOM wins", std::string("\xFF\xFE" "h\0i\0", 6), "utf-8", "hi"},
      {"UTF-16BE BOM wins", std::string("\xFE\xFF\0h\0i", 6), "shift_jis", "hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.label), c.text) << c.name;
}

// Cells where the C library's tables differ from the standard's indexes
// and algorithms (the whole sweep is encoding_decoders_chromium_test.cpp).
TEST(Decode, CellsAsTheStandardsIndexesAndAlgorithmsSay) {
  // Error rows pin down how much input one U+FFFD covers. The gb18030 unmapped four-byte sequence
  // gives one. An ISO-2022-JP escape followed at once by another gives one for the empty segment,
  // and an EUC-KR lead byte before ASCII gives one while keeping the ASCII byte.
  const DecodeCase cases[] = {
      {"EUC-JP IBM kanji", "\xBB\xB3\xF9\xF5 \xFC\xE2\xB6\xB6", "euc-jp", "山﨑 髙橋"},
      {"EUC-JP user-defined rows", "\xF5\xA1\xF8\xFE\xFD\xA1\xFE\xFE", "euc-jp", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Big5 interpunct", "\xA1\x45", "big5", "\u2027"},
      {"Big5 full-width forms", "\xA1\xC3\xA2\x40\xA2\x44\xA2\x46", "big5", "\uFFE3\uFF3C\uFFE5\uFFE0"},
      {"Big5 control pictures", "\xA3\xC0\xA3\xE1", "big5", "\u2400\u20AC"},
      {"Big5 HKSCS", "\x8E\x69", "big5", "箸"},
      {"Big5 letter and combining mark", "\x88\x62", "big5", "\u00CA\u0304"},
      {"gb18030 ideographic space", "\xA3\xA0", "gb18030", "\u3000"},
      {"gb18030 four-byte range", "\x82\x35\x90\x37\x81\x30\x81\x30", "gb18030", "\u9FB4\u0080"},
      {"gb18030 unmapped four bytes are one error", "\x84\x31\xA5\x30" "a", "gb18030", "\uFFFD" "a"},
      {"GBK decodes four bytes too", "\x82\x35\x90\x37", "gbk", "\u9FB4"},
      {"ISO-2022-JP half-width katakana", "\x1B(I\x31\x5F\x1B(Ba", "iso-2022-jp", "\uFF71\uFF9Fa"},
      {"ISO-2022-JP NEC row 13", "\x1B$B\x2D\x21\x2D\x22\x1B(B", "iso-2022-jp", "①②"},
      {"ISO-2022-JP empty segment", "\x1B$B\x1B(Ba", "iso-2022-jp", "\uFFFDa"},
      {"ISO-2022-JP Roman", "\x1B(J\x5C\x7E\x1B(B\x5C", "iso-2022-jp", "\u00A5\u203E\\"},
      {"KOI8-U", "\x93\x96\x9B\x9F", "koi8-u", "\u2320\u221A\u2321\u00F7"},
      {"macintosh 0xC6", "\xC6", "macintosh", "\u2206"},
      {"windows-1255 0xCA", "\xCA", "windows-1255", "\u05BA"},
      {"Shift_JIS lone 0x80", "\x80", "shift_jis", "\u0080"},
      {"EUC-KR lead before ASCII", "\xA1\x20", "euc-kr", "\uFFFD "},
      {"EUC-KR unmapped pair", "\xA1\xA1\xC9\xA1", "euc-kr", "\u3000\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.label), c.text) << c.name;
}

TEST(Decode, LargeMultiByteInputIsConvertedWhole) {
  // Far beyond one conversion chunk, with an invalid byte in the middle.
  std::string bytes;
  std::string expected;
  // 20000 two-byte characters plus one invalid byte make 40001 bytes. The 0xFF follows the 10001st
  // pair, so it lands mid-input and must give one U+FFFD without throwing the pairs after it out
  // of step.
  for (int i = 0; i < 20000; ++i) {
    bytes += "\x82\xA0";
    expected += "あ";
    if (i == 10000) {
      bytes += "\xFF";
      expected += "\uFFFD";
    }
  }
  EXPECT_EQ(decode(bytes, "shift_jis"), expected);
}

// encoding is the resolved name the prescan should return, or nullopt when nothing usable is
// declared.
struct PrescanCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> encoding;
};

// `text` after filler bytes, so that the text ends `end` bytes into the
// document.
std::string ending_at(std::size_t end, const std::string& text) {
  // The length is 3 + (end - text.size() - 3) + text.size() = end, so end must be at least
  // text.size() + 3 or the subtraction wraps around.
  return "<p>" + std::string(end - text.size() - 3, 'a') + text;
}

TEST(PrescanForEncoding, TableOfDeclarations) {
  // meta is 23 bytes. With PRESCAN_BYTES equal to 1024, as the row names state, the first limit
  // row ends its > at byte 1023, the second at byte 1024, and the third starts the tag at byte
  // 1034.
  const std::string meta = "<meta charset=\"koi8-r\">";
  // The result is a resolved name, not the label: iso-8859-1 comes back as windows-1252, a
  // declared UTF-16 as utf-8, and x-user-defined as windows-1252. An unknown label is passed over
  // and the scan goes on to the next meta. Comments, quoted values of other tags, end tags and
  // names that only begin with meta hide a declaration. content counts only beside http-equiv
  // content-type, and a later charset attribute beats it.
  const PrescanCase cases[] = {
      {"meta charset", "<!DOCTYPE html><html><head><meta charset=\"windows-1252\">", "windows-1252"},
      {"unquoted label", "<meta charset=iso-8859-1>", "windows-1252"},
      {"any case, label in spaces", "<META CharSet=' ISO-8859-2 '>", "iso-8859-2"},
      {"slash after meta", "<meta/charset=koi8-r>", "koi8-r"},
      {"http-equiv content-type", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
       "windows-1252"},
      {"http-equiv in lower case", "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">", "utf-8"},
      {"content before http-equiv, spaces and quotes in the value",
       "<meta content=\"text/html; CHARSET = 'koi8-r'\" HTTP-EQUIV=CONTENT-TYPE>", "koi8-r"},
      {"content with a charset word that no = follows",
       "<meta http-equiv=content-type content=\"charsets; charset=iso-8859-5\">", "iso-8859-5"},
      {"content without http-equiv", "<meta content=\"text/html; charset=koi8-r\">", std::nullopt},
      {"content beside another http-equiv", "<meta http-equiv=\"refresh\" content=\"0; charset=koi8-r\">",
       std::nullopt},
      {"content with an unmatched quote",
       "<meta http-equiv=content-type content='text/html; charset=\"koi8-r'>", std::nullopt},
      {"charset attribute after content wins",
       "<meta http-equiv=content-type content=\"text/html; charset=koi8-r\" charset=iso-8859-2>", "iso-8859-2"},
      {"first of two charset attributes", "<meta charset=koi8-r charset=windows-1252>", "koi8-r"},
      {"UTF-16 declared means UTF-8", "<meta charset=\"utf-16le\">", "utf-8"},
      {"x-user-defined means windows-1252", "<meta charset=x-user-defined>", "windows-1252"},
      {"unknown encoding is passed over", "<meta charset=\"x-nope\"><meta charset=\"windows-1250\">", "windows-1250"},
      {"unknown encoding only", "<meta charset=\"utf-7\">", std::nullopt},
      {"empty charset", "<meta charset=\"\">", std::nullopt},
      {"inside a comment", "<!-- " + meta + " --><title>x</title>", std::nullopt},
      {"after a comment", "<!-- " + meta + " --><meta charset=windows-1251>", "windows-1251"},
      {"<!--> ends a comment", "<!-->" + meta, "koi8-r"},
      {"unclosed comment", "<!-- " + meta, std::nullopt},
      {"inside another tag's quoted value", "<div title='" + meta + "'><meta charset=iso-8859-5>", "iso-8859-5"},
      {"a meta after an XML declaration wins over it",
       "<?xml version='1.0' encoding='koi8-r'?><meta charset=iso-8859-5>", "iso-8859-5"},
      {"not a meta element", "<metadata charset=koi8-r><meta-x charset=koi8-r>", std::nullopt},
      {"end tag", "</meta charset=koi8-r>", std::nullopt},
      {"no declaration", "<html><head><title>caf\xE9</title></head>", std::nullopt},
      {"ends within the first 1024 bytes", ending_at(PRESCAN_BYTES, meta), "koi8-r"},
      {"ends past the first 1024 bytes", ending_at(PRESCAN_BYTES + 1, meta), std::nullopt},
      {"starts past the first 1024 bytes", ending_at(PRESCAN_BYTES + meta.size() + 10, meta), std::nullopt},
      {"UTF-16LE XML declaration", std::string("<\0?\0x\0m\0l\0", 10), "utf-16le"},
      {"UTF-16BE XML declaration", std::string("\0<\0?\0x\0m\0l", 10), "utf-16be"},
  };
  for (const auto& c : cases) EXPECT_EQ(prescan_for_encoding(c.bytes), c.encoding) << c.name;
}

// A document in which no <meta> declares an encoding: the XML declaration
// at its very start, read as browsers read it in an HTML document.
TEST(PrescanForEncoding, XmlDeclarationWhenNoMetaDeclares) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"koi8-r\"?>";
  // The XML declaration counts only at byte 0, with lowercase <?xml and encoding, an =, and a
  // label in matching quotes, all before the first >. A meta that resolves to an encoding wins
  // over it. A meta with an unknown label, or one inside an unclosed comment, leaves the
  // declaration in force. Unlike the meta path, x-user-defined stays itself here.
  const PrescanCase cases[] = {
      {"double quotes", declared + "<html><title>x</title></html>", "koi8-r"},
      {"single quotes", "<?xml version='1.0' encoding='windows-1251'?>", "windows-1251"},
      {"white space and control bytes around =", "<?xml version=\"1.0\" encoding \t\n= \x01'koi8-r'?>", "koi8-r"},
      {"a label in any case", "<?xml version=\"1.0\" encoding=\"LATIN1\"?>", "windows-1252"},
      {"UTF-16 declared means UTF-8", "<?xml version=\"1.0\" encoding=\"utf-16\"?>", "utf-8"},
      {"UTF-16BE declared means UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>", "utf-8"},
      {"x-user-defined stays itself", "<?xml version=\"1.0\" encoding=\"x-user-defined\"?>", "x-user-defined"},
      {"without a version", "<?xml encoding=\"koi8-r\"?>", "koi8-r"},
      {"a meta naming an unknown encoding is passed over", declared + "<meta charset=\"x-nope\">", "koi8-r"},
      {"the meta scan ends in an unclosed comment", declared + "<!-- <meta charset=iso-8859-5>", "koi8-r"},
      {"a meta charset wins", declared + "<head><meta charset=\"iso-8859-5\">", "iso-8859-5"},
      {"a meta http-equiv wins",
       declared + "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\">", "windows-1251"},
      // What names no encoding.
      {"unknown label", "<?xml version=\"1.0\" encoding=\"x-nope\"?>", std::nullopt},
      {"empty label", "<?xml version=\"1.0\" encoding=\"\"?>", std::nullopt},
      {"white space in the label", "<?xml version=\"1.0\" encoding=\" koi8-r\"?>", std::nullopt},
      {"encoding missing", "<?xml version=\"1.0\"?><html><title>x</title></html>", std::nullopt},
      {"ENCODING in upper case", "<?xml version=\"1.0\" ENCODING=\"koi8-r\"?>", std::nullopt},
      {"no = after encoding", "<?xml version=\"1.0\" encoding \"koi8-r\"?>", std::nullopt},
      {"unquoted label", "<?xml version=\"1.0\" encoding=koi8-r?>", std::nullopt},
      {"unmatched quote", "<?xml version=\"1.0\" encoding=\"koi8-r'?>", std::nullopt},
      {"not at the start: white space", " " + declared, std::nullopt},
      {"not at the start: a comment", "<!-- -->" + declared, std::nullopt},
      {"<?XML in upper case", "<?XML version=\"1.0\" encoding=\"koi8-r\"?>", std::nullopt},
      {"no closing >", "<?xml version=\"1.0\" encoding=\"koi8-r\"?", std::nullopt},
      {"the declaration ends at its first >", "<?xml version=\">\" encoding=\"koi8-r\"?>", std::nullopt},
      {"the label's closing quote past the >", "<?xml encoding=\"koi8-r>\"?>", std::nullopt},
      {"encoding only after the declaration", "<?xml version=\"1.0\"?><p encoding=\"koi8-r\">", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(prescan_for_encoding(c.bytes), c.encoding) << c.name;
}

TEST(SniffHtmlEncoding, ByteOrderMarkThenHeaderThenDeclarationThenUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> label;
    std::string_view encoding;
    bool tentative;
  };
  const std::string declared = "<meta charset=koi8-r>";
  // tentative is false only when a byte order mark or a usable header label decided. An unknown or
  // empty header label is skipped, so the declaration decides, tentatively; with nothing at all,
  // UTF-8 is a tentative guess.
  const Case cases[] = {
      {"byte order mark over header and declaration", "\xEF\xBB\xBF" + declared, "iso-8859-2", "utf-8", false},
      {"UTF-16 byte order mark over a declaration", "\xFF\xFE" + declared, std::nullopt, "utf-16le", false},
      {"header over declaration", declared, "iso-8859-2", "iso-8859-2", false},
      {"header naming no encoding is passed over", declared, "x-nope", "koi8-r", true},
      {"empty header charset is passed over", declared, "", "koi8-r", true},
      {"declaration without header", declared, std::nullopt, "koi8-r", true},
      {"nothing at all", "<p>caf\xC3\xA9</p>", std::nullopt, "utf-8", true},
  };
  for (const auto& c : cases) {
    const SniffedEncoding sniffed = sniff_html_encoding(c.bytes, c.label);
    EXPECT_EQ(sniffed.encoding, c.encoding) << c.name;
    EXPECT_EQ(sniffed.tentative, c.tentative) << c.name;
  }
}

// A document's bytes and transport label, and what it decodes to.
struct DocumentCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> label;
  std::string text;
  // The name decoding settled on, compared with DecodedDocument::encoding.
  std::string_view encoding;
};

TEST(DecodeHtml, DecodesInTheEncodingTheDocumentDeclares) {
  // A declaration is believed even when the bytes are really UTF-8: the second row's expected text
  // shows each UTF-8 byte read as its own windows-1252 character. A header label or a byte order
  // mark takes precedence over the declaration.
  const DocumentCase cases[] = {
      {"windows-1252 declared by meta",
       "<meta charset=\"windows-1252\"><title>Caf\xE9 \x96 menu</title>", std::nullopt,
       "<meta charset=\"windows-1252\"><title>Café – menu</title>", "windows-1252"},
      {"a declaration that lies is believed", "<meta charset=windows-1252>Caf\xC3\xA9", std::nullopt,
       "<meta charset=windows-1252>CafÃ©", "windows-1252"},
      {"a header charset decodes as before", "<meta charset=windows-1252>Caf\xC3\xA9", "utf-8",
       "<meta charset=windows-1252>Café", "utf-8"},
      {"a byte order mark wins over a declaration", "\xEF\xBB\xBF<meta charset=windows-1252>Caf\xC3\xA9",
       std::nullopt, "<meta charset=windows-1252>Café", "utf-8"},
      {"no declaration is UTF-8", "Caf\xE9", std::nullopt, "Caf\uFFFD", "utf-8"},
  };
  for (const auto& c : cases) {
    const DecodedDocument decoded = decode_html(c.bytes, c.label);
    EXPECT_EQ(decoded.text, c.text) << c.name;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
  }
}

// An old XHTML page served as text/html that declares its encoding only in
// its XML declaration.
TEST(DecodeHtml, ReadsAnXmlDeclarationWhenNoByteOrderMarkOrHeaderDecides) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\n";
  const std::string page = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";  // "Привет" in KOI8-R
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> label;  // the transport's
    std::string text;
    std::string_view encoding;
    bool tentative;
  };
  // The XML declaration decides only because neither a byte order mark nor a header label does, so
  // the result stays tentative. A header of windows-1251 reads the KOI8-R bytes as different
  // letters and is final.
  const Case cases[] = {
      {"KOI8-R declared", declaration + page + koi8, std::nullopt, declaration + page + "Привет", "koi8-r", true},
      {"UTF-16 declared is read as UTF-8", "<?xml version='1.0' encoding='utf-16'?><p>Привет", std::nullopt,
       "<?xml version='1.0' encoding='utf-16'?><p>Привет", "utf-8", true},
      {"an unknown label leaves UTF-8", "<?xml version='1.0' encoding='koi8-x'?><p>" + koi8, std::nullopt,
       "<?xml version='1.0' encoding='koi8-x'?><p>\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "utf-8", true},
      {"the header's charset wins", declaration + page + koi8, "windows-1251", declaration + page + "рТЙЧЕФ",
       "windows-1251", false},
      {"a byte order mark wins", "\xEF\xBB\xBF" + declaration + page + "Привет", std::nullopt,
       declaration + page + "Привет", "utf-8", false},
  };
  for (const Case& c : cases) {
    const DecodedDocument decoded = decode_html(c.bytes, c.label);
    EXPECT_EQ(decoded.text, c.text) << c.name;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
    // tentative_bytes holds the original bytes exactly when the encoding was a guess that a later
    // <meta> may still change.
    EXPECT_EQ(decoded.tentative_bytes.has_value(), c.tentative) << c.name;
  }
}

TEST(DecodedDocument, ChangesATentativeEncodingOnce) {
  const std::string bytes = "<title>\xF0\xD2\xC9\xD7\xC5\xD4</title>";  // "Привет" in KOI8-R
  struct Case {
    const char* name;
    std::optional<std::string_view> label;  // the transport's
    std::string_view declared;              // by a <meta> the parser meets
    bool changed;
    std::string_view encoding;
  };
  // A declared UTF-16 resolves to UTF-8, equal to the guess, so nothing changes. A document with a
  // header label was never tentative, so its call returns false.
  const Case cases[] = {
      {"a guess changes to the declared encoding", std::nullopt, "koi8-r", true, "koi8-r"},
      {"the same encoding changes nothing", std::nullopt, "utf-8", false, "utf-8"},
      {"UTF-16 declared means UTF-8", std::nullopt, "utf-16le", false, "utf-8"},
      {"x-user-defined means windows-1252", std::nullopt, "x-user-defined", true, "windows-1252"},
      {"a header charset is certain", "utf-8", "koi8-r", false, "utf-8"},
  };
  for (const Case& c : cases) {
    DecodedDocument document = decode_html(bytes, c.label);
    // change_encoding returns true only when it re-decodes text from tentative_bytes. Every call
    // clears tentative_bytes, so the first call settles the encoding whatever it returns.
    EXPECT_EQ(document.change_encoding(c.declared), c.changed) << c.name;
    EXPECT_EQ(document.encoding, c.encoding) << c.name;
    // Changed or not, text equals a fresh decode of the same bytes in the final encoding.
    EXPECT_EQ(document.text, decode(bytes, c.encoding)) << c.name;
    // Afterwards the encoding is certain: no later declaration changes it.
    EXPECT_FALSE(document.tentative_bytes) << c.name;
    EXPECT_FALSE(document.change_encoding("windows-1251")) << c.name;
    EXPECT_EQ(document.encoding, c.encoding) << c.name;
  }
  // A document read as UTF-16 keeps it.
  DecodedDocument utf16 = decode_html(std::string("<\0?\0x\0", 6), std::nullopt);
  ASSERT_EQ(utf16.encoding, "utf-16le");
  EXPECT_FALSE(utf16.change_encoding("koi8-r"));
  EXPECT_EQ(utf16.encoding, "utf-16le");
}

TEST(EncodingDeclaredByMeta, AttributesAsTheParserReadsThem) {
  struct Case {
    const char* name;
    std::optional<std::string_view> charset, http_equiv, content;
    std::optional<std::string_view> encoding;
  };
  // A charset that resolves wins over content. An unknown charset falls through to content, which
  // counts only beside an http-equiv of content-type in any case. With no attributes at all the
  // result is empty.
  const Case cases[] = {
      {"charset", " KOI8-R ", std::nullopt, std::nullopt, "koi8-r"},
      {"unknown charset", "x-nope", std::nullopt, std::nullopt, std::nullopt},
      {"unknown charset, content beside http-equiv", "x-nope", "Content-Type", "text/html; charset=koi8-r", "koi8-r"},
      {"http-equiv and content", std::nullopt, "CONTENT-TYPE", "text/html;charset='windows-1251'", "windows-1251"},
      {"content without http-equiv", std::nullopt, std::nullopt, "text/html; charset=koi8-r", std::nullopt},
      {"another http-equiv", std::nullopt, "refresh", "0; charset=koi8-r", std::nullopt},
      {"charset before content", "iso-8859-5", "content-type", "text/html; charset=koi8-r", "iso-8859-5"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encoding_declared_by_meta(c.charset, c.http_equiv, c.content), c.encoding) << c.name;
}

TEST(XmlDeclaredEncoding, TableOfDeclarations) {
  // Only a declaration at byte 0 counts, and <?xml must stand alone: <?xml-stylesheet and
  // <?xmlversion give nothing. Attribute order is free, the label must be quoted with matching
  // quotes, and UTF-16 labels map to utf-8. The two UTF-16 byte patterns of "<?xml" are recognised
  // from the bytes themselves, without a label.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", "koi8-r"},
      {"<?xml version='1.0' encoding='Shift_JIS'?>", "shift_jis"},
      {"<?xml version=\"1.0\"\n  encoding = \"latin1\" standalone=\"yes\"?>", "windows-1252"},
      {"<?xml encoding=\"koi8-r\" version=\"1.0\"?>", "koi8-r"},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?>", "utf-8"},
      {"<?xml version=\"1.0\" encoding=\"x-user-defined\"?>", "x-user-defined"},
      {"<?xml version=\"1.0\" encoding=\"x-nope\"?>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"\"?>", std::nullopt},
      {"<?xml version=\"1.0\"?>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"koi8-r'?>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=koi8-r?>", std::nullopt},
      {"<?xml version=\"1.0\"?><a encoding=\"koi8-r\"/>", std::nullopt},
      {" <?xml version=\"1.0\" encoding=\"koi8-r\"?>", std::nullopt},
      {"<?xml-stylesheet encoding=\"koi8-r\"?>", std::nullopt},
      {"<?xmlversion=\"1.0\" encoding=\"koi8-r\"?>", std::nullopt},
      {"<a/>", std::nullopt},
      {std::string("<\0?\0x\0m\0l\0", 10), "utf-16le"},
      {std::string("\0<\0?\0x\0m\0l", 10), "utf-16be"},
  };
  for (const auto& [bytes, encoding] : cases) EXPECT_EQ(xml_declared_encoding(bytes), encoding) << bytes;
}

TEST(DecodeXml, ByteOrderMarkThenHeaderThenDeclarationThenUtf8) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>\xCF\xF0\xE8</t>";
  // decode_xml uses the same order as HTML but never guesses: tentative_bytes stays empty in every
  // row. A meta inside the document is ignored, so without a declaration the text decodes as
  // UTF-8. A UTF-16LE document without a byte order mark is recognised from its opening bytes.
  const DocumentCase cases[] = {
      {"the declaration", declared, std::nullopt, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>При</t>",
       "windows-1251"},
      {"the header over the declaration", declared, "koi8-r",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>оПХ</t>", "koi8-r"},
      {"a header naming no encoding is passed over", declared, "x-nope",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>При</t>", "windows-1251"},
      {"a byte order mark over both", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>\xD0\x9F</t>",
       "koi8-r", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>П</t>", "utf-8"},
      {"no declaration is UTF-8, a meta aside", "<t><meta charset=\"windows-1251\"/>\xCF</t>", std::nullopt,
       "<t><meta charset=\"windows-1251\"/>\uFFFD</t>", "utf-8"},
      {"UTF-16 without a byte order mark", std::string("<\0?\0x\0m\0l\0?\0>\0\x1F\x04", 16), std::nullopt,
       "<?xml?>П", "utf-16le"},
  };
  for (const auto& c : cases) {
    const DecodedDocument decoded = decode_xml(c.bytes, c.label);
    EXPECT_EQ(decoded.text, c.text) << c.name;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
    EXPECT_FALSE(decoded.tentative_bytes) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
