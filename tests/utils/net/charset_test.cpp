#include "seo_analyzer/utils/net/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::seo_analyzer::net {
namespace {

TEST(EncodingForLabel, ResolvesLabelsAsTheStandardDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},          {"  UTF8\t", "UTF-8"},          {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},  {"us-ascii", "windows-1252"},   {"iso-8859-9", "windows-1254"},
      {"Shift_JIS", "Shift_JIS"},  {"windows-31j", "Shift_JIS"},   {"gb2312", "GBK"},
      {"ks_c_5601-1987", "EUC-KR"}, {"iso-2022-kr", "replacement"}, {"utf-16", "UTF-16LE"},
      {"tis-620", "windows-874"},  {"koi8-ru", "KOI8-U"},
  };
  for (const auto& [label, name] : cases) {
    auto found = encoding_for_label(label);
    ASSERT_TRUE(found) << label;
    EXPECT_EQ(*found, name) << label;
  }
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label("x-nope"));
  EXPECT_FALSE(encoding_for_label(""));
}

TEST(CharsetFromContentType, ReadsTheParameter) {
  EXPECT_EQ(charset_from_content_type("text/html; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charset_from_content_type("text/html;Charset=\"utf-8\""), "utf-8");
  EXPECT_EQ(charset_from_content_type("text/html; q=1; charset=sjis ; x=y"), "sjis");
  EXPECT_EQ(charset_from_content_type("text/html"), std::nullopt);
  EXPECT_EQ(charset_from_content_type("text/html; notcharset=x"), std::nullopt);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> label;
  std::string text;
};

TEST(Decode, TableOfEncodings) {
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

TEST(Decode, LargeMultiByteInputIsConvertedWhole) {
  // Far beyond one conversion chunk, with an invalid byte in the middle.
  std::string bytes;
  std::string expected;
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

struct PrescanCase {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> encoding;
};

// `text` after filler bytes, so that the text ends `end` bytes into the
// document.
std::string ending_at(std::size_t end, const std::string& text) {
  return "<p>" + std::string(end - text.size() - 3, 'a') + text;
}

TEST(PrescanForEncoding, TableOfDeclarations) {
  const std::string meta = "<meta charset=\"koi8-r\">";
  const PrescanCase cases[] = {
      {"meta charset", "<!DOCTYPE html><html><head><meta charset=\"windows-1252\">", "windows-1252"},
      {"unquoted label", "<meta charset=iso-8859-1>", "windows-1252"},
      {"any case, label in spaces", "<META CharSet=' ISO-8859-2 '>", "ISO-8859-2"},
      {"slash after meta", "<meta/charset=koi8-r>", "KOI8-R"},
      {"http-equiv content-type", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
       "windows-1252"},
      {"http-equiv in lower case", "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">", "UTF-8"},
      {"content before http-equiv, spaces and quotes in the value",
       "<meta content=\"text/html; CHARSET = 'koi8-r'\" HTTP-EQUIV=CONTENT-TYPE>", "KOI8-R"},
      {"content with a charset word that no = follows",
       "<meta http-equiv=content-type content=\"charsets; charset=iso-8859-5\">", "ISO-8859-5"},
      {"content without http-equiv", "<meta content=\"text/html; charset=koi8-r\">", std::nullopt},
      {"content beside another http-equiv", "<meta http-equiv=\"refresh\" content=\"0; charset=koi8-r\">",
       std::nullopt},
      {"content with an unmatched quote",
       "<meta http-equiv=content-type content='text/html; charset=\"koi8-r'>", std::nullopt},
      {"charset attribute after content wins",
       "<meta http-equiv=content-type content=\"text/html; charset=koi8-r\" charset=iso-8859-2>", "ISO-8859-2"},
      {"first of two charset attributes", "<meta charset=koi8-r charset=windows-1252>", "KOI8-R"},
      {"UTF-16 declared means UTF-8", "<meta charset=\"utf-16le\">", "UTF-8"},
      {"x-user-defined means windows-1252", "<meta charset=x-user-defined>", "windows-1252"},
      {"unknown encoding is passed over", "<meta charset=\"x-nope\"><meta charset=\"windows-1250\">", "windows-1250"},
      {"unknown encoding only", "<meta charset=\"utf-7\">", std::nullopt},
      {"empty charset", "<meta charset=\"\">", std::nullopt},
      {"inside a comment", "<!-- " + meta + " --><title>x</title>", std::nullopt},
      {"after a comment", "<!-- " + meta + " --><meta charset=windows-1251>", "windows-1251"},
      {"<!--> ends a comment", "<!-->" + meta, "KOI8-R"},
      {"unclosed comment", "<!-- " + meta, std::nullopt},
      {"inside another tag's quoted value", "<div title='" + meta + "'><meta charset=iso-8859-5>", "ISO-8859-5"},
      {"an XML declaration is not read", "<?xml version='1.0' encoding='koi8-r'?><meta charset=iso-8859-5>",
       "ISO-8859-5"},
      {"not a meta element", "<metadata charset=koi8-r><meta-x charset=koi8-r>", std::nullopt},
      {"end tag", "</meta charset=koi8-r>", std::nullopt},
      {"no declaration", "<html><head><title>caf\xE9</title></head>", std::nullopt},
      {"ends within the first 1024 bytes", ending_at(PRESCAN_BYTES, meta), "KOI8-R"},
      {"ends past the first 1024 bytes", ending_at(PRESCAN_BYTES + 1, meta), std::nullopt},
      {"starts past the first 1024 bytes", ending_at(PRESCAN_BYTES + meta.size() + 10, meta), std::nullopt},
      {"UTF-16LE XML declaration", std::string("<\0?\0x\0m\0l\0", 10), "UTF-16LE"},
      {"UTF-16BE XML declaration", std::string("\0<\0?\0x\0m\0l", 10), "UTF-16BE"},
  };
  for (const auto& c : cases) EXPECT_EQ(prescan_for_encoding(c.bytes), c.encoding) << c.name;
}

TEST(SniffHtmlEncoding, ByteOrderMarkThenHeaderThenDeclarationThenUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> label;
    std::string_view encoding;
  };
  const std::string declared = "<meta charset=koi8-r>";
  const Case cases[] = {
      {"byte order mark over header and declaration", "\xEF\xBB\xBF" + declared, "iso-8859-2", "UTF-8"},
      {"UTF-16 byte order mark over a declaration", "\xFF\xFE" + declared, std::nullopt, "UTF-16LE"},
      {"header over declaration", declared, "iso-8859-2", "ISO-8859-2"},
      {"header naming no encoding is passed over", declared, "x-nope", "KOI8-R"},
      {"empty header charset is passed over", declared, "", "KOI8-R"},
      {"declaration without header", declared, std::nullopt, "KOI8-R"},
      {"nothing at all", "<p>caf\xC3\xA9</p>", std::nullopt, "UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_html_encoding(c.bytes, c.label), c.encoding) << c.name;
}

TEST(DecodeHtml, DecodesInTheEncodingTheDocumentDeclares) {
  const DecodeCase cases[] = {
      {"windows-1252 declared by meta",
       "<meta charset=\"windows-1252\"><title>Caf\xE9 \x96 menu</title>", std::nullopt,
       "<meta charset=\"windows-1252\"><title>Café – menu</title>"},
      {"a declaration that lies is believed", "<meta charset=windows-1252>Caf\xC3\xA9", std::nullopt,
       "<meta charset=windows-1252>CafÃ©"},
      {"a header charset decodes as before", "<meta charset=windows-1252>Caf\xC3\xA9", "utf-8",
       "<meta charset=windows-1252>Café"},
      {"a byte order mark wins over a declaration", "\xEF\xBB\xBF<meta charset=windows-1252>Caf\xC3\xA9",
       std::nullopt, "<meta charset=windows-1252>Café"},
      {"no declaration is UTF-8", "Caf\xE9", std::nullopt, "Caf\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html(c.bytes, c.label), c.text) << c.name;
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
