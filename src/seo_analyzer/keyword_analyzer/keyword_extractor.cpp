/*
 * Splits a text into lower-cased word runs with ICU, drops English stop words, and builds the
 * distinct n-gram candidate phrases, which predict scores by the cosine similarity of each
 * phrase's embedding to the embedding of the whole text. Embeddings come from an EmbeddingCache
 * when the extractor was given one, otherwise straight from the encoder; both routes go through
 * encode_shared, which wraps each vector in a shared pointer. EmbeddingCache is a SharedCache
 * keyed by text that hands only its misses, in groups, to the encoder. keyword_occurrences
 * rebuilds the same phrase runs to count how often given keywords appear.
 */
#include "seo_analyzer/keyword_analyzer/keyword_extractor.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "seo_analyzer/keyword_analyzer/normalizers.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

namespace {

// Candidates embedded by one call of the encoder (their vectors take
// 1.5 KB each).
constexpr std::size_t CANDIDATES_PER_CALL = 4096;

// Candidates the cache hands to the encoder at a time: about one forward
// pass of candidates (a few tokens each). Another thread that needs one of
// them waits at most for the group being computed, and computes the later
// groups' candidates itself if it gets to them first.
constexpr std::size_t CANDIDATES_PER_GROUP = 192;

// The encoder's vectors of the texts, each to be shared.
Result<std::vector<SharedEmbedding>> encode_shared(const TextEncoder& encoder, const std::vector<std::string>& texts) {
  // An encoder failure is passed on unchanged, so no partial list of vectors is ever returned.
  auto vectors = encoder.encode(texts);
  if (!vectors) return vectors.take_error();
  std::vector<SharedEmbedding> out;
  out.reserve(vectors->size());
  // Each vector is moved, not copied, into a pointer to const, so the cache and every caller can
  // hold it without copying its floats.
  for (auto& v : *vectors) out.push_back(std::make_shared<const std::vector<float>>(std::move(v)));
  return out;
}

// ASCII is decided without ICU: letters, digits and underscore only. Zero-width non-joiner and
// joiner count as word characters, so words that contain them are not split there.
bool is_word_char(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  if (c == 0x200C || c == 0x200D) return true;
  // Beyond ASCII, any alphabetic code point, any mark, decimal digit or connector punctuation
  // continues a word; everything else ends one.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

}  // namespace

const std::unordered_set<std::string_view>& english_stop_words() {
  // The set is allocated once and never freed, so it stays valid even during static destruction;
  // its views point at string literals, which live for the whole program.
  static const auto* words = new std::unordered_set<std::string_view>{
      "a", "about", "above", "across", "after", "afterwards", "again", "against", "all", "almost", "alone",
      "along", "already", "also", "although", "always", "am", "among", "amongst", "amoungst", "amount", "an",
      "and", "another", "any", "anyhow", "anyone", "anything", "anyway", "anywhere", "are", "around", "as",
      "at", "back", "be", "became", "because", "become", "becomes", "becoming", "been", "before",
      "beforehand", "behind", "being", "below", "beside", "besides", "between", "beyond", "bill", "both",
      "bottom", "but", "by", "call", "can", "cannot", "cant", "co", "con", "could", "couldnt", "cry", "de",
      "describe", "detail", "do", "done", "down", "due", "during", "each", "eg", "eight", "either", "eleven",
      "else", "elsewhere", "empty", "enough", "etc", "even", "ever", "every", "everyone", "everything",
      "everywhere", "except", "few", "fifteen", "fifty", "fill", "find", "fire", "first", "five", "for",
      "former", "formerly", "forty", "found", "four", "from", "front", "full", "further", "get", "give", "go",
      "had", "has", "hasnt", "have", "he", "hence", "her", "here", "hereafter", "hereby", "herein",
      "hereupon", "hers", "herself", "him", "himself", "his", "how", "however", "hundred", "i", "ie", "if",
      "in", "inc", "indeed", "interest", "into", "is", "it", "its", "itself", "keep", "last", "latter",
      "latterly", "least", "less", "ltd", "made", "many", "may", "me", "meanwhile", "might", "mill", "mine",
      "more", "moreover", "most", "mostly", "move", "much", "must", "my", "myself", "name", "namely",
      "neither", "never", "nevertheless", "next", "nine", "no", "nobody", "none", "noone", "nor", "not",
      "nothing", "now", "nowhere", "of", "off", "often", "on", "once", "one", "only", "onto", "or", "other",
      "others", "otherwise", "our", "ours", "ourselves", "out", "over", "own", "part", "per", "perhaps",
      "please", "put", "rather", "re", "same", "see", "seem", "seemed", "seeming", "seems", "serious",
      "several", "she", "should", "show", "side", "since", "sincere", "six", "sixty", "so", "some", "somehow",
      "someone", "something", "sometime", "sometimes", "somewhere", "still", "such", "system", "take", "ten",
      "than", "that", "the", "their", "them", "themselves", "then", "thence", "there", "thereafter",
      "thereby", "therefore", "therein", "thereupon", "these", "they", "thick", "thin", "third", "this",
      "those", "though", "three", "through", "throughout", "thru", "thus", "to", "together", "too", "top",
      "toward", "towards", "twelve", "twenty", "two", "un", "under", "until", "up", "upon", "us", "very",
      "via", "was", "we", "well", "were", "what", "whatever", "when", "whence", "whenever", "where",
      "whereafter", "whereas", "whereby", "wherein", "whereupon", "wherever", "whether", "which", "while",
      "whither", "who", "whoever", "whole", "whom", "whose", "why", "will", "with", "within", "without",
      "would", "yet", "you", "your", "yours", "yourself", "yourselves"};
  return *words;
}

// Scans UTF-8 one code point at a time; chars counts code points, not bytes. For example, "Hi, a b
// C++ x2" gives "hi" and "x2": the single-letter runs "a", "b" and "C" are dropped.
std::vector<std::string> candidate_words(std::string_view text) {
  std::vector<std::string> words;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t start = -1;
  int chars = 0;
  bool ascii_upper = false;
  bool non_ascii = false;
  // Emits the run from start to end when it has at least two code points. Lower-casing is only
  // paid for when the run holds an uppercase ASCII letter or any non-ASCII character. The state is
  // then reset for the next run.
  auto finish = [&](int32_t end) {
    if (start >= 0 && chars >= 2) {
      std::string_view w = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      words.push_back(non_ascii || ascii_upper ? lowercase_text(w) : std::string(w));
    }
    start = -1;
    chars = 0;
    ascii_upper = false;
    non_ascii = false;
  };
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    // U8_NEXT advances i past the code point and sets c negative for an ill-formed byte sequence.
    U8_NEXT(s, i, n, c);
    // A negative c, from malformed UTF-8, ends the current word just as a separator would.
    if (c >= 0 && is_word_char(c)) {
      if (start < 0) start = at;
      ++chars;
      if (c >= 0x80) non_ascii = true;
      if (c >= 'A' && c <= 'Z') ascii_upper = true;
    } else {
      finish(at);
    }
  }
  // Flushes a word that runs to the end of the text.
  finish(n);
  return words;
}

std::vector<std::string> phrase_words(std::string_view text) {
  const auto& stop = english_stop_words();
  std::vector<std::string> words;
  for (auto& w : candidate_words(text)) {
    // The stop list is all lower case, which matches because candidate_words has already
    // lower-cased the words.
    if (!stop.count(w)) words.push_back(std::move(w));
  }
  return words;
}

std::vector<std::string> candidate_phrases(std::string_view text, std::pair<std::size_t, std::size_t> ngram_range) {
  std::vector<std::string> phrases;
  const auto [min_n, max_n] = ngram_range;
  // An empty or reversed range gives no phrases rather than an error; predict rejects such ranges
  // before it gets here.
  if (min_n == 0 || min_n > max_n) return phrases;
  const std::vector<std::string> words = phrase_words(text);
  std::unordered_set<std::string> seen;
  // Lengths beyond the number of words are skipped. Phrases come shortest first, then by position.
  // For example, the words seo tool seo tool with range (1, 2) give seo, tool, seo tool, tool seo;
  // the second seo tool is a duplicate and is dropped.
  for (std::size_t n = min_n; n <= max_n && n <= words.size(); ++n) {
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
      std::string phrase = words[i];
      for (std::size_t k = 1; k < n; ++k) {
        phrase += ' ';
        phrase += words[i + k];
      }
      if (seen.insert(phrase).second) phrases.push_back(std::move(phrase));
    }
  }
  return phrases;
}

std::size_t keyword_word_count(std::string_view keyword) {
  // An empty keyword counts as one word.
  return static_cast<std::size_t>(std::count(keyword.begin(), keyword.end(), ' ')) + 1;
}

std::vector<std::size_t> keyword_occurrences(std::string_view text, const std::vector<std::string>& keywords) {
  std::vector<std::size_t> counts(keywords.size(), 0);
  // The keywords by their number of words, each text to its places in the list.
  std::unordered_map<std::size_t, std::unordered_map<std::string_view, std::vector<std::size_t>>> by_length;
  // Grouping by word count lets one pass over the text per length test every keyword of that
  // length. A keyword listed twice keeps both indices, so both get counted.
  for (std::size_t k = 0; k < keywords.size(); ++k)
    by_length[keyword_word_count(keywords[k])][keywords[k]].push_back(k);
  const std::vector<std::string> words = phrase_words(text);
  for (const auto& [n, wanted] : by_length) {
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
      std::string phrase = words[i];
      for (std::size_t j = 1; j < n; ++j) {
        phrase += ' ';
        phrase += words[i + j];
      }
      // The joined run is normalised before lookup, so it matches keywords in the form
      // normalize_keyword produced.
      if (auto it = wanted.find(normalize_keyword(phrase)); it != wanted.end())
        for (std::size_t k : it->second) ++counts[k];
    }
  }
  return counts;
}

EmbeddingCache::EmbeddingCache(std::size_t capacity, std::size_t max_key_bytes)
    : cache_(capacity, max_key_bytes, CANDIDATES_PER_GROUP) {}

Result<std::vector<SharedEmbedding>> EmbeddingCache::embed_shared(const TextEncoder& encoder,
                                                                  const std::vector<std::string>& texts) {
  // The lambda receives only the texts the cache lacks and borrows the encoder for the duration of
  // this call.
  return cache_.get(texts, [&](const std::vector<std::string>& missing) { return encode_shared(encoder, missing); });
}

Result<std::vector<std::vector<float>>> EmbeddingCache::embed(const TextEncoder& encoder,
                                                              const std::vector<std::string>& texts) {
  auto shared = embed_shared(encoder, texts);
  if (!shared) return shared.take_error();
  std::vector<std::vector<float>> out;
  out.reserve(shared->size());
  // Copies each shared vector, which costs one full vector copy per text.
  for (const auto& v : *shared) out.push_back(*v);
  return out;
}

bool EmbeddingCache::help(const TextEncoder& encoder) {
  // Lends this thread to compute a group of texts offered by another caller, using this encoder.
  // The result is whatever SharedCache::help reports.
  return cache_.help([&](const std::vector<std::string>& texts) { return encode_shared(encoder, texts); });
}

KeywordExtractor::KeywordExtractor(std::shared_ptr<const TextEncoder> encoder, KeywordExtractionOptions options,
                                   std::shared_ptr<EmbeddingCache> cache)
    : encoder_(std::move(encoder)), options_(options), cache_(std::move(cache)) {}

Result<std::vector<std::vector<ScoredKeyword>>> KeywordExtractor::predict(const std::vector<std::string>& texts) const {
  const auto [min_n, max_n] = options_.ngram_range;
  // The range is checked before anything else, so a bad range fails the call even when texts is
  // empty.
  if (min_n == 0 || min_n > max_n) {
    return Error("invalid n-gram range (" + std::to_string(min_n) + ", " + std::to_string(max_n) + ")");
  }
  if (!encoder_) return Error("no sentence-embedding model");

  auto embed = [&](const std::vector<std::string>& batch) {
    // With no cache, every candidate is encoded afresh on each call.
    return cache_ ? cache_->embed_shared(*encoder_, batch) : encode_shared(*encoder_, batch);
  };
  auto norm = [](const std::vector<float>& v) {
    // The squares are summed in double to limit rounding over long vectors.
    double s = 0;
    for (float x : v) s += static_cast<double>(x) * x;
    return std::sqrt(s);
  };

  std::vector<std::vector<ScoredKeyword>> result(texts.size());
  for (std::size_t t = 0; t < texts.size(); ++t) {
    // Asking for zero keywords leaves every list empty without encoding anything.
    if (options_.num_keywords == 0) continue;
    std::vector<std::string> candidates = candidate_phrases(texts[t], options_.ngram_range);
    if (candidates.empty()) continue;
    // The candidates are embedded and scored a slice at a time (the text
    // itself with the first slice), so that a long text's vectors never
    // all exist at once. Each vector depends on its text alone, so the
    // slicing changes no score.
    std::vector<ScoredKeyword> scored;
    scored.reserve(candidates.size());
    SharedEmbedding doc_vector;
    double doc_norm = 0;
    for (std::size_t begin = 0; begin < candidates.size();) {
      const std::size_t end = std::min(candidates.size(), begin + CANDIDATES_PER_CALL);
      std::vector<std::string> batch;
      // The extra slot holds the text itself, which only the first slice carries.
      batch.reserve(end - begin + 1);
      if (begin == 0) batch.push_back(texts[t]);
      // The candidate strings are moved into the batch; from here on only candidates.size() is
      // read.
      for (std::size_t c = begin; c < end; ++c) batch.push_back(std::move(candidates[c]));
      auto embedded = embed(batch);
      if (!embedded) return embedded.take_error();
      std::size_t row = 0;
      if (begin == 0) {
        // Row 0 of the first slice is the text's vector. Holding its shared pointer keeps it alive
        // through the later slices even if the cache evicts it.
        doc_vector = std::move(embedded.value()[row++]);
        doc_norm = norm(*doc_vector);
      }
      const std::vector<float>& doc = *doc_vector;
      // Candidate rows follow: from row 1 in the first slice and from row 0 in later ones, so row
      // always indexes the batch in step with the embeddings.
      for (; row < batch.size(); ++row) {
        const std::vector<float>& v = *embedded.value()[row];
        double dot = 0;
        // Only the shared length of the two vectors is summed.
        for (std::size_t k = 0; k < v.size() && k < doc.size(); ++k) dot += static_cast<double>(v[k]) * doc[k];
        const double denom = doc_norm * norm(v);
        // A zero-length or all-zero vector scores 0 instead of producing NaN.
        const double cosine = denom > 0 ? dot / denom : 0.0;
        scored.push_back({std::move(batch[row]), static_cast<float>(cosine)});
      }
      begin = end;
    }
    // stable_sort keeps candidates of equal score in order of first appearance, shortest n-grams
    // first.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const ScoredKeyword& a, const ScoredKeyword& b) { return a.score > b.score; });
    // A text with fewer candidates than num_keywords keeps them all.
    if (scored.size() > options_.num_keywords) scored.resize(options_.num_keywords);
    result[t] = std::move(scored);
  }
  return result;
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
