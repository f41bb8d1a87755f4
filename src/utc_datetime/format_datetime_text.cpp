/*
 * Turns a UtcDateTime into fixed-width text by moving a cursor through the caller's buffer. Each
 * small writer stores its characters at the cursor and returns the position after them, so the
 * calls must run in text order. Digits come from a table built at compile time, and the length is
 * the cursor's final distance from the start.
 */
#include "format_datetime_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace tarvo {

namespace {

// "00" "01" ... "99": each pair of digits is copied in one move instead of two divisions.
constexpr std::array<char, 200> two_digit_table = [] {
    std::array<char, 200> table{};
    for (unsigned i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Needs value < 100, as nothing checks the index: 37 copies the two characters at 74.
char* write_two_digits(char* out, unsigned value) noexcept {
    std::memcpy(out, &two_digit_table[2 * value], 2);
    return out + 2;
}

char* write_char(char* out, char c) noexcept {
    *out = c;
    return out + 1;
}

// value < 1000
char* write_three_digits(char* out, unsigned value) noexcept {
    out = write_char(out, static_cast<char>('0' + value / 100));
    return write_two_digits(out, value % 100);
}

// value < 1'000'000
char* write_six_digits(char* out, unsigned value) noexcept {
    // 123456 splits into 12, 34 and 56.
    out = write_two_digits(out, value / 10000);
    out = write_two_digits(out, value / 100 % 100);
    return write_two_digits(out, value % 100);
}

constexpr std::uint32_t nanoseconds_per_millisecond = 1'000'000;
constexpr std::uint32_t nanoseconds_per_microsecond = 1'000;

} // namespace

std::size_t format_datetime_text(const UtcDateTime& value, char* out) noexcept {
    const std::int32_t year = value.year();
    // Checked before the first write; it also keeps year / 100 within the digit table.
    if (year < 0 || year > 9999) {
        return 0;
    }
    const bool leap_second = value.is_leap_second();
    // A leap second carries its extra second in the nanoseconds: 1'250'000'000 becomes 250'000'000
    // here, and the seconds field gets the 1.
    const std::uint32_t nanosecond =
        value.nanosecond() - (leap_second ? UtcDateTime::nanoseconds_per_second : 0);

    char* at = out;
    at = write_two_digits(at, static_cast<unsigned>(year) / 100);
    at = write_two_digits(at, static_cast<unsigned>(year) % 100);
    at = write_char(at, '-');
    at = write_two_digits(at, value.month());
    at = write_char(at, '-');
    at = write_two_digits(at, value.day());
    at = write_char(at, 'T');
    at = write_two_digits(at, value.hour());
    at = write_char(at, ':');
    at = write_two_digits(at, value.minute());
    at = write_char(at, ':');
    at = write_two_digits(at, value.second() + (leap_second ? 1 : 0));
    if (nanosecond != 0) {
        at = write_char(at, '.');
        if (nanosecond % nanoseconds_per_millisecond == 0) {
            at = write_three_digits(at, nanosecond / nanoseconds_per_millisecond);
        } else {
            // 123'456'789 gives .123456, while 500 still gives .000000, since the test above is on
            // nanoseconds.
            at = write_six_digits(at, nanosecond / nanoseconds_per_microsecond);
        }
    }
    std::memcpy(at, "+00:00", 6);
    at += 6;
    return static_cast<std::size_t>(at - out);
}

} // namespace tarvo
