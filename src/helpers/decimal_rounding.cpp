#include "helpers/decimal_rounding.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace tarvo {
namespace {

// The shortest round-trip text of a finite, non-zero double, split as
// 0.DIGITS × 10^(point), with no sign and no trailing zeros in DIGITS.
struct ShortestDecimal {
    char digits[20];
    int count;
    int point;
};

ShortestDecimal shortest_decimal(double magnitude) {
    // Scientific form: d[.ddd]e±XX, at most 17 significant digits.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    ShortestDecimal decimal{};
    const char* cursor = text;
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor != '.') {
            decimal.digits[decimal.count++] = *cursor;
        }
    }
    int exponent = 0;
    std::from_chars(cursor + (cursor[1] == '+' ? 2 : 1), written.ptr, exponent);
    decimal.point = exponent + 1;
    return decimal;
}

} // namespace

double round_decimal(double value, std::uint32_t decimals) noexcept {
    if (!std::isfinite(value)) {
        return value;
    }
    if (value == 0.0) {
        return 0.0;
    }
    const ShortestDecimal decimal = shortest_decimal(std::fabs(value));
    // Digits kept: those before the point plus `decimals` after it. When
    // that is all of them, there is nothing to round.
    const std::int64_t kept = std::int64_t{decimal.point} + decimals;
    if (kept >= decimal.count) {
        return value;
    }
    if (kept < 0) {
        return 0.0; // below half a unit of the last place kept
    }
    // The rounded value is KEPT_DIGITS × 10^(point - kept). The shortest text
    // has no trailing zeros, so a first dropped digit of 5 or more means at
    // least half a unit: round up, carrying into a new leading digit if need be.
    char text[40];
    char* out = text;
    *out++ = '0'; // room for the carry
    for (std::int64_t i = 0; i < kept; ++i) {
        *out++ = decimal.digits[i];
    }
    if (decimal.digits[kept] >= '5') {
        char* digit = out - 1;
        while (*digit == '9') {
            *digit-- = '0';
        }
        ++*digit;
    }
    *out++ = 'e';
    const auto exponent =
        std::to_chars(out, text + sizeof text, static_cast<std::int64_t>(decimal.point) - kept);
    double rounded = 0.0;
    std::from_chars(text, exponent.ptr, rounded);
    if (rounded == 0.0) {
        return 0.0;
    }
    return std::signbit(value) ? -rounded : rounded;
}

} // namespace tarvo
