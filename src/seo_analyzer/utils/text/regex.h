// Regular expressions over UTF-8 text, on ICU's engine, with Unicode
// semantics throughout:
//   \w  letters, marks, decimal digits, connector punctuation, ZWJ/ZWNJ
//   \d  any Unicode decimal digit;  \s  Unicode White_Space
//   \b  a position with a word character on exactly one side
//   .   any character but a line feed;  $  only the very end of the text
// Bracketed ranges such as [a-zA-Z] stay as written (ASCII). Alternation is
// leftmost-first; matches are found left to right and do not overlap.
//
// A Regex is compiled once and shared freely between threads: each search
// uses its own matcher. Positions are byte offsets into the searched text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::text {

struct RegexImpl;

struct RegexMatch {
  size_t start = 0;  // byte offsets into the searched text
  size_t end = 0;
  std::string_view text;  // the matched bytes of the searched text
};

class Regex {
 public:
  // A pattern that does not compile gives an error naming the pattern and
  // ICU's fault code.
  static Result<Regex> create(std::string_view pattern);
  // For built-in patterns: one that does not compile is a programming error
  // and aborts.
  static Regex must(std::string_view pattern);

  const std::string& pattern() const;

  bool is_match(std::string_view text) const;
  std::optional<RegexMatch> find(std::string_view text) const;
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // The number of non-overlapping matches.
  size_t count(std::string_view text) const;
  // The texts of all non-overlapping matches, in order.
  std::vector<std::string> match_texts(std::string_view text) const;
  // Every match replaced by `replacement`, taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  Regex() = default;
  std::shared_ptr<const RegexImpl> impl_;
};

// The word pattern of the content checks, "\b[a-zA-Z]+\b": runs of ASCII
// letters between Unicode word boundaries, so "naïve" and "abc123" hold no
// word and "e-mail" two. Compiled once, shared by every thread.
const Regex& ascii_word_regex();

// The matches of the sentence pattern "[^.!?]+[.!?]" (a run of characters
// other than '.', '!' and '?' together with the one such character that
// ends it), found by a linear scan; the backtracking engine would take
// quadratic time on a long text without a terminator.
std::vector<std::string_view> find_sentences(std::string_view text);
size_t count_sentences(std::string_view text);

}  // namespace quenlow::seo_analyzer::text
