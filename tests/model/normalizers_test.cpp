/*
 * Checks the keyword and text normalisers against tables of input and expected output. It covers
 * plural and possessive endings cut from single keywords, white-space runs and repeated
 * neighbouring words collapsed in texts, full Unicode lower-casing, and blank detection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seo_analyzer/keyword_analyzer/normalizers.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

TEST(NormalizersTest, NormalizeKeyword) {
  // Only a lower-case trailing s is cut, so "CATS" stays as it is. A one-letter word is kept. The
  // possessive goes before the plural ending, as "news's" to "new" shows. "cats\n" is untouched
  // because it ends in a newline.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"companies", "company"}, {"ies", "i"},       {"boxes", "box"},     {"pages", "pag"},
      {"classes", "class"},     {"class", "clas"},  {"es", "e"},          {"s", "s"},
      {"cats", "cat"},          {"Cats", "Cat"},    {"CATS", "CATS"},     {"john's", "john"},
      {"students'", "student"}, {"'s", ""},         {"news's", "new"},    {"analysis", "analysi"},
      {"", ""},                 {"n's", "n"},       {"cats\n", "cats\n"}, {"café's", "café"},
  };
  // The input is streamed after the check so that a failing case names itself.
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_keyword(in), out) << in;
}

TEST(NormalizersTest, NormalizeText) {
  // Repeats are dropped only when adjacent and equal in case. "the the" becomes "the", "The the"
  // stays, and the last "the" after "sat" is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  the the  cat cat   cat sat the ", "the cat sat the"},
      {"The the", "The the"},
      {"", ""},
      {" \t\n ", ""},
      {"a\tb\nb", "a b"},
      {"x\u00a0\u00a0y\u3000y", "x y"},  // Unicode white space separates words
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_text(in), out) << in;
  EXPECT_EQ(normalize_texts({"a  a", " b "}), (std::vector<std::string>{"a", "b"}));
}

TEST(NormalizersTest, LowercaseUsesFullMapping) {
  // Full mapping lets a lower-case form grow: "İ" becomes "i" followed by a combining dot above,
  // two code points.
  EXPECT_EQ(lowercase_texts({"ABC Déjà", "İ", "ΣΟΦΟΣ"}),
            (std::vector<std::string>{"abc déjà", "i\u0307", "σοφος"}));
}

TEST(NormalizersTest, Blank) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\u00a0\u2003"));
  EXPECT_FALSE(is_blank(" x "));
  // A byte that is not valid UTF-8 is not white space, so the text is not blank.
  EXPECT_FALSE(is_blank("\xff"));
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
