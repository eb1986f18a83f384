// Texts of made-up words, all different, for tests that need a page whose
// candidate phrases appear in no other text: word i is i written in base 20
// with syllables for digits, in at least `min_syllables` of them (so the
// first 20^min_syllables words all have that many). A text of them has twice
// as many candidate phrases as words.
#pragma once

#include <cstddef>
#include <string>

namespace quenlow::testing {

inline std::string made_up_words(std::size_t count, std::size_t min_syllables = 3) {
  static const char* const SYLLABLES[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ve", "du",
                                          "ga", "hi", "jo", "bu", "ze", "fa", "wi", "qu", "ly", "xo"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t n = i, k = 0; k < min_syllables || n > 0; ++k, n /= 20) text += SYLLABLES[n % 20];
    text += ' ';
  }
  return text;
}

}  // namespace quenlow::testing
