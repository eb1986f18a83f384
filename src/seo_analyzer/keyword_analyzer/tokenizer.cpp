/*
 * Turns UTF-8 text into BERT-style WordPiece tokens. Each code point goes through normalize_char
 * (cleaning, spacing round CJK characters, accent stripping and lowercasing, as the settings say).
 * The result is split into words at whitespace and punctuation, and each word is split greedily
 * into the longest vocabulary pieces. create builds the vocabulary from the vocab text, while
 * from_files first reads the settings from the JSON configuration and then calls create.
 * for_each_piece drives the pipeline and stops as soon as its callback returns false, which is how
 * tokenize and encode cap their output.
 */
#include "seo_analyzer/keyword_analyzer/tokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// Space, tab, newline, carriage return, vertical tab and form feed are the ASCII whitespace; above
// ASCII the Unicode White_Space property decides.
bool is_bert_whitespace(UChar32 c) {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  if (c < 0x80) return c == 0x0B || c == 0x0C;
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_bert_control(UChar32 c) {
  // Tab, newline and return are not controls, so with clean_text they fall through to the
  // whitespace test and become spaces instead of being dropped.
  if (c == '\t' || c == '\n' || c == '\r') return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

// A match gets a space on each side in normalize_char, so every such character becomes a word of
// its own.
bool is_chinese_char(UChar32 c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool is_bert_punctuation(UChar32 c) {
  // In ASCII every printable character that is not a letter, digit or space counts, so '$' and '`'
  // are punctuation here even though Unicode classes them as symbols; above ASCII only the
  // punctuation categories count.
  if (c < 0x80) return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// The normaliser applied to one input character; writes 0..n characters.
void normalize_char(const TokenizerSettings& s, UChar32 c, std::u32string& out) {
  out.clear();
  if (s.clean_text) {
    // NUL, U+FFFD and controls produce nothing, so malformed UTF-8 (read as U+FFFD) disappears
    // from the text when clean_text is on.
    if (c == 0 || c == 0xFFFD || is_bert_control(c)) return;
    if (is_bert_whitespace(c)) {
      out.push_back(U' ');
      return;
    }
  }
  const bool chinese = s.handle_chinese_chars && is_chinese_char(c);
  if (chinese) out.push_back(U' ');
  // start marks where this character's own output begins, so the lowercasing below skips the space
  // added before a CJK character.
  const std::size_t start = out.size();
  // ASCII has no decomposition, so the lookup is skipped for it. For others, NFD splits é into e
  // plus a combining accent, and dropping non-spacing marks leaves e.
  if (s.strip_accents && c >= 0x80) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    if (U_SUCCESS(status) && nfd->getDecomposition(c, decomposition)) {
      for (int32_t i = 0; i < decomposition.length();) {
        const UChar32 d = decomposition.char32At(i);
        i += U16_LENGTH(d);
        if (u_charType(d) != U_NON_SPACING_MARK) out.push_back(static_cast<char32_t>(d));
      }
    } else if (u_charType(c) != U_NON_SPACING_MARK) {
      out.push_back(static_cast<char32_t>(c));
    }
  } else {
    out.push_back(static_cast<char32_t>(c));
  }
  if (s.lowercase) {
    for (std::size_t i = start; i < out.size(); ++i) {
      const UChar32 d = static_cast<UChar32>(out[i]);
      if (d < 0x80) {
        if (d >= 'A' && d <= 'Z') out[i] = static_cast<char32_t>(d - 'A' + 'a');
      } else if (d == 0x130) {
        // The one unconditional multi-character lower-case mapping.
        out[i] = U'i';
        // The inserted U+0307 is stepped over by ++i so it is not lowercased again; U+0130 thus
        // becomes two characters, i and U+0307.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, U'\u0307');
        ++i;
      } else {
        out[i] = static_cast<char32_t>(u_tolower(d));
      }
    }
  }
  if (chinese) out.push_back(U' ');
}

}  // namespace

Result<WordPieceTokenizer> WordPieceTokenizer::create(TokenizerSettings settings, std::string_view vocab_txt) {
  WordPieceTokenizer t;
  t.settings_ = std::move(settings);
  std::size_t pos = 0;
  while (pos < vocab_txt.size()) {
    std::size_t end = vocab_txt.find('\n', pos);
    if (end == std::string_view::npos) end = vocab_txt.size();
    std::string_view line = vocab_txt.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Ids are line indexes: a trailing \r is removed and a final newline adds no empty token,
    // because the loop ends at the end of the text.
    const auto id = static_cast<int64_t>(t.id_to_token_.size());
    t.id_to_token_.emplace_back(line);
    t.vocab_.emplace(std::string(line), id);
    pos = end + 1;
  }
  // encode and word_pieces use the unknown, [CLS] and [SEP] ids directly, so a vocabulary lacking
  // any of them fails creation.
  auto need = [&](const std::string& token, int64_t& id) -> Status {
    id = t.token_id(token);
    if (id < 0) return Error("the tokenizer vocabulary has no " + token + " token");
    return {};
  };
  if (auto s = need(t.settings_.unk_token, t.unk_id_); !s) return s.take_error();
  if (auto s = need("[CLS]", t.cls_id_); !s) return s.take_error();
  if (auto s = need("[SEP]", t.sep_id_); !s) return s.take_error();
  return t;
}

Result<WordPieceTokenizer> WordPieceTokenizer::from_files(std::string_view tokenizer_json, std::string_view vocab_txt) {
  const auto j = nlohmann::json::parse(tokenizer_json.begin(), tokenizer_json.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("the tokenizer configuration is not valid JSON");
  TokenizerSettings s;
  const auto& norm = j.value("normalizer", nlohmann::json());
  if (!norm.is_object() || norm.value("type", "") != "BertNormalizer") {
    return Error("the tokenizer configuration has no BERT normaliser");
  }
  s.clean_text = norm.value("clean_text", true);
  s.handle_chinese_chars = norm.value("handle_chinese_chars", true);
  s.lowercase = norm.value("lowercase", true);
  const auto strip = norm.find("strip_accents");
  // When strip_accents is missing or not a boolean (for example null), it follows lowercase.
  s.strip_accents = (strip == norm.end() || !strip->is_boolean()) ? s.lowercase : strip->get<bool>();
  const auto& pre = j.value("pre_tokenizer", nlohmann::json());
  if (!pre.is_object() || pre.value("type", "") != "BertPreTokenizer") {
    return Error("the tokenizer configuration has no BERT pre-tokenizer");
  }
  const auto& model = j.value("model", nlohmann::json());
  if (!model.is_object() || model.value("type", "") != "WordPiece") {
    return Error("the tokenizer configuration has no WordPiece model");
  }
  s.unk_token = model.value("unk_token", std::string("[UNK]"));
  s.continuing_subword_prefix = model.value("continuing_subword_prefix", std::string("##"));
  s.max_input_chars_per_word = model.value("max_input_chars_per_word", std::size_t{100});
  auto t = create(std::move(s), vocab_txt);
  if (!t) return t;
  const auto vocab = model.find("vocab");
  // The configuration's own vocab, when present, only has its entry count checked against the
  // lines of vocab_txt; the entries are not compared.
  if (vocab != model.end() && vocab->is_object() && vocab->size() != t->vocab_size()) {
    return Error("the tokenizer vocabulary does not match its configuration");
  }
  return t;
}

int64_t WordPieceTokenizer::token_id(std::string_view token) const {
  const auto it = vocab_.find(std::string(token));
  return it == vocab_.end() ? -1 : it->second;
}

template <class Emit>
bool WordPieceTokenizer::word_pieces(std::string_view word, Emit&& emit) const {
  // Count characters (word is valid UTF-8: built by append_utf8).
  std::size_t chars = 0;
  // Counting the bytes that are not continuation bytes gives code points: "café" is 5 bytes but 4
  // characters.
  for (char b : word) chars += !text::is_continuation_byte(b);
  if (chars > settings_.max_input_chars_per_word) return emit(unk_id_);

  // Greedy longest match first; one miss turns the whole word into [UNK].
  int64_t found_ids[64];
  // Up to 64 ids are kept in the stack array and the rest go to more. Nothing is emitted until the
  // whole word has matched, so a word that fails partway gives a single unknown token and nothing
  // else.
  std::vector<int64_t> more;
  std::size_t count = 0;
  std::string key;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t end = word.size();
    int64_t id = -1;
    while (start < end) {
      key.clear();
      // Every piece after the first is looked up with the continuing prefix, so a word splits like
      // "play" then "##ing".
      if (start > 0) key = settings_.continuing_subword_prefix;
      key.append(word.substr(start, end - start));
      const auto it = vocab_.find(key);
      if (it != vocab_.end()) {
        id = it->second;
        break;
      }
      // Step back one character.
      end = text::floor_char_boundary(word, end - 1);
    }
    // The callback's answer is passed on so the caller stops or goes on.
    if (id < 0) return emit(unk_id_);
    if (count < 64) {
      found_ids[count] = id;
    } else {
      more.push_back(id);
    }
    ++count;
    start = end;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A false from emit stops at once, and returning false makes for_each_piece stop too.
    if (!emit(i < 64 ? found_ids[i] : more[i - 64])) return false;
  }
  return true;
}

template <class Emit>
void WordPieceTokenizer::for_each_piece(std::string_view text, Emit&& emit) const {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::u32string normalized;
  std::string word;
  auto flush = [&]() {
    if (word.empty()) return true;
    const bool go_on = word_pieces(word, emit);
    word.clear();
    return go_on;
  };
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Malformed UTF-8 is read as U+FFFD and then handled like that character.
    if (c < 0) c = 0xFFFD;
    normalize_char(settings_, c, normalized);
    for (char32_t nc32 : normalized) {
      const auto nc = static_cast<UChar32>(nc32);
      if (is_bert_whitespace(nc)) {
        if (!flush()) return;
      } else if (is_bert_punctuation(nc)) {
        if (!flush()) return;
        text::append_utf8(word, nc);
        if (!flush()) return;
      } else {
        text::append_utf8(word, nc);
      }
    }
  }
  // Emits the last word; after the end of the text there is nothing left to stop.
  flush();
}

std::string WordPieceTokenizer::normalize(std::string_view text) const {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::u32string normalized;
  std::string out;
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    normalize_char(settings_, c, normalized);
    for (char32_t nc : normalized) text::append_utf8(out, static_cast<std::uint32_t>(nc));
  }
  return out;
}

std::vector<std::string> WordPieceTokenizer::tokenize(std::string_view text, std::size_t max_pieces) const {
  std::vector<std::string> out;
  if (max_pieces == 0) return out;
  for_each_piece(text, [&](int64_t id) {
    out.push_back(id_to_token_[static_cast<std::size_t>(id)]);
    // The callback returns false once max_pieces tokens are held, so the result never exceeds
    // max_pieces.
    return out.size() < max_pieces;
  });
  return out;
}

std::vector<int64_t> WordPieceTokenizer::encode(std::string_view text, std::size_t max_length) const {
  std::vector<int64_t> ids;
  // Two places are kept for [CLS] and [SEP]: max_length 8 allows 6 pieces. Below 2, no pieces are
  // read and the resize leaves just [CLS] for max_length 1 and nothing for 0.
  const std::size_t max_pieces = max_length >= 2 ? max_length - 2 : 0;
  ids.push_back(cls_id_);
  if (max_pieces > 0) {
    for_each_piece(text, [&](int64_t id) {
      ids.push_back(id);
      // The count leaves out the leading [CLS].
      return ids.size() - 1 < max_pieces;
    });
  }
  ids.push_back(sep_id_);
  if (ids.size() > max_length) ids.resize(max_length);
  return ids;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
