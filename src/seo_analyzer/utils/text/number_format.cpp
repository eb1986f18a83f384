/*
 * Formats floating-point values by letting std::to_chars produce the shortest scientific form,
 * splitting that into sign, digit string and decimal exponent, and rewriting those parts in plain
 * or exponent notation. The shortest and debug forms differ only in that debug keeps ".0" on whole
 * numbers and switches to exponent notation outside [1e-4, 1e16). format_fixed uses the fixed
 * precision of to_chars directly.
 */
#include "seo_analyzer/utils/text/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quenlow::seo_analyzer::text {

namespace {

struct Decomposed {
  bool negative = false;
  std::string digits;  // no leading zeros, at least one digit
  int exponent = 0;    // value = 0.d1d2d3... * 10^(exponent) with point after first digit => d1.d2.. * 10^exponent
};

template <class F>
Decomposed decompose(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Decomposed d;
  size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  // For 1.25e-3 the digits become "125" and the exponent -3; "1e+16" gives "1" and 16.
  size_t e = s.find('e');
  for (size_t k = i; k < e; ++k)
    if (s[k] != '.') d.digits.push_back(s[k]);
  d.exponent = std::atoi(s.c_str() + e + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string plain(const Decomposed& d, bool keep_point_zero) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  // Zero keeps its sign: -0.0 gives "-0".
  if (d.digits == "0") {
    out += keep_point_zero ? "0.0" : "0";
    return out;
  }
  // With digits "125", an exponent of -3 gives "0.00125", 4 gives "12500" and 1 gives "12.5".
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.exponent + 1 - n), '0');
    if (keep_point_zero) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<size_t>(d.exponent + 1));
    out.push_back('.');
    out += d.digits.substr(static_cast<size_t>(d.exponent + 1));
  }
  return out;
}

std::string exponent_form(const Decomposed& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out += d.digits.substr(1);
  }
  out += "e" + std::to_string(d.exponent);
  return out;
}

template <class F>
std::string non_finite(F value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string shortest_impl(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  return plain(decompose(value), false);
}

template <class F>
std::string debug_impl(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  F a = std::fabs(value);
  Decomposed d = decompose(value);
  // Zero is tested separately because it lies below 1e-4 yet prints as "0.0".
  if (a == 0 || (a >= F(1e-4) && a < F(1e16))) return plain(d, true);
  return exponent_form(d);
}

}  // namespace

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  if (decimals < 0) decimals = 0;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // to_chars fails when the fixed text does not fit the buffer; the shortest plain form is
  // returned instead.
  if (res.ec != std::errc()) return format_shortest(value);
  return std::string(buf, res.ptr);
}

std::string format_shortest(float value) { return shortest_impl(value); }
std::string format_shortest(double value) { return shortest_impl(value); }
std::string format_debug(float value) { return debug_impl(value); }
std::string format_debug(double value) { return debug_impl(value); }

}  // namespace quenlow::seo_analyzer::text
