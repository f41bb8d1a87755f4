// Input: [0] decimals: below 0xF0 it is the byte % 41, otherwise the next 4 bytes
//        (little-endian) are the count itself;
//        [next] mode: bits 0-1 choose how the value is made, bit 6 the direction of a step,
//        bit 7 the sign:
//          0: the next 8 bytes (little-endian) are the double's bits
//          1: strtod("<M>e<E>"), M = next 8 bytes % 10^17, E = (signed next byte) % 30
//          2: as 1, then one step (nextafter) up when bit 6 is set, else down
//          3: as 1 with M = (next 8 bytes % 10^16) * 10 + 5, a decimal tie
// Missing bytes read as zero.
//
// round_decimal is compared bit for bit with a slow reference: the shortest digits that read
// back as the value, found by trying 1, 2, ... 17 significant digits with printf and strtod;
// the rounding done on that digit string by adding half a unit and cutting; the result read
// with strtod.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_rounding.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::ByteReader;
using fuzz_support::require;

// value = 0.DIGITS x 10^point, DIGITS without leading or trailing zeros.
struct Digits {
    std::string digits;
    std::int64_t point;
};

Digits normalized(std::string digits, std::int64_t point) {
    while (!digits.empty() && digits.front() == '0') {
        digits.erase(0, 1);
        --point;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return {digits, point};
}

double read_back(const Digits& decimal) {
    const std::string text = "0." + decimal.digits + "e" + std::to_string(decimal.point);
    return std::strtod(text.c_str(), nullptr);
}

// The digit string one unit in the last place up or down; the digits are never all zero.
std::string step_last_digit(std::string digits, bool up) {
    std::size_t at = digits.size();
    while (at-- > 0) {
        if (up && digits[at] == '9') {
            digits[at] = '0';
        } else if (!up && digits[at] == '0') {
            digits[at] = '9';
        } else {
            digits[at] = static_cast<char>(digits[at] + (up ? 1 : -1));
            return digits;
        }
    }
    return "1" + digits; // carried out of 99...9
}

// Fewest significant digits that strtod reads back as the value, the nearest such when there
// are two. printf gives the nearest n-digit decimal; at a power of two the interval that reads
// back is lopsided, so the next n-digit decimal on the far side may read back when the nearest
// does not.
Digits shortest_digits(double magnitude) {
    for (int significant = 1; significant <= 17; ++significant) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", significant - 1, magnitude);
        std::string digits;
        const char* at = text;
        for (; *at != 'e'; ++at) {
            if (*at != '.') {
                digits += *at;
            }
        }
        const std::int64_t point = std::strtol(at + 1, nullptr, 10) + 1;
        const Digits nearest = normalized(digits, point);
        if (read_back(nearest) == magnitude) {
            return nearest;
        }
        const Digits above = normalized(step_last_digit(digits, true), point);
        const Digits below = normalized(step_last_digit(digits, false), point);
        const bool above_reads_back = read_back(above) == magnitude;
        const bool below_reads_back = read_back(below) == magnitude;
        require(!(above_reads_back && below_reads_back));
        if (above_reads_back) {
            return above;
        }
        if (below_reads_back) {
            return below;
        }
    }
    std::abort(); // 17 digits always read back
}

double reference_round(double value, std::uint32_t decimals) {
    if (std::isnan(value) || std::isinf(value)) {
        return value;
    }
    if (value == 0.0) {
        return 0.0;
    }
    const Digits decimal = shortest_digits(std::fabs(value));
    const auto count = static_cast<std::int64_t>(decimal.digits.size());
    const std::int64_t fraction_digits = count - decimal.point;
    if (fraction_digits <= std::int64_t{decimals}) {
        return value;
    }
    // As an integer: DIGITS x 10^(point - count). Drop the digits below 10^-decimals.
    const std::int64_t drop = fraction_digits - decimals;
    double rounded = 0.0;
    if (drop <= count) {
        // Half a unit of the last kept place added to "0DIGITS", then the dropped digits cut.
        std::string number = "0" + decimal.digits;
        std::size_t at = number.size() - static_cast<std::size_t>(drop);
        int carry = 5;
        while (carry != 0) {
            const int sum = (number[at] - '0') + carry;
            number[at] = static_cast<char>('0' + sum % 10);
            carry = sum / 10;
            --at;
        }
        number.resize(number.size() - static_cast<std::size_t>(drop));
        const std::string text = number + "e-" + std::to_string(decimals);
        rounded = std::strtod(text.c_str(), nullptr);
    }
    // Otherwise the value is below a tenth of the last kept place and rounds to zero.
    if (rounded == 0.0) {
        return 0.0;
    }
    return value < 0 ? -rounded : rounded;
}

constexpr std::uint64_t pow10(int exponent) {
    std::uint64_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

double from_decimal_text(bool negative, std::uint64_t mantissa, int exponent) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%llue%d", negative ? "-" : "",
                  static_cast<unsigned long long>(mantissa), exponent);
    return std::strtod(text, nullptr);
}

// The shortest digits as std::to_chars writes them, which is what repr shows.
std::string to_chars_digits(double magnitude) {
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    std::string digits;
    for (const char* at = text; at != written.ptr && *at != 'e'; ++at) {
        if (*at != '.') {
            digits += *at;
        }
    }
    return normalized(digits, 0).digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    const auto selector = static_cast<std::uint32_t>(reader.take(1));
    const std::uint32_t decimals =
        selector < 0xF0 ? selector % 41 : static_cast<std::uint32_t>(reader.take(4));
    const auto mode = static_cast<unsigned>(reader.take(1));
    const bool negative = mode & 0x80;
    double value;
    switch (mode & 3) {
    case 0:
        value = std::bit_cast<double>(reader.take(8));
        break;
    case 1:
    case 2: {
        const std::uint64_t mantissa = reader.take(8) % pow10(17);
        const int exponent = static_cast<std::int8_t>(reader.take(1)) % 30;
        value = from_decimal_text(negative, mantissa, exponent);
        if ((mode & 3) == 2) {
            value = std::nextafter(value, (mode & 0x40) ? INFINITY : -INFINITY);
        }
        break;
    }
    default: {
        const std::uint64_t mantissa = reader.take(8) % pow10(16) * 10 + 5;
        const int exponent = static_cast<std::int8_t>(reader.take(1)) % 30;
        value = from_decimal_text(negative, mantissa, exponent);
        break;
    }
    }

    if (std::isfinite(value) && value != 0.0) {
        require(shortest_digits(std::fabs(value)).digits == to_chars_digits(std::fabs(value)));
    }
    const double result = tarvo::round_decimal(value, decimals);
    const double expected = reference_round(value, decimals);
    // Bit for bit: the sign of zero matters, and NaN must come back with its own payload.
    require(std::bit_cast<std::uint64_t>(result) == std::bit_cast<std::uint64_t>(expected));
    return 0;
}
