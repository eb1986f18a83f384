/*
 * Tests the Regex wrapper and the sentence scanner. A table of cases checks matches, counts and
 * is_match on the same text. The code is also compared on random strings with a hand-written
 * word-boundary reference and with a plain pattern for sentences. Regex::create reports bad
 * patterns as errors and Regex::must dies on them. One compiled pattern is counted from several
 * threads.
 */
#include "seo_analyzer/utils/text/regex.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using quenlow::seo_analyzer::text::count_sentences;
using quenlow::seo_analyzer::text::find_sentences;
using quenlow::seo_analyzer::text::Regex;

// Each case lists every match in order; an empty list means the pattern must not match at all.
struct MatchCase {
  const char* pattern;
  std::string text;
  std::vector<std::string> expected;
};

class RegexMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatches, NonOverlappingLeftToRight) {
  const MatchCase& c = GetParam();
  Regex re = Regex::must(c.pattern);
  // match_texts, count and is_match must agree: the count equals the number of texts, and is_match
  // holds exactly when there is at least one match.
  EXPECT_EQ(re.match_texts(c.text), c.expected) << c.pattern << " on " << c.text;
  EXPECT_EQ(re.count(c.text), c.expected.size());
  EXPECT_EQ(re.is_match(c.text), !c.expected.empty());
}

// Only ASCII letters are matched, but \b looks at Unicode word characters, so "café" gives nothing
// because é touches the run.
const char* WORD = "\\b[a-zA-Z]+\\b";
// The closing \b needs a word character on exactly one side. In "50%;" nothing follows the % on
// the word side, so it does not match, while "50%a" does.
const char* UNIT = "\\b\\d+(\\.\\d+)?(px|em|rem|vh|vw|%|pt|pc|in|cm|mm|ex|ch)\\b";
// The six-digit form is tried first so that "#abcdef" is not cut to "#abc"; "#abcd" fails that
// form and falls back to "#abc".
const char* COLOR =
    "#[0-9a-fA-F]{6}|#[0-9a-fA-F]{3}|rgb\\(\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*\\d+\\s*\\)|"
    "rgba\\(\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*[\\d.]+\\s*\\)";
// \s+ may cross a line feed but .* may not: "Delete\nFROM" matches, while "select a\nb from" does
// not.
const char* SQL = "(?i)(SELECT|INSERT|UPDATE|DELETE|DROP)\\s+.*\\bFROM\\b";

const MatchCase MATCH_CASES[] = {
    // Word boundaries over Unicode word characters.
    {WORD, "Don't stop", {"Don", "t", "stop"}},
    {WORD, "abc123 def", {"def"}},
    {WORD, "e-mail", {"e", "mail"}},
    {WORD, "naïve café snake_case", {}},
    {WORD, "x\xE2\x80\xBFy", {}},                     // connector punctuation (undertie) is a word character
    {WORD, "cafe\xCC\x81 ok", {"ok"}},                // a combining mark is a word character
    {WORD, "\xCC\x81" "abc", {}},                     // ... also right after the text start
    {WORD, "abc\xC2\xAD" "def", {"abc", "def"}},      // soft hyphen (a format character) is not
    {WORD, "x\xE2\x80\x8D" "y", {}},                  // zero-width joiner is
    {WORD, "\xD9\xA1" "ab", {}},                      // Arabic-Indic digit one is a decimal digit
    {UNIT, "a { width: 50%; margin: 12px 1.5rem; }", {"12px", "1.5rem"}},
    {UNIT, "50%a 10px", {"50%", "10px"}},
    {UNIT, "x\xD9\xA1\xD9\xA2px", {}},                // no boundary between x and the digits
    {UNIT, " \xD9\xA1\xD9\xA2px", {"\xD9\xA1\xD9\xA2px"}},  // \d is any decimal digit
    // Leftmost-first alternation.
    {COLOR, "#abcdef #abcd #FFF rgb( 1, 2,3 ) rgba(1,2,3,0.5)",
     {"#abcdef", "#abc", "#FFF", "rgb( 1, 2,3 )", "rgba(1,2,3,0.5)"}},
    {"a|ab", "ab", {"a"}},
    {"(-webkit-|-moz-|-ms-|-o-)", "-webkit-box -moz-x -o-y", {"-webkit-", "-moz-", "-o-"}},
    // \s is White_Space, including VT, NEL, NBSP and ideographic space.
    {"\\s", "\x0B\xC2\x85\xC2\xA0\xE3\x80\x80x", {"\x0B", "\xC2\x85", "\xC2\xA0", "\xE3\x80\x80"}},
    {"[\\s,]+", "a,\xC2\x85" "b", {",\xC2\x85"}},
    // . stops only at a line feed; (?i) makes one pattern case-insensitive.
    {SQL, "select name from users", {"select name from"}},
    {SQL, "Delete\nFROM t", {"Delete\nFROM"}},
    {SQL, "select a\nb from t", {}},
    {"a.b", "a\rb a\nb a\xE2\x80\xA8" "b", {"a\rb", "a\xE2\x80\xA8" "b"}},
    // $ is only the very end of the text.
    {"s$", "cats", {"s"}},
    {"s$", "cats\n", {}},
    {"'s$", "John's", {"'s"}},
    {"[$]\\d+", "costs $5", {"$5"}},
    {"^\\s*<(\\?xml-stylesheet|rss|feed|sitemap|urlset)", "  \n<rss version", {"  \n<rss"}},
    {"^\\s*<(\\?xml-stylesheet|rss|feed|sitemap|urlset)", "<RSS", {}},
    // Empty matches advance one position at a time.
    {"x*", "ab", {"", "", ""}},
    {"\\d{1,4}[-/\\.]\\d{1,2}[-/\\.]\\d{1,4}", "on 2024-01-15 or 15/1/2024", {"2024-01-15", "15/1/2024"}},
    {"[\\$€£¥]|\\b(USD|EUR|GBP|JPY)\\b", "5€ or USD 3, not USDX", {"€", "USD"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexMatches, ::testing::ValuesIn(MATCH_CASES));

TEST(Regex, FindGivesByteOffsets) {
  Regex re = Regex::must("w\\w+");
  // Offsets count bytes: "héllo " is 7 bytes because é takes two, and "wörld" takes six, ending at
  // 13.
  auto m = re.find("héllo wörld");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->start, 7u);
  EXPECT_EQ(m->end, 13u);
  EXPECT_EQ(m->text, "wörld");
  EXPECT_FALSE(re.find("nothing here").has_value());
  auto all = Regex::must("\\d+").find_all("a1b22");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].start, 3u);
  EXPECT_EQ(all[1].text, "22");
}

TEST(Regex, ReplaceAllIsLiteral) {
  Regex re = Regex::must("\\s+");
  // The replacement is inserted as it is, so "$1\" is read neither as a group reference nor as an
  // escape.
  EXPECT_EQ(re.replace_all(" a \n b  ", "$1\\"), "$1\\a$1\\b$1\\");
  EXPECT_EQ(re.replace_all("none", "-"), "none");
  // Empty matches at positions 0, 1 and 2 each receive a dash.
  EXPECT_EQ(Regex::must("x*").replace_all("ab", "-"), "-a-b-");
}

TEST(Regex, InvalidPatternsAreErrors) {
  for (const char* p : {"(", "a{2,1}", "[z-a]", "\\"}) {
    auto r = Regex::create(p);
    ASSERT_FALSE(r.ok()) << p;
    // Each message starts with the quoted pattern followed by an ICU status name beginning with
    // U_; rfind from 0 tests only that prefix.
    EXPECT_EQ(r.error().text().rfind(std::string("invalid regular expression \"") + p + "\": U_", 0), 0u)
        << r.error().text();
  }
  EXPECT_DEATH(Regex::must("("), "built-in pattern does not compile");
}

TEST(Regex, InvalidBytesInTextDoNotBreakMatching) {
  Regex re = Regex::must(WORD);
  // Ill-formed bytes are not word characters, so "cd" before the truncated byte is still a whole
  // word.
  EXPECT_EQ(re.match_texts("ab \xFF cd\xC3"), (std::vector<std::string>{"ab", "cd"}));
}

TEST(Regex, OneCompiledPatternSharedByThreads) {
  Regex re = Regex::must(WORD);
  std::string text;
  // Each repeat holds exactly one match: "another_one" touches an underscore and "x1" a digit, so
  // each thread counts 20 × 200.
  for (int i = 0; i < 200; ++i) text += "word another_one x1 ";
  std::vector<size_t> counts(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) counts[t] += re.count(text);
    });
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, 20u * 200u);
}

// \w as documented: letters, marks, decimal digits, connector punctuation,
// zero-width (non-)joiner.
bool word_char(UChar32 c) {
  const int8_t type = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
         type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION ||
         c == 0x200C || c == 0x200D;
}

// "\b[a-zA-Z]+\b" by hand: maximal runs of ASCII letters with no word
// character right before or after them.
std::vector<std::string> reference_words(const std::string& s) {
  std::vector<std::string> out;
  // The text is first decoded to pairs of byte offset and code point, so that run limits can be
  // turned back into byte substrings.
  std::vector<std::pair<int32_t, UChar32>> cps;
  for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    cps.emplace_back(at, c);
  }
  auto ascii_letter = [](UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (size_t i = 0; i < cps.size();) {
    if (!ascii_letter(cps[i].second)) {
      ++i;
      continue;
    }
    // The run is maximal, so its neighbours are never ASCII letters; it is kept only if neither
    // neighbour is a word character.
    size_t j = i;
    while (j < cps.size() && ascii_letter(cps[j].second)) ++j;
    bool before = i > 0 && word_char(cps[i - 1].second);
    bool after = j < cps.size() && word_char(cps[j].second);
    if (!before && !after) {
      // The end offset is where the next code point starts, or the text size when the run reaches
      // the end.
      size_t end = j < cps.size() ? static_cast<size_t>(cps[j].first) : s.size();
      out.push_back(s.substr(static_cast<size_t>(cps[i].first), end - static_cast<size_t>(cps[i].first)));
    }
    i = j;
  }
  return out;
}

// Word boundaries agree with the documented definition on random text,
// with and without the combining marks and format characters on which
// ICU's own \b behaves differently.
TEST(Regex, WordBoundariesAgreeWithTheDefinition) {
  Regex re = Regex::must(WORD);
  const std::vector<std::string> plain = {"ab", "Z", " ", "-", "1", "_", "é", "\xD9\xA1", "'", "\xE2\x80\xBF"};
  const std::vector<std::string> special = {"\xCC\x81", "\xC2\xAD", "\xE2\x80\x8D", "\xE2\x80\x8B", "\xD8\x80"};
  // The fixed seed gives the same random texts on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Odd rounds swap in a special character for about one position in four.
    const bool with_special = round % 2 == 1;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) {
      if (with_special && rng() % 4 == 0) text += special[rng() % special.size()];
      else text += plain[rng() % plain.size()];
    }
    ASSERT_EQ(re.match_texts(text), reference_words(text)) << text;
  }
}

TEST(Sentences, SameMatchesAsThePattern) {
  // Runs of terminators with nothing before them are no sentence, a sentence takes only one
  // terminator, and text after the last terminator is dropped.
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"Hello world. How are you? Fine!", {"Hello world.", " How are you?", " Fine!"}},
      {"...Wait!! What?! ok", {"Wait!", " What?"}},
      {"no terminator", {}},
      {"", {}},
      {"a.b.", {"a.", "b."}},
      {"Ünïcödé ends here.\nNext", {"Ünïcödé ends here."}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(find_sentences(text), expected) << text;
    EXPECT_EQ(count_sentences(text), expected.size());
  }
}

// The linear scanner agrees with the regular expression it replaces.
TEST(Sentences, AgreesWithTheRegexOnRandomText) {
  Regex re = Regex::must("[^.!?]+[.!?]");
  // Single-byte and multi-byte characters are mixed with the three terminators and a line feed, so
  // sentence limits fall between characters of every width.
  const std::vector<std::string> alphabet = {"a", " ", ".", "!", "?", "\n", "é", "😀", "\xE2\x80\xA8"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    std::vector<std::string> expected = re.match_texts(text);
    std::vector<std::string> got;
    for (std::string_view s : find_sentences(text)) got.emplace_back(s);
    ASSERT_EQ(got, expected) << text;
  }
}

TEST(Sentences, LongTextWithoutTerminatorIsLinear) {
  const std::string text(4 << 20, 'a');  // quadratic backtracking would not finish
  EXPECT_EQ(count_sentences(text), 0u);
  // A single final period turns the whole 4 MiB run into one sentence.
  EXPECT_EQ(count_sentences(text + "."), 1u);
}

}  // namespace
