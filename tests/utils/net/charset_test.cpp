#include "seo_analyzer/utils/net/charset.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace quenlow::seo_analyzer::net
