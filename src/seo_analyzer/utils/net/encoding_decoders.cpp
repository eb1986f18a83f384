#include "seo_analyzer/utils/net/encoding_decoders.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "seo_analyzer/utils/net/encoding_tables.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::net {

namespace {

namespace tables = encoding_tables;

// Collects the decoded text. Code points are written as UTF-8 into a small
// buffer that is appended to the text whenever it fills, so that writing
// one code point costs a comparison and a few stores.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::size_t expected_size) { text_.reserve(expected_size); }

  // A code point the decoder returns (never a surrogate).
  void code_point(std::uint32_t cp) {
    if (end_ - next_ < 4) flush();
    if (cp < 0x80) {
      *next_++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *next_++ = static_cast<char>(0xC0 | (cp >> 6));
      *next_++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *next_++ = static_cast<char>(0xE0 | (cp >> 12));
      *next_++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *next_++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *next_++ = static_cast<char>(0xF0 | (cp >> 18));
      *next_++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *next_++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *next_++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A decoder error: U+FFFD.
  void error() { code_point(0xFFFD); }

  // A code point as precomputed UTF-8: `size` bytes of four.
  void utf8_cell(const char (&bytes)[4], std::size_t size) {
    if (end_ - next_ < 4) flush();
    std::memcpy(next_, bytes, 4);
    next_ += size;
  }

  // Text that is UTF-8 already (a run of ASCII bytes).
  void utf8(const char* bytes, std::size_t size) {
    if (static_cast<std::size_t>(end_ - next_) < size) {
      flush();
      if (size > sizeof buffer_) {
        text_.append(bytes, size);
        return;
      }
    }
    std::memcpy(next_, bytes, size);
    next_ += size;
  }

  std::string finish() {
    flush();
    return std::move(text_);
  }

 private:
  void flush() {
    text_.append(buffer_, static_cast<std::size_t>(next_ - buffer_));
    next_ = buffer_;
  }

  std::string text_;
  char buffer_[8192];
  char* next_ = buffer_;
  char* const end_ = buffer_ + sizeof buffer_;
};

bool is_ascii(unsigned char b) { return b < 0x80; }

// The end of the run of ASCII bytes that starts at i.
std::size_t ascii_run_end(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && is_ascii(p[i])) ++i;
  return i;
}

// Copies the run of ASCII bytes that starts at i, if one does, and moves i
// past it.
bool copy_ascii_run(std::string_view in, std::size_t& i, Utf8Sink& out) {
  const std::size_t end = ascii_run_end(reinterpret_cast<const unsigned char*>(in.data()), i, in.size());
  if (end == i) return false;
  out.utf8(in.data() + i, end - i);
  i = end;
  return true;
}

// The decoders below read the whole input at once. Where a decoder of the
// standard "restores" a byte to the input, the position simply does not
// move past it; where it meets the end of the input with a sequence still
// open, it reports one error and finishes.

// ---- single-byte encodings ----

// The UTF-8 form of one byte from 0x80 up.
struct Utf8Cell {
  char bytes[4] = {};
  std::uint8_t size = 0;
};
using HighHalf = std::array<Utf8Cell, 128>;

const HighHalf* single_byte_cells(std::string_view encoding) {
  static const auto* all = [] {
    auto* cells = new std::array<HighHalf, tables::SINGLE_BYTE_SIZE>();
    for (std::size_t e = 0; e < tables::SINGLE_BYTE_SIZE; ++e) {
      for (std::size_t b = 0; b < 128; ++b) {
        const std::uint32_t cp = tables::SINGLE_BYTE[e].code_points[b];
        std::string utf8;
        text::append_utf8(utf8, cp == 0 ? 0xFFFD : cp);  // a byte the index leaves out is an error
        Utf8Cell& cell = (*cells)[e][b];
        cell.size = static_cast<std::uint8_t>(utf8.size());
        std::memcpy(cell.bytes, utf8.data(), utf8.size());
      }
    }
    return cells;
  }();
  for (std::size_t e = 0; e < tables::SINGLE_BYTE_SIZE; ++e)
    if (encoding == tables::SINGLE_BYTE[e].name) return &(*all)[e];
  return nullptr;
}

void decode_single_byte(std::string_view in, const HighHalf& cells, Utf8Sink& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    copy_ascii_run(in, i, out);
    for (; i < n && !is_ascii(p[i]); ++i) {
      const Utf8Cell& cell = cells[p[i] - 0x80];
      out.utf8_cell(cell.bytes, cell.size);
    }
  }
}

// ---- gb18030 (and GBK, which decodes alike) ----

// The code point of a four-byte sequence's pointer, or 0 for none.
std::uint32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last range that starts at or before the pointer (the first starts at 0).
  const tables::GbRange* range =
      std::upper_bound(std::begin(tables::GB18030_RANGES), std::end(tables::GB18030_RANGES), pointer,
                       [](std::uint32_t p, const tables::GbRange& r) { return p < r.pointer; }) -
      1;
  return range->code_point + pointer - range->pointer;
}

void decode_gb18030(std::string_view in, Utf8Sink& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const auto in_range = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
  std::size_t i = 0;
  while (i < n) {
    if (copy_ascii_run(in, i, out)) continue;
    const unsigned char first = p[i];
    // 0x80 alone is the euro sign, 0xFF an error; any other byte leads.
    if (first == 0x80 || first == 0xFF) {
      if (first == 0x80) out.code_point(0x20AC);
      else out.error();
      ++i;
      continue;
    }
    if (i + 1 == n) {
      out.error();
      break;
    }
    const unsigned char second = p[i + 1];
    if (in_range(second, 0x30, 0x39)) {
      // A four-byte sequence: a third byte 0x81..0xFE, a fourth 0x30..0x39.
      // The end of the input within it is one error; a byte out of its
      // range is an error after the first byte, and the others are read again.
      const bool third_fits = i + 2 < n && in_range(p[i + 2], 0x81, 0xFE);
      if (!third_fits || i + 3 == n || !in_range(p[i + 3], 0x30, 0x39)) {
        out.error();
        if (i + 2 == n || (third_fits && i + 3 == n)) break;
        i += 1;
        continue;
      }
      const unsigned char third = p[i + 2];
      const unsigned char fourth = p[i + 3];
      const std::uint32_t pointer = (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                                    (third - 0x81) * 10 + (fourth - 0x30);
      const std::uint32_t cp = gb18030_ranges_code_point(pointer);
      if (cp != 0) out.code_point(cp);
      else out.error();
      i += 4;
      continue;
    }
    // A two-byte sequence; an ASCII second byte is read again after the error.
    std::uint32_t cp = 0;
    if (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE)) {
      const unsigned offset = second < 0x7F ? 0x40 : 0x41;
      cp = tables::GB18030[(first - 0x81) * 190 + (second - offset)];
    }
    if (cp != 0) {
      out.code_point(cp);
      i += 2;
    } else {
      out.error();
      i += is_ascii(second) ? 1 : 2;
    }
  }
}

// ---- the double-byte encodings ----

// Big5, Shift_JIS and EUC-KR share one loop: an ASCII byte stands for
// itself, a lead byte takes the byte after it, and a pair without a code
// point is an error after which an ASCII second byte is read again.
// `single` decodes a byte that is neither ASCII nor a lead; `pair` writes
// the text of a lead and the byte after it, or returns false when the pair
// has none.
template <class IsLead, class Single, class Pair>
void decode_double_byte(std::string_view in, Utf8Sink& out, IsLead is_lead, Single single, Pair pair) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (copy_ascii_run(in, i, out)) continue;
    const unsigned char lead = p[i];
    if (!is_lead(lead)) {
      single(lead);
      ++i;
      continue;
    }
    if (i + 1 == n) {
      out.error();
      break;
    }
    const unsigned char byte = p[i + 1];
    if (pair(lead, byte)) {
      i += 2;
    } else {
      out.error();
      i += is_ascii(byte) ? 1 : 2;
    }
  }
}

// The four Big5 pointers that stand for a letter and a combining mark.
struct Big5Pair {
  unsigned pointer;
  std::uint32_t letter;
  std::uint32_t mark;
};
constexpr Big5Pair BIG5_PAIRS[] = {
    {1133, 0x00CA, 0x0304}, {1135, 0x00CA, 0x030C}, {1164, 0x00EA, 0x0304}, {1166, 0x00EA, 0x030C}};

void decode_big5(std::string_view in, Utf8Sink& out) {
  decode_double_byte(
      in, out, [](unsigned char b) { return b >= 0x81 && b <= 0xFE; }, [&](unsigned char) { out.error(); },
      [&](unsigned char lead, unsigned char byte) {
        if (!((byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE))) return false;
        const unsigned pointer = (lead - 0x81) * 157 + (byte - (byte < 0x7F ? 0x40 : 0x62));
        for (const Big5Pair& pair : BIG5_PAIRS) {
          if (pair.pointer != pointer) continue;
          out.code_point(pair.letter);
          out.code_point(pair.mark);
          return true;
        }
        const std::uint32_t cp = tables::BIG5[pointer];
        if (cp != 0) out.code_point(cp);
        return cp != 0;
      });
}

void decode_shift_jis(std::string_view in, Utf8Sink& out) {
  decode_double_byte(
      in, out, [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); },
      [&](unsigned char b) {
        if (b == 0x80) out.code_point(0x80);
        else if (b >= 0xA1 && b <= 0xDF) out.code_point(0xFF61 - 0xA1 + b);  // half-width katakana
        else out.error();
      },
      [&](unsigned char lead, unsigned char byte) {
        if (!((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC))) return false;
        const unsigned pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + byte - (byte < 0x7F ? 0x40 : 0x41);
        // The user-defined area maps to the Private Use Area.
        const std::uint32_t cp =
            pointer >= 8836 && pointer <= 10715 ? 0xE000 - 8836 + pointer : tables::JIS0208[pointer];
        if (cp != 0) out.code_point(cp);
        return cp != 0;
      });
}

void decode_euc_kr(std::string_view in, Utf8Sink& out) {
  decode_double_byte(
      in, out, [](unsigned char b) { return b >= 0x81 && b <= 0xFE; }, [&](unsigned char) { out.error(); },
      [&](unsigned char lead, unsigned char byte) {
        if (byte < 0x41 || byte > 0xFE) return false;
        const std::uint32_t cp = tables::EUC_KR[(lead - 0x81) * 190 + (byte - 0x41)];
        if (cp != 0) out.code_point(cp);
        return cp != 0;
      });
}

// ---- EUC-JP ----

void decode_euc_jp(std::string_view in, Utf8Sink& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const auto is_row_byte = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
  std::size_t i = 0;
  while (i < n) {
    if (copy_ascii_run(in, i, out)) continue;
    unsigned char lead = p[i];
    if (lead != 0x8E && lead != 0x8F && !is_row_byte(lead)) {
      out.error();
      ++i;
      continue;
    }
    if (i + 1 == n) {
      out.error();
      break;
    }
    unsigned char byte = p[i + 1];
    // Half-width katakana.
    if (lead == 0x8E && byte >= 0xA1 && byte <= 0xDF) {
      out.code_point(0xFF61 - 0xA1 + byte);
      i += 2;
      continue;
    }
    // 0x8F and a row byte: a JIS X 0212 pair follows.
    std::size_t used = 1;
    bool jis0212 = false;
    if (lead == 0x8F && is_row_byte(byte)) {
      if (i + 2 == n) {
        out.error();
        break;
      }
      jis0212 = true;
      lead = byte;
      byte = p[i + 2];
      used = 2;
    }
    std::uint32_t cp = 0;
    if (is_row_byte(lead) && is_row_byte(byte)) {
      const unsigned pointer = (lead - 0xA1) * 94 + byte - 0xA1;
      cp = jis0212 ? tables::JIS0212[pointer] : tables::JIS0208[pointer];
    }
    if (cp != 0) {
      out.code_point(cp);
      i += used + 1;
    } else {
      out.error();
      i += is_ascii(byte) ? used : used + 1;
    }
  }
}

// ---- ISO-2022-JP ----

void decode_iso_2022_jp(std::string_view in, Utf8Sink& out) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  State state = State::Ascii;
  State output_state = State::Ascii;
  unsigned char lead = 0;
  // Set by an escape sequence, unset by any character: two escape
  // sequences in a row (an empty segment) give an error.
  bool output = false;
  std::size_t i = 0;
  while (true) {
    const bool end = i >= n;
    const unsigned char byte = end ? 0 : p[i];
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        if (end) return;
        ++i;
        if (byte == 0x1B) {
          state = State::EscapeStart;
          continue;
        }
        output = false;
        if (state == State::Ascii) {
          if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) out.code_point(byte);
          else out.error();
        } else if (state == State::Roman) {
          if (byte == 0x5C) out.code_point(0x00A5);
          else if (byte == 0x7E) out.code_point(0x203E);
          else if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) out.code_point(byte);
          else out.error();
        } else if (state == State::Katakana) {
          if (byte >= 0x21 && byte <= 0x5F) out.code_point(0xFF61 - 0x21 + byte);
          else out.error();
        } else if (byte >= 0x21 && byte <= 0x7E) {
          lead = byte;
          state = State::TrailByte;
        } else {
          out.error();
        }
        continue;
      case State::TrailByte: {
        if (end) {
          // The end is read again in the lead byte state, where it finishes.
          state = State::LeadByte;
          out.error();
          continue;
        }
        ++i;
        if (byte == 0x1B) {
          state = State::EscapeStart;
          out.error();
          continue;
        }
        state = State::LeadByte;
        std::uint32_t cp = 0;
        if (byte >= 0x21 && byte <= 0x7E) cp = tables::JIS0208[(lead - 0x21) * 94 + byte - 0x21];
        if (cp != 0) out.code_point(cp);
        else out.error();
        continue;
      }
      case State::EscapeStart:
        if (!end && (byte == 0x24 || byte == 0x28)) {
          lead = byte;
          state = State::Escape;
          ++i;
          continue;
        }
        // The byte is read again in the state before the escape.
        output = false;
        state = output_state;
        out.error();
        continue;
      case State::Escape: {
        std::optional<State> next;
        if (!end) {
          if (lead == 0x28 && byte == 0x42) next = State::Ascii;
          else if (lead == 0x28 && byte == 0x4A) next = State::Roman;
          else if (lead == 0x28 && byte == 0x49) next = State::Katakana;
          else if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::LeadByte;
        }
        lead = 0;
        if (next) {
          ++i;
          state = output_state = *next;
          const bool empty_segment = output;
          output = true;
          if (empty_segment) out.error();
          continue;
        }
        // Not an escape sequence: the two bytes after the ESC are read again.
        --i;
        output = false;
        state = output_state;
        out.error();
        continue;
      }
    }
  }
}

// ---- UTF-16 ----

void decode_utf16(std::string_view in, bool big_endian, Utf8Sink& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  std::uint32_t lead_surrogate = 0;
  while (i + 1 < n) {
    const std::uint32_t unit = big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    i += 2;
    if (lead_surrogate != 0) {
      const std::uint32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out.code_point(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // A lead surrogate alone; the unit after it is read again.
      i -= 2;
      out.error();
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.error();
    } else {
      out.code_point(unit);
    }
  }
  // An odd byte or a lead surrogate at the end: one error.
  if (i < n || lead_surrogate != 0) out.error();
}

// ---- x-user-defined ----

void decode_x_user_defined(std::string_view in, Utf8Sink& out) {
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    out.code_point(is_ascii(b) ? b : 0xF780 + b - 0x80);
  }
}

}  // namespace

std::string decode_with(std::string_view bytes, std::string_view encoding) {
  if (encoding == "utf-8") return text::to_valid_utf8(bytes);
  // Any input becomes one error, nothing becomes nothing.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  Utf8Sink out(bytes.size() + bytes.size() / 4);
  if (const HighHalf* cells = single_byte_cells(encoding)) {
    decode_single_byte(bytes, *cells, out);
  } else if (encoding == "gbk" || encoding == "gb18030") {
    decode_gb18030(bytes, out);
  } else if (encoding == "big5") {
    decode_big5(bytes, out);
  } else if (encoding == "euc-jp") {
    decode_euc_jp(bytes, out);
  } else if (encoding == "iso-2022-jp") {
    decode_iso_2022_jp(bytes, out);
  } else if (encoding == "shift_jis") {
    decode_shift_jis(bytes, out);
  } else if (encoding == "euc-kr") {
    decode_euc_kr(bytes, out);
  } else if (encoding == "utf-16be" || encoding == "utf-16le") {
    decode_utf16(bytes, encoding == "utf-16be", out);
  } else if (encoding == "x-user-defined") {
    decode_x_user_defined(bytes, out);
  } else {
    return text::to_valid_utf8(bytes);
  }
  return out.finish();
}

}  // namespace quenlow::seo_analyzer::net
