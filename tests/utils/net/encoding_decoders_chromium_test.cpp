// Differential test against a real browser: every decoder must decode
// exactly as headless Chromium's TextDecoder, which follows the Encoding
// Standard. Swept: every single byte of every encoding; every lead byte with
// every trail byte of the multi-byte encodings, UTF-8 and UTF-16 (and the
// three-byte JIS X 0212 sequences of EUC-JP); every four-byte gb18030
// sequence; every ISO-2022-JP escape sequence, every byte pair after each
// escape that switches the state, and every two escapes in a row.
//
// The browser decodes with {ignoreBOM: true}, as decode_with does: a byte
// order mark is the decoder's input like any other bytes. The replacement
// encoding has no TextDecoder; its one case is in charset_test.cpp.
//
// Where this Chromium decodes otherwise than the standard says, the
// standard holds: those inputs are listed in chromium_deviations() with the
// standard's text, which ours must give instead.
#include "seo_analyzer/utils/net/encoding_decoders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seo_analyzer/utils/platform/devtools_client.h"

namespace quenlow::seo_analyzer::net {
namespace {

using nlohmann::json;
using platform::DevToolsBrowser;
using platform::DevToolsSession;

// Decodes each input separately, each with a decoder of its own (Chromium's
// ISO-2022-JP decoder keeps some state from one decode() to the next); the
// inputs travel packed as one string of code points 0..255: a length, then
// that many bytes.
constexpr const char* DECODE_EACH_SCRIPT = R"(
globalThis.decodeEach = (label, packed) => {
  const out = [];
  for (let i = 0; i < packed.length;) {
    const bytes = new Uint8Array(packed.charCodeAt(i++));
    for (let k = 0; k < bytes.length; ++k) bytes[k] = packed.charCodeAt(i++);
    out.push(new TextDecoder(label, {ignoreBOM: true}).decode(bytes));
  }
  return out;
};
globalThis.decodeAll = (label, packed) => {
  const bytes = new Uint8Array(packed.length);
  for (let k = 0; k < bytes.length; ++k) bytes[k] = packed.charCodeAt(k);
  return new TextDecoder(label, {ignoreBOM: true}).decode(bytes);
};
true
)";

// Bytes as a JavaScript string of the code points 0..255 (in UTF-8, for JSON).
std::string as_latin1_text(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char cell[4];
  for (const char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned char>(c));
    out += cell;
  }
  return out;
}

// The code points of a UTF-8 text, for messages.
std::string code_points(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
    char cell[12];
    std::snprintf(cell, sizeof cell, "%sU+%04X", out.empty() ? "" : " ", cp);
    out += cell;
    i += n;
  }
  return out.empty() ? "(nothing)" : out;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

// The inputs this Chromium decodes otherwise than the standard, with the
// standard's text for each.
std::map<std::pair<std::string, std::string>, std::string> chromium_deviations() {
  std::map<std::pair<std::string, std::string>, std::string> out;
  // Big5: the four pointers that stand for a letter and a combining mark
  // come out as garbage.
  out[{"big5", "\x88\x62"}] = "\u00CA\u0304";
  out[{"big5", "\x88\x64"}] = "\u00CA\u030C";
  out[{"big5", "\x88\xA3"}] = "\u00EA\u0304";
  out[{"big5", "\x88\xA5"}] = "\u00EA\u030C";
  // ISO-2022-JP: ESC, "$" or "(", then a byte that ends no escape sequence:
  // both bytes after the ESC are read again in the state before it, so a
  // byte that is an error there is a second error; Chromium drops it.
  for (const char lead : {'$', '('}) {
    for (int byte = 0x0E; byte <= 0xFF; ++byte) {
      if (byte == 0x10) byte = 0x80;
      out[{"iso-2022-jp", bytes_of({0x1B, lead, byte})}] = "\uFFFD" + std::string(1, lead) + "\uFFFD";
    }
    // Also when the input ends there: Chromium writes the byte as ASCII
    // whatever the state, where the two-byte state makes an error of it and
    // the katakana state a katakana.
    out[{"iso-2022-jp", std::string("\x1B$B\x1B") + lead}] = "\uFFFD\uFFFD";
    out[{"iso-2022-jp", std::string("\x1B$@\x1B") + lead}] = "\uFFFD\uFFFD";
    out[{"iso-2022-jp", std::string("\x1B(I\x1B") + lead}] = lead == '$' ? "\uFFFD\uFF64" : "\uFFFD\uFF68";
  }
  return out;
}

class ChromiumDecodersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto launched = DevToolsBrowser::launch({});
    ASSERT_TRUE(launched) << launched.error().text();
    browser_ = std::move(*launched);
    auto target = browser_->command("Target.createTarget", {{"url", "about:blank"}});
    ASSERT_TRUE(target) << target.error().text();
    auto session = DevToolsSession::attach(browser_, (*target)["targetId"].get<std::string>());
    ASSERT_TRUE(session) << session.error().text();
    session_ = std::move(*session);
    ASSERT_TRUE(evaluate(DECODE_EACH_SCRIPT).is_boolean());
  }
  static void TearDownTestSuite() {
    session_.reset();
    if (browser_) browser_->close();
    browser_.reset();
  }

  static json evaluate(const std::string& expression) {
    auto reply = session_->command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                                   std::chrono::minutes(2));
    if (!reply) {
      ADD_FAILURE() << reply.error().text();
      return nullptr;
    }
    if (reply->contains("exceptionDetails")) {
      ADD_FAILURE() << reply->dump();
      return nullptr;
    }
    return (*reply)["result"].value("value", json());
  }

  // What the browser decodes each input to.
  static std::vector<std::string> chromium_decode_each(std::string_view encoding,
                                                       const std::vector<std::string>& inputs) {
    std::vector<std::string> out;
    constexpr std::size_t BATCH = 8192;
    for (std::size_t start = 0; start < inputs.size(); start += BATCH) {
      std::string packed;
      for (std::size_t i = start; i < std::min(inputs.size(), start + BATCH); ++i) {
        packed += static_cast<char>(inputs[i].size());
        packed += inputs[i];
      }
      const json decoded = evaluate("decodeEach(" + json(std::string(encoding)).dump() + "," +
                                    json(as_latin1_text(packed)).dump() + ")");
      if (!decoded.is_array()) return {};
      for (const json& text : decoded) out.push_back(text.get<std::string>());
    }
    return out;
  }

  // Compares our decoding of each input with the browser's; reports the
  // first differences.
  static void expect_same_as_chromium(std::string_view encoding, const std::vector<std::string>& inputs) {
    const std::vector<std::string> theirs = chromium_decode_each(encoding, inputs);
    ASSERT_EQ(theirs.size(), inputs.size()) << encoding;
    static const auto deviations = chromium_deviations();
    std::size_t differences = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string ours = decode_with(inputs[i], encoding);
      if (auto standard = deviations.find({std::string(encoding), inputs[i]}); standard != deviations.end()) {
        EXPECT_EQ(ours, standard->second) << encoding << " " << hex(inputs[i]);
        continue;
      }
      if (ours == theirs[i]) continue;
      if (++differences <= 10) {
        ADD_FAILURE() << encoding << " " << hex(inputs[i]) << ": ours " << code_points(ours) << ", Chromium "
                      << code_points(theirs[i]);
      }
    }
    EXPECT_EQ(differences, 0u) << encoding << ": " << inputs.size() << " inputs";
  }

  static std::shared_ptr<DevToolsBrowser> browser_;
  static std::unique_ptr<DevToolsSession> session_;
};

std::shared_ptr<DevToolsBrowser> ChromiumDecodersTest::browser_;
std::unique_ptr<DevToolsSession> ChromiumDecodersTest::session_;

std::vector<std::string> single_bytes() {
  std::vector<std::string> out;
  for (int b = 0; b < 256; ++b) out.push_back(bytes_of({b}));
  return out;
}

// `prefix` followed by every pair of a first byte in [first_low, first_high]
// and any second byte.
std::vector<std::string> pairs(const std::string& prefix = "", int first_low = 0, int first_high = 255) {
  std::vector<std::string> out;
  for (int a = first_low; a <= first_high; ++a)
    for (int b = 0; b < 256; ++b) out.push_back(prefix + bytes_of({a, b}));
  return out;
}

const char* const SINGLE_BYTE_ENCODINGS[] = {
    "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",  "iso-8859-13",  "iso-8859-14",
    "iso-8859-15",  "iso-8859-16",  "koi8-r",       "koi8-u",       "macintosh",    "windows-874",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "x-user-defined",
};

TEST_F(ChromiumDecodersTest, SingleByteEncodingsDecodeEveryByteAsChromium) {
  for (const char* encoding : SINGLE_BYTE_ENCODINGS) expect_same_as_chromium(encoding, single_bytes());
}

TEST_F(ChromiumDecodersTest, DoubleByteEncodingsDecodeEveryByteAndPairAsChromium) {
  for (const char* encoding : {"gbk", "gb18030", "big5", "euc-jp", "shift_jis", "euc-kr"}) {
    std::vector<std::string> inputs = single_bytes();
    const std::vector<std::string> lead_pairs = pairs("", 0x80, 0xFF);
    inputs.insert(inputs.end(), lead_pairs.begin(), lead_pairs.end());
    expect_same_as_chromium(encoding, inputs);
  }
}

TEST_F(ChromiumDecodersTest, EucJpDecodesEveryJisX0212SequenceAsChromium) {
  expect_same_as_chromium("euc-jp", pairs("\x8F", 0xA1, 0xFE));
}

TEST_F(ChromiumDecodersTest, Utf8AndUtf16DecodeEveryByteAndPairAsChromium) {
  std::vector<std::string> utf8 = single_bytes();
  const std::vector<std::string> utf8_pairs = pairs("", 0x80, 0xFF);
  utf8.insert(utf8.end(), utf8_pairs.begin(), utf8_pairs.end());
  expect_same_as_chromium("utf-8", utf8);

  for (const bool big_endian : {true, false}) {
    // Units in the byte order of the encoding.
    const auto unit = [&](int u) { return big_endian ? bytes_of({u >> 8, u & 0xFF}) : bytes_of({u & 0xFF, u >> 8}); };
    std::vector<std::string> inputs = single_bytes();
    const std::vector<std::string> every_unit = pairs();
    inputs.insert(inputs.end(), every_unit.begin(), every_unit.end());
    // Surrogates alone, in pairs, in the wrong order, and cut short.
    for (const int lead : {0xD800, 0xDBFF}) {
      for (const int next : {0x0041, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF}) {
        inputs.push_back(unit(lead) + unit(next));
        inputs.push_back(unit(next) + unit(lead));
        inputs.push_back(unit(lead) + unit(lead) + unit(next));
      }
      for (int b = 0; b < 256; ++b) inputs.push_back(unit(lead) + bytes_of({b}));
    }
    expect_same_as_chromium(big_endian ? "utf-16be" : "utf-16le", inputs);
  }
}

TEST_F(ChromiumDecodersTest, Gb18030DecodesEveryFourByteSequenceAsChromium) {
  for (const char* encoding : {"gb18030", "gbk"}) {
    // Each four-byte sequence of this shape decodes to one code point or one
    // error, so a whole first byte's sequences are decoded in one go and
    // compared sequence by sequence.
    std::size_t differences = 0;
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
      std::string bytes;
      for (int b2 = 0x30; b2 <= 0x39; ++b2)
        for (int b3 = 0x81; b3 <= 0xFE; ++b3)
          for (int b4 = 0x30; b4 <= 0x39; ++b4) bytes += bytes_of({b1, b2, b3, b4});
      const json theirs = evaluate("decodeAll(" + json(std::string(encoding)).dump() + "," +
                                   json(as_latin1_text(bytes)).dump() + ")");
      ASSERT_TRUE(theirs.is_string());
      if (decode_with(bytes, encoding) == theirs.get<std::string>()) continue;
      for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::string sequence = bytes.substr(i, 4);
        const std::string ours = decode_with(sequence, encoding);
        const std::string chromium = evaluate("decodeAll(" + json(std::string(encoding)).dump() + "," +
                                              json(as_latin1_text(sequence)).dump() + ")")
                                         .get<std::string>();
        if (ours != chromium && ++differences <= 10)
          ADD_FAILURE() << encoding << " " << hex(sequence) << ": ours " << code_points(ours) << ", Chromium "
                        << code_points(chromium);
      }
    }
    EXPECT_EQ(differences, 0u) << encoding;

    // Four-byte sequences that break off, and three-byte ones with every byte after them.
    std::vector<std::string> broken;
    for (const int b1 : {0x81, 0x84, 0x90, 0xE3, 0xFE})
      for (int b2 = 0x30; b2 <= 0x39; ++b2)
        for (int b3 = 0; b3 < 256; ++b3) broken.push_back(bytes_of({b1, b2, b3}));
    for (const int b3 : {0x81, 0xA5, 0xFE})
      for (int b4 = 0; b4 < 256; ++b4) broken.push_back(bytes_of({0x84, 0x31, b3, b4}));
    expect_same_as_chromium(encoding, broken);
  }
}

TEST_F(ChromiumDecodersTest, Iso2022JpDecodesEveryEscapeAndEveryPairAfterItAsChromium) {
  std::vector<std::string> inputs = single_bytes();
  const std::vector<std::string> ascii_pairs = pairs();
  inputs.insert(inputs.end(), ascii_pairs.begin(), ascii_pairs.end());
  // Every ESC followed by two bytes: the escape sequences and all that are not.
  const std::vector<std::string> escapes = pairs("\x1B");
  inputs.insert(inputs.end(), escapes.begin(), escapes.end());
  // Every pair of bytes in each state an escape sequence switches to.
  const char* const switches[] = {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B"};
  for (const char* to_state : switches) {
    const std::vector<std::string> after = pairs(to_state);
    inputs.insert(inputs.end(), after.begin(), after.end());
    // A lead byte and the end, or an escape, in the two-byte state.
    inputs.push_back(std::string(to_state) + "$");
    inputs.push_back(std::string(to_state) + "$\x1B(BA");
    // Two escape sequences in a row (an empty segment), then a character.
    for (const char* then : switches) {
      inputs.push_back(std::string(to_state) + then + "A");
      inputs.push_back(std::string(to_state) + "A" + then + "A");
    }
  }
  expect_same_as_chromium("iso-2022-jp", inputs);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::net
