// The reader behind parse_rfc3339: a word-wide path for the form nearly every caller writes,
// and an element-by-element path that takes everything else and decides the exact error.
#pragma once

#include <tarvo/utc_date_time.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvo {

// Why a text is not an RFC 3339 date-time; the first element that does not fit decides.
enum class Rfc3339Error : std::uint8_t {
    none,
    out_of_range,       // a field's value is outside its range, or the date does not exist
    invalid_characters, // a character the grammar does not allow at that point
    premature_end,      // the text ends before the grammar is complete
    trailing_input,     // characters remain after a complete date-time
};

namespace detail::rfc3339 {

using Error = Rfc3339Error;
using tarvo::detail::UtcDateTimeAccess;

inline constexpr std::uint32_t nanoseconds_per_second = UtcDateTime::nanoseconds_per_second;
inline constexpr std::int32_t seconds_per_day = UtcDateTime::seconds_per_day;

// An offset of 24:00 or more would be a different day entirely.
inline constexpr std::int32_t max_offset_seconds = 23 * 3600 + 59 * 60;

inline constexpr std::uint32_t fraction_scale[10] = {
    1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1,
};

// The value of an ASCII digit, or something above 9 for any other byte (including the
// bytes of multi-byte UTF-8 characters, which are all >= 0x80).
constexpr unsigned digit_value(char c) noexcept {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

constexpr bool is_digit(char c) noexcept {
    return digit_value(c) <= 9;
}

constexpr bool is_date_time_separator(char c) noexcept {
    return c == 'T' || c == 't' || c == ' ';
}

// The date and wall-clock time as written, before the offset is applied.
struct LocalFields {
    std::int32_t year;
    unsigned month;
    unsigned day;
    unsigned hour;
    unsigned minute;
    unsigned second; // 0..60
    std::uint32_t nanosecond;
};

class TextCursor {
public:
    explicit TextCursor(std::string_view text) noexcept
        : at_(text.data()), end_(text.data() + text.size()) {}

    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - at_); }
    bool at_end() const noexcept { return at_ == end_; }
    char peek(std::size_t ahead = 0) const noexcept { return at_[ahead]; }
    const char* position() const noexcept { return at_; }
    void advance(std::size_t count) noexcept { at_ += count; }

    Error read_digits(std::size_t width, unsigned& value) noexcept {
        if (remaining() < width) {
            return Error::premature_end;
        }
        unsigned result = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (!is_digit(at_[i])) {
                return Error::invalid_characters;
            }
            result = result * 10 + digit_value(at_[i]);
        }
        at_ += width;
        value = result;
        return Error::none;
    }

    Error read_field(std::size_t width, unsigned min, unsigned max, unsigned& value) noexcept {
        if (const Error error = read_digits(width, value); error != Error::none) {
            return error;
        }
        return value >= min && value <= max ? Error::none : Error::out_of_range;
    }

    template <typename Accept>
    Error expect(Accept accept) noexcept {
        if (at_end()) {
            return Error::premature_end;
        }
        if (!accept(*at_)) {
            return Error::invalid_characters;
        }
        ++at_;
        return Error::none;
    }

    Error expect(char wanted) noexcept {
        return expect([wanted](char c) { return c == wanted; });
    }

private:
    const char* at_;
    const char* end_;
};

constexpr unsigned two_digits(const char* text) noexcept {
    return digit_value(text[0]) * 10 + digit_value(text[1]);
}

// The next sizeof(Word) bytes as a little-endian number: byte i of the text is bits 8i..8i+7.
template <class Word>
inline std::uint64_t load_word(const char* text) noexcept {
    Word word;
    std::memcpy(&word, text, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof word == 8) {
            word = __builtin_bswap64(word);
        } else {
            word = __builtin_bswap32(word);
        }
    }
    return word;
}

constexpr std::uint64_t repeat_byte(unsigned char byte) noexcept {
    return 0x0101010101010101ull * byte;
}

// Bytes selected by `digits` (0xFF per byte) that are not ASCII digits, as their top bits. Each
// byte is XORed with '0', which maps the digits to 0..9 and everything else to 10..255; adding
// 0x76 then sets the byte's top bit for 10..127, and the top bit is already set for 128..255.
// No byte below 128 carries into its neighbour, so a digit's own test is never disturbed.
constexpr std::uint64_t non_digits(std::uint64_t word, std::uint64_t digits) noexcept {
    const std::uint64_t values = word ^ repeat_byte('0');
    return (values | (values + repeat_byte(0x76))) & digits & repeat_byte(0x80);
}

// For a word whose selected bytes are digit values 0..9 and whose other bytes are zero: byte i
// of the result is 10 * byte i + byte i + 1, the two-digit number starting at byte i. No byte
// exceeds 99, so none carries into its neighbour.
constexpr std::uint64_t digit_pairs(std::uint64_t word, std::uint64_t digits) noexcept {
    const std::uint64_t values = (word ^ repeat_byte('0')) & digits;
    return values * 10 + (values >> 8);
}

constexpr unsigned byte_at(std::uint64_t word, unsigned at) noexcept {
    return static_cast<unsigned>(word >> (8 * at)) & 0xFF;
}

// The form nearly every caller writes: "YYYY-MM-DDTHH:MM:SS", an optional fraction of one to
// nine digits, and "Z" or a "+HH:MM"/"-HH:MM" offset that keeps the time within its own day.
// It is read with a few word-wide tests and yields the value directly. Anything else (a leap
// second, a day carried by the offset, an error of any kind) returns false, and the exact
// reader below takes the text from the start.
inline bool read_common_form(std::string_view text, UtcDateTime& value) noexcept {
    constexpr std::size_t prefix_length = 19;
    if (text.size() < prefix_length + 1) {
        return false;
    }
    const char* at = text.data();
    const std::uint64_t date = load_word<std::uint64_t>(at);      // "YYYY-MM-"
    const std::uint64_t day = load_word<std::uint64_t>(at + 8);   // "DDTHH:MM"
    const std::uint64_t time = load_word<std::uint64_t>(at + 11); // "HH:MM:SS"
    constexpr std::uint64_t date_digits = 0x00FFFF00FFFFFFFFull;
    constexpr std::uint64_t date_dashes = 0xFF0000FF00000000ull;
    constexpr std::uint64_t day_digits = 0xFFFF;
    constexpr std::uint64_t time_digits = 0xFFFF00FFFF00FFFFull;
    constexpr std::uint64_t time_colons = 0x0000FF0000FF0000ull;
    const unsigned separator = static_cast<unsigned char>(at[10]);
    if (non_digits(date, date_digits) != 0 || non_digits(day, day_digits) != 0 ||
        non_digits(time, time_digits) != 0 ||
        (date & date_dashes) != (date_dashes & repeat_byte('-')) ||
        (time & time_colons) != (time_colons & repeat_byte(':')) ||
        ((separator | 0x20) != 't' && separator != ' ')) {
        return false;
    }
    const std::uint64_t date_pairs = digit_pairs(date, date_digits);
    const std::uint64_t time_pairs = digit_pairs(time, time_digits);
    const auto year =
        static_cast<std::int32_t>(byte_at(date_pairs, 0) * 100 + byte_at(date_pairs, 2));
    const unsigned month = byte_at(date_pairs, 5);
    const unsigned day_of_month = two_digits(at + 8);
    const unsigned hour = byte_at(time_pairs, 0);
    const unsigned minute = byte_at(time_pairs, 3);
    const unsigned second = byte_at(time_pairs, 6);
    // Unsigned wrap-around turns "1 <= x <= n" into the single test "x - 1 < n". Days 1 to 28
    // exist in every month; only later ones need a second look and the calendar.
    const bool day_exists =
        day_of_month - 1 < 28 ||
        (day_of_month != 0 && day_of_month <= calendar::days_in_month(year, month));
    if (month - 1 >= 12 || !day_exists || hour > 23 || minute > 59 || second > 59) {
        return false;
    }

    std::size_t next = prefix_length;
    std::uint32_t nanosecond = 0;
    if (at[next] == '.' && text.size() - next >= 5 &&
        non_digits(load_word<std::uint32_t>(at + next + 1), 0x00FFFFFF) == 0 &&
        !is_digit(at[next + 4])) {
        // Milliseconds, the most common fraction, tested as one word.
        const unsigned milliseconds = digit_value(at[next + 1]) * 100 +
                                      digit_value(at[next + 2]) * 10 + digit_value(at[next + 3]);
        nanosecond = milliseconds * 1'000'000;
        next += 4;
    } else if (at[next] == '.') {
        const std::size_t first = ++next;
        std::uint32_t fraction = 0;
        while (next < text.size() && next - first < 9 && is_digit(at[next])) {
            fraction = fraction * 10 + digit_value(at[next++]);
        }
        const std::size_t count = next - first;
        if (count == 0 || (next < text.size() && is_digit(at[next]))) {
            return false;
        }
        nanosecond = fraction * fraction_scale[count];
    }

    std::int32_t offset_seconds = 0;
    const std::size_t left = text.size() - next;
    if (left == 1 && (at[next] | 0x20) == 'z') {
        // UTC as written.
    } else if (left == 6 && (at[next] == '+' || at[next] == '-') && at[next + 3] == ':' &&
               is_digit(at[next + 1]) && is_digit(at[next + 2]) && is_digit(at[next + 4]) &&
               is_digit(at[next + 5])) {
        const unsigned offset_hours = two_digits(at + next + 1);
        const unsigned offset_minutes = two_digits(at + next + 4);
        if (offset_hours > 23 || offset_minutes > 59) {
            return false;
        }
        const auto magnitude = static_cast<std::int32_t>(offset_hours * 3600 + offset_minutes * 60);
        offset_seconds = at[next] == '-' ? -magnitude : magnitude;
    } else {
        return false;
    }

    const std::int32_t utc_seconds =
        static_cast<std::int32_t>(hour * 3600 + minute * 60 + second) - offset_seconds;
    if (utc_seconds < 0 || utc_seconds >= seconds_per_day) {
        return false;
    }
    value = UtcDateTimeAccess::from_valid_parts(
        year, month, day_of_month, static_cast<std::uint32_t>(utc_seconds), nanosecond);
    return true;
}

// The same prefix element by element, so the first faulty element decides the error.
inline Error read_prefix_exact(TextCursor& cursor, LocalFields& fields) noexcept {
    unsigned year = 0;
    Error error = cursor.read_digits(4, year);
    if (error == Error::none) {
        error = cursor.expect('-');
    }
    if (error == Error::none) {
        error = cursor.read_field(2, 1, 12, fields.month);
    }
    if (error == Error::none) {
        error = cursor.expect('-');
    }
    if (error == Error::none) {
        error = cursor.read_field(2, 1, 31, fields.day);
    }
    if (error == Error::none) {
        error = cursor.expect(is_date_time_separator);
    }
    if (error == Error::none) {
        error = cursor.read_field(2, 0, 23, fields.hour);
    }
    if (error == Error::none) {
        error = cursor.expect(':');
    }
    if (error == Error::none) {
        error = cursor.read_field(2, 0, 59, fields.minute);
    }
    if (error == Error::none) {
        error = cursor.expect(':');
    }
    if (error == Error::none) {
        error = cursor.read_field(2, 0, 60, fields.second);
    }
    fields.year = static_cast<std::int32_t>(year);
    return error;
}

// Optional ".d[ddddddddd...]"; digits beyond nanoseconds are accepted but do not round.
inline Error read_fraction(TextCursor& cursor, std::uint32_t& nanosecond) noexcept {
    nanosecond = 0;
    if (cursor.at_end() || cursor.peek() != '.') {
        return Error::none;
    }
    cursor.advance(1);
    if (cursor.at_end()) {
        return Error::premature_end;
    }
    if (!is_digit(cursor.peek())) {
        return Error::invalid_characters;
    }
    std::uint32_t value = 0;
    std::size_t count = 0;
    while (count < 9 && !cursor.at_end() && is_digit(cursor.peek())) {
        value = value * 10 + digit_value(cursor.peek());
        cursor.advance(1);
        ++count;
    }
    while (!cursor.at_end() && is_digit(cursor.peek())) {
        cursor.advance(1);
    }
    nanosecond = value * fraction_scale[count];
    return Error::none;
}

// '+' or '-', and U+2212 MINUS SIGN (E2 88 92) because typeset text often carries it.
inline Error read_offset_sign(TextCursor& cursor, bool& negative) noexcept {
    if (cursor.at_end()) {
        return Error::premature_end;
    }
    const char c = cursor.peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        cursor.advance(1);
        return Error::none;
    }
    if (cursor.remaining() >= 3 && c == '\xE2' && cursor.peek(1) == '\x88' &&
        cursor.peek(2) == '\x92') {
        negative = true;
        cursor.advance(3);
        return Error::none;
    }
    return Error::invalid_characters;
}

// Offset minutes distinguish a value that is merely too large ("60".."99") from text that
// is not a number at all.
inline Error read_offset_minutes(TextCursor& cursor, unsigned& minutes) noexcept {
    if (cursor.remaining() < 2) {
        return Error::premature_end;
    }
    const unsigned tens = digit_value(cursor.peek());
    if (tens > 9 || !is_digit(cursor.peek(1))) {
        return Error::invalid_characters;
    }
    if (tens > 5) {
        return Error::out_of_range;
    }
    minutes = two_digits(cursor.position());
    cursor.advance(2);
    return Error::none;
}

// "Z", or "+HH:MM" / "-HH:MM"; the result is the local time's lead over UTC, in seconds.
inline Error read_offset(TextCursor& cursor, std::int32_t& offset_seconds) noexcept {
    offset_seconds = 0;
    if (!cursor.at_end() && (cursor.peek() == 'Z' || cursor.peek() == 'z')) {
        cursor.advance(1);
        return Error::none;
    }
    bool negative = false;
    unsigned hours = 0;
    unsigned minutes = 0;
    Error error = read_offset_sign(cursor, negative);
    if (error == Error::none) {
        error = cursor.read_digits(2, hours);
    }
    if (error == Error::none) {
        error = cursor.expect(':');
    }
    if (error == Error::none) {
        error = read_offset_minutes(cursor, minutes);
    }
    if (error != Error::none) {
        return error;
    }
    const auto magnitude = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
    if (magnitude > max_offset_seconds) {
        return Error::out_of_range;
    }
    offset_seconds = negative ? -magnitude : magnitude;
    return Error::none;
}

struct Date {
    std::int32_t year;
    unsigned month;
    unsigned day;
};

inline Date previous_day(Date date) noexcept {
    if (date.day > 1) {
        return {date.year, date.month, date.day - 1};
    }
    if (date.month > 1) {
        return {date.year, date.month - 1, calendar::days_in_month(date.year, date.month - 1)};
    }
    return {date.year - 1, 12, 31};
}

inline Date next_day(Date date) noexcept {
    if (date.day < calendar::days_in_month(date.year, date.month)) {
        return {date.year, date.month, date.day + 1};
    }
    if (date.month < 12) {
        return {date.year, date.month + 1, 1};
    }
    return {date.year + 1, 1, 1};
}

// A written second of 60 is a leap second: it is kept as second 59 with a nanosecond count
// past one second. Offsets are whole minutes, so shifting to UTC keeps it on a 59th second.
// The shift moves the date by at most one day, which always stays within UtcDateTime's
// range for four-digit years.
inline UtcDateTime to_utc(const LocalFields& fields, std::int32_t offset_seconds) noexcept {
    const bool leap_second = fields.second == 60;
    const auto local_seconds =
        static_cast<std::int32_t>(fields.hour * 3600 + fields.minute * 60 + fields.second) -
        (leap_second ? 1 : 0);
    const std::uint32_t nanosecond = fields.nanosecond + (leap_second ? nanoseconds_per_second : 0);
    std::int32_t utc_seconds = local_seconds - offset_seconds;
    Date date{fields.year, fields.month, fields.day};
    if (utc_seconds < 0) {
        utc_seconds += seconds_per_day;
        date = previous_day(date);
    } else if (utc_seconds >= seconds_per_day) {
        utc_seconds -= seconds_per_day;
        date = next_day(date);
    }
    return UtcDateTimeAccess::from_valid_parts(date.year, date.month, date.day,
                                               static_cast<std::uint32_t>(utc_seconds), nanosecond);
}

// Reads the whole text into its local fields and offset; the first fault found is returned.
inline Error read_datetime_text(std::string_view utf8, LocalFields& fields,
                                std::int32_t& offset_seconds) noexcept {
    TextCursor cursor(utf8);
    if (const Error error = read_prefix_exact(cursor, fields); error != Error::none) {
        return error;
    }
    if (const Error error = read_fraction(cursor, fields.nanosecond); error != Error::none) {
        return error;
    }
    if (const Error error = read_offset(cursor, offset_seconds); error != Error::none) {
        return error;
    }
    if (!cursor.at_end()) {
        return Error::trailing_input;
    }
    // The day was only checked against 31 while reading, so that an impossible date in
    // otherwise malformed text reports the malformation.
    if (fields.day > calendar::days_in_month(fields.year, fields.month)) {
        return Error::out_of_range;
    }
    return Error::none;
}

// Kept out of line so that the common form's path stays small.
[[gnu::noinline]] inline Error parse_step_by_step(std::string_view utf8,
                                                  UtcDateTime& value) noexcept {
    LocalFields fields{};
    std::int32_t offset_seconds = 0;
    const Error error = read_datetime_text(utf8, fields, offset_seconds);
    if (error == Error::none) {
        value = to_utc(fields, offset_seconds);
    }
    return error;
}

} // namespace detail::rfc3339

} // namespace tarvo
