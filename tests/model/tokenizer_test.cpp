/*
 * Checks the WordPiece tokenizer of the built-in model: its settings and special-token ids, and
 * the pieces it makes from sample texts. It also checks how encode frames ids with [CLS] and [SEP]
 * and cuts them to a given length. All tests share one CPU model, loaded on first use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_support.h"
#include "seo_analyzer/keyword_analyzer/tokenizer.h"

namespace quenlow::seo_analyzer::keyword_analyzer {
namespace {

const WordPieceTokenizer& tokenizer() {
  // The function-local static loads the model once and keeps it alive, so the returned reference
  // stays valid across tests.
  static const auto model = testing::cpu_model();
  return model->tokenizer();
}

TEST(WordPieceTokenizerTest, ReadsTheBuiltInConfiguration) {
  const auto& s = tokenizer().settings();
  EXPECT_TRUE(s.clean_text);
  EXPECT_TRUE(s.handle_chinese_chars);
  EXPECT_TRUE(s.lowercase);
  EXPECT_TRUE(s.strip_accents);  // unset: follows lower-casing
  EXPECT_EQ(s.max_input_chars_per_word, 100u);
  // The vocabulary has 30522 entries. The special ids below reappear in the framing checks of the
  // last test.
  EXPECT_EQ(tokenizer().vocab_size(), 30522u);
  EXPECT_EQ(tokenizer().token_id("[PAD]"), 0);
  EXPECT_EQ(tokenizer().token_id("[UNK]"), 100);
  EXPECT_EQ(tokenizer().token_id("[CLS]"), 101);
  EXPECT_EQ(tokenizer().token_id("[SEP]"), 102);
}

struct TokenCase {
  const char* name;
  std::string text;
  std::vector<std::string> pieces;
};

TEST(WordPieceTokenizerTest, Pieces) {
  // These two words sit on either side of the 100-character limit read above: 101 characters
  // becomes [UNK], 100 is still split.
  const std::string long_word(101, 'a');
  const std::string word_of_100(100, 'a');
  // Each case lists the expected pieces; "##" marks a piece that continues the word before it.
  const std::vector<TokenCase> cases = {
      {"lower-cases and splits punctuation", "Hello, WORLD!", {"hello", ",", "world", "!"}},
      {"strips accents", "Café naïve", {"cafe", "naive"}},
      {"splits the apostrophe", "don't", {"don", "'", "t"}},
      {"ascii symbols count as punctuation", "$100", {"$", "100"}},
      {"greedy longest-match continuation pieces", "unaffable", {"una", "##ffa", "##ble"}},
      {"CJK ideographs stand alone; unknown ones are [UNK]", "我爱北京", {"我", "[UNK]", "北", "京"}},
      {"a word over 100 characters is [UNK]", long_word + " x", {"[UNK]", "x"}},
      {"control characters are dropped, white space splits", std::string("a\x01" "b\tc\u00a0d", 9), {"ab", "c", "d"}},
      {"an unknown symbol is [UNK]", "snow ☃ man", {"snow", "[UNK]", "man"}},
      {"dotted capital I loses its dot", "İstanbul", {"istanbul"}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokenizer().tokenize(c.text), c.pieces) << c.name;
  }
  // A word of exactly 100 characters is still split into pieces.
  const auto pieces = tokenizer().tokenize(word_of_100);
  ASSERT_FALSE(pieces.empty());
  EXPECT_NE(pieces.front(), "[UNK]");
}

TEST(WordPieceTokenizerTest, FramesAndTruncatesTo256) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "word ";
  // 400 words give 400 pieces, but with [CLS] and [SEP] only 254 fit in 256 ids, the last at index
  // 254.
  const auto ids = tokenizer().encode(text, 256);
  ASSERT_EQ(ids.size(), 256u);
  EXPECT_EQ(ids.front(), 101);
  EXPECT_EQ(ids.back(), 102);
  EXPECT_EQ(ids[1], tokenizer().token_id("word"));
  EXPECT_EQ(ids[254], tokenizer().token_id("word"));

  const auto short_ids = tokenizer().encode("hello world", 256);
  // A short text is not padded: two words give four ids.
  const std::vector<int64_t> expected = {101, tokenizer().token_id("hello"), tokenizer().token_id("world"), 102};
  EXPECT_EQ(short_ids, expected);
  // An empty text still gets the two framing ids.
  EXPECT_EQ(tokenizer().encode("", 256), (std::vector<int64_t>{101, 102}));
}

}  // namespace
}  // namespace quenlow::seo_analyzer::keyword_analyzer
