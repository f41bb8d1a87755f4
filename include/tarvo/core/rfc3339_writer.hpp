// The writer behind format_rfc3339: fixed fields copied two digits at a time from a table.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail::rfc3339 {

// "00" "01" ... "99": each pair of digits is copied in one move instead of two divisions.
inline constexpr std::array<char, 200> two_digit_table = [] {
    std::array<char, 200> table{};
    for (unsigned i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

inline char* write_two_digits(char* out, unsigned value) noexcept {
    assert(value < 100);
    std::memcpy(out, &two_digit_table[2 * value], 2);
    return out + 2;
}

inline char* write_char(char* out, char c) noexcept {
    *out = c;
    return out + 1;
}

inline char* write_three_digits(char* out, unsigned value) noexcept {
    assert(value < 1000);
    out = write_char(out, static_cast<char>('0' + value / 100));
    return write_two_digits(out, value % 100);
}

inline char* write_six_digits(char* out, unsigned value) noexcept {
    assert(value < 1'000'000);
    out = write_two_digits(out, value / 10000);
    out = write_two_digits(out, value / 100 % 100);
    return write_two_digits(out, value % 100);
}

inline char* write_nine_digits(char* out, unsigned value) noexcept {
    assert(value < 1'000'000'000);
    out = write_three_digits(out, value / 1'000'000);
    return write_six_digits(out, value % 1'000'000);
}

// Four digits for the years RFC 3339 has; outside them ISO 8601's expanded form, a sign and
// six digits ("+010000", "-000001"), which covers every year a UtcDateTime holds.
constexpr bool has_four_digit_year(std::int32_t year) noexcept {
    return year >= 0 && year <= 9999;
}

inline char* write_year(char* out, std::int32_t year) noexcept {
    if (has_four_digit_year(year)) {
        out = write_two_digits(out, static_cast<unsigned>(year) / 100);
        return write_two_digits(out, static_cast<unsigned>(year) % 100);
    }
    const auto magnitude = static_cast<unsigned>(year < 0 ? -year : year); // |year| < 2^18
    out = write_char(out, year < 0 ? '-' : '+');
    out = write_two_digits(out, magnitude / 10000);
    out = write_two_digits(out, magnitude / 100 % 100);
    return write_two_digits(out, magnitude % 100);
}

// The fraction's digits, as few as the value allows: none for a whole second, then
// milliseconds, microseconds or nanoseconds, whichever is the first to show it exactly.
constexpr unsigned fraction_digits(std::uint32_t nanosecond) noexcept {
    if (nanosecond == 0) {
        return 0;
    }
    if (nanosecond % 1'000'000 == 0) {
        return 3;
    }
    return nanosecond % 1'000 == 0 ? 6 : 9;
}

inline char* write_fraction(char* out, std::uint32_t nanosecond) noexcept {
    switch (fraction_digits(nanosecond)) {
    case 0:
        return out;
    case 3:
        return write_three_digits(write_char(out, '.'), nanosecond / 1'000'000);
    case 6:
        return write_six_digits(write_char(out, '.'), nanosecond / 1'000);
    default:
        return write_nine_digits(write_char(out, '.'), nanosecond);
    }
}

// The length of the text write_datetime writes for `value`: "YYYY-MM-DDTHH:MM:SS", the fraction
// with its point, "+00:00".
constexpr std::size_t text_length(const UtcDateTime& value) noexcept {
    const unsigned digits = fraction_digits(value.nanosecond_of_second());
    return (has_four_digit_year(value.year()) ? 19 : 22) + (digits == 0 ? 0 : 1 + digits) + 6;
}

// Writes the whole text from `out`, which has room for it, and returns its end.
inline char* write_datetime(const UtcDateTime& value, char* out) noexcept {
    char* at = write_year(out, value.year());
    at = write_char(at, '-');
    at = write_two_digits(at, value.month());
    at = write_char(at, '-');
    at = write_two_digits(at, value.day());
    at = write_char(at, 'T');
    at = write_two_digits(at, value.hour());
    at = write_char(at, ':');
    at = write_two_digits(at, value.minute());
    at = write_char(at, ':');
    // A leap second is stored on second 59; RFC 3339 writes it as second 60.
    at = write_two_digits(at, value.second() + (value.is_leap_second() ? 1 : 0));
    at = write_fraction(at, value.nanosecond_of_second());
    std::memcpy(at, "+00:00", 6);
    return at + 6;
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail::rfc3339
TARVO_DETAIL_END_HIDDEN
