/*
 * Decodes percent escapes: runs without '%' (or '+' in form mode) are copied in one append, each
 * valid "%XX" becomes one byte, and any other '%' is kept.
 */
#include "seo_analyzer/utils/url/percent_encoding.h"

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::url {

void append_percent_decoded(std::string& out, std::string_view in, bool plus_as_space) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (i < n && in[i] != '%' && !(plus_as_space && in[i] == '+')) ++i;
    if (i > run) out.append(in.data() + run, i - run);
    if (i >= n) break;
    if (in[i] == '+') {
      out.push_back(' ');
      ++i;
      continue;
    }
    // hi is read only when two bytes follow; otherwise '%' is copied and decoding resumes at the
    // next byte, so "%%41" gives "%A".
    int hi = i + 2 < n ? text::hex_digit_value(in[i + 1]) : -1;
    int lo = hi >= 0 ? text::hex_digit_value(in[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
    } else {
      out.push_back('%');
      ++i;
    }
  }
}

}  // namespace quenlow::seo_analyzer::url
