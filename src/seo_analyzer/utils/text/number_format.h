// Shortest round-trip formatting of floating-point numbers.
#pragma once

#include <string>

namespace quenlow::seo_analyzer::text {

// Shortest decimal digits that read back as the same value, in plain
// (non-exponent) notation: 0.95f -> "0.95", 1.0 -> "1", 1e-7 -> "0.0000001".
// Non-finite values give "NaN", "inf", "-inf".
std::string format_shortest(float value);
std::string format_shortest(double value);

// The debug form of a float: shortest digits, a whole number keeps ".0"
// (1.0), and very small or large magnitudes (below 1e-4 or from 1e16) use
// exponent notation (1e-5, 1.5e16).
std::string format_debug(float value);
std::string format_debug(double value);

// Fixed notation with exactly `decimals` digits after the point (none and
// no point for 0), rounded from the exact binary value with ties to even:
// format_fixed(0.123456, 4) -> "0.1235", format_fixed(30, 1) -> "30.0",
// format_fixed(0.125, 2) -> "0.12".
// Non-finite values give "NaN", "inf", "-inf".
std::string format_fixed(double value, int decimals);

}  // namespace quenlow::seo_analyzer::text
