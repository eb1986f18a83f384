// BERT's WordPiece tokenizer: the BERT normaliser (text cleaning, spaces
// around CJK ideographs, accent stripping, lower-casing), the BERT
// pre-tokenizer (white space and punctuation) and greedy longest-match
// WordPiece with "##" continuations, framed as [CLS] ... [SEP].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

struct TokenizerSettings {
  bool clean_text = true;
  bool handle_chinese_chars = true;
  bool strip_accents = true;
  bool lowercase = true;
  std::string unk_token = "[UNK]";
  std::string continuing_subword_prefix = "##";
  std::size_t max_input_chars_per_word = 100;
};

class WordPieceTokenizer {
 public:
  // Settings from tokenizer.json (a BertNormalizer, a BertPreTokenizer and a
  // WordPiece model are required), the vocabulary from vocab.txt (one token
  // per line; the id is the line number).
  static Result<WordPieceTokenizer> from_files(std::string_view tokenizer_json, std::string_view vocab_txt);
  static Result<WordPieceTokenizer> create(TokenizerSettings settings, std::string_view vocab_txt);

  // The normalised text (what the pre-tokenizer sees).
  std::string normalize(std::string_view text) const;
  // The word pieces of a text, without [CLS]/[SEP], at most max_pieces.
  std::vector<std::string> tokenize(std::string_view text, std::size_t max_pieces = SIZE_MAX) const;
  // Token ids framed as [CLS] ... [SEP], truncated to max_length ids in all.
  std::vector<int64_t> encode(std::string_view text, std::size_t max_length) const;

  // The id of a token, or -1.
  int64_t token_id(std::string_view token) const;
  std::size_t vocab_size() const { return id_to_token_.size(); }
  const TokenizerSettings& settings() const { return settings_; }

 private:
  // Calls emit(piece_id) for each word piece until it returns false.
  template <class Emit>
  void for_each_piece(std::string_view text, Emit&& emit) const;
  template <class Emit>
  bool word_pieces(std::string_view word, Emit&& emit) const;

  TokenizerSettings settings_;
  std::unordered_map<std::string, int64_t> vocab_;
  std::vector<std::string> id_to_token_;
  int64_t unk_id_ = 0;
  int64_t cls_id_ = 0;
  int64_t sep_id_ = 0;
};

}  // namespace quenlow::seo_analyzer::keyword_analyzer
