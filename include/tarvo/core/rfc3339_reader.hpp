// The reader behind parse_rfc3339, in two parts. The first reads the forms nearly every text
// takes (the date and time, an optional fraction, then "Z" or "+HH:MM"/"-HH:MM") a word at a
// time, and says only whether the text was one of them. Any other text, whether wrong or merely
// unusual (U+2212 as the sign, an offset of 24 hours, a day the month lacks), is read again by
// the second, element by element, which alone decides what is wrong with it.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

// Why a text is not an RFC 3339 date-time; the first element that does not fit decides.
enum class Rfc3339Error : std::uint8_t {
    none,
    out_of_range,       // a field's value is outside its range, or the date does not exist
    invalid_characters, // a character the grammar does not allow at that point
    premature_end,      // the text ends before the grammar is complete
    trailing_input,     // characters remain after a complete date-time
};

struct TARVO_DETAIL_VISIBLE Rfc3339Result {
    UtcDateTime value; // meaningful only when error is Rfc3339Error::none
    Rfc3339Error error;
};

namespace detail::rfc3339 {

using Error = Rfc3339Error;
using tarvo::detail::UtcDateTimeAccess;

inline constexpr std::uint32_t nanoseconds_per_second = UtcDateTime::nanoseconds_per_second;
inline constexpr std::int32_t minutes_per_day = 24 * 60;

// An offset of 24:00 or more would be a different day entirely.
inline constexpr std::int32_t max_offset_minutes = 23 * 60 + 59;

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

// The days of each month in a common year, by the month's two-digit number, and 0 for a number
// that is no month: one look-up tests the month and the day together.
inline constexpr auto common_month_lengths = [] {
    std::array<unsigned char, 100> lengths{};
    for (unsigned month = 1; month <= 12; ++month) {
        lengths[month] = static_cast<unsigned char>(calendar::days_in_month(1, month));
    }
    return lengths;
}();

// The date and wall-clock time as written, before the offset is applied; the day is checked
// against 31 only until the whole text has been read.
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

// A word of text XORed with the characters it should hold ('0' where a digit belongs): each
// digit becomes its value and each fixed character zero. A byte that breaks the pattern is
// above 9 where a digit belongs, or not zero where a fixed character does; adding `limits`
// (0x76 per digit, 0x7F per fixed character) sets the top bit of exactly such a byte, and a
// byte of 128 or more has it set already. Only such a byte can carry into its neighbour, so a
// carry never hides a fault; it may only add one.
constexpr std::uint64_t misfits(std::uint64_t matched, std::uint64_t limits) noexcept {
    return ((matched + limits) | matched) & repeat_byte(0x80);
}

// For a word of digit values and zeros: byte i of the result is 10 * byte i + byte i + 1, the
// two-digit number starting at byte i. No byte exceeds 99, so none carries into another.
constexpr std::uint64_t digit_pairs(std::uint64_t values) noexcept {
    return values * 10 + (values >> 8);
}

constexpr unsigned byte_at(std::uint64_t word, unsigned at) noexcept {
    return static_cast<unsigned>(word >> (8 * at)) & 0xFF;
}

// The characters a word should hold, as load_word reads them.
constexpr std::uint64_t pattern(const char (&text)[9]) noexcept {
    std::uint64_t word = 0;
    for (unsigned i = 0; i < 8; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return word;
}

// The next eight bytes from `at`, as load_word reads them; where fewer remain before `end`, the
// ones that do, with zero bytes above them. The text must be at least eight bytes long, so the
// eight that end at its end can be read and shifted down instead of reading past it.
inline std::uint64_t load_up_to_word(const char* at, const char* end) noexcept {
    const auto remaining = static_cast<unsigned>(end - at);
    if (remaining >= 8) {
        return load_word<std::uint64_t>(at);
    }
    // GCOVR_EXCL_BR_START: its one caller, read_fraction_at_once, reads past a '.' that is
    // followed by at least one byte.
    return remaining == 0 ? 0 : load_word<std::uint64_t>(end - 8) >> (8 * (8 - remaining));
    // GCOVR_EXCL_BR_STOP
}

// Ten times the number the eight digit values of a word spell, byte 0 the most significant: a
// fraction's first eight digits in nanoseconds. The digits go in pairs, p0..p3 at bytes 0, 2, 4
// and 6; each of two multiplications then puts two pairs at their powers of ten in the upper
// half of its product, p0 * 10^7 + p2 * 10^3 from one and p1 * 10^5 + p3 * 10 from the other.
// Every half stays below 2^32, so nothing carries from one into the other.
constexpr std::uint32_t eight_digits_in_nanoseconds(std::uint64_t values) noexcept {
    const std::uint64_t pairs = digit_pairs(values);
    constexpr std::uint64_t first_and_third = 0x000000FF000000FF;
    const std::uint64_t even =
        (pairs & first_and_third) * (1'000 + (std::uint64_t{10'000'000} << 32));
    const std::uint64_t odd =
        (pairs >> 16 & first_and_third) * (10 + (std::uint64_t{100'000} << 32));
    return static_cast<std::uint32_t>((even + odd) >> 32);
}

// The date and time of "YYYY-MM-DDTHH:MM:SS" as read_prefix_at_once leaves them: its digit
// pairs (digit_pairs of the words it loaded), with the day put into the date's last byte. Two
// words instead of six fields, so that the fraction and the offset are read with few values
// held, and the fields are taken out only where the value is made.
struct PrefixPairs {
    std::uint64_t date; // year at bytes 0 and 2, month at byte 5, day at byte 7
    std::uint64_t time; // hour at byte 0, minute at byte 3, second at byte 6
};

constexpr LocalFields fields_of(PrefixPairs pairs) noexcept {
    return {static_cast<std::int32_t>(byte_at(pairs.date, 0) * 100 + byte_at(pairs.date, 2)),
            byte_at(pairs.date, 5),
            byte_at(pairs.date, 7),
            byte_at(pairs.time, 0),
            byte_at(pairs.time, 3),
            byte_at(pairs.time, 6),
            0};
}

// "YYYY-MM-DDTHH:MM:SS", the part every text has, tested with a few word-wide operations:
// true, with the digit pairs, when every character is right and every field in range. What is
// rare and takes more tests is left to read_prefix_exact: true means that the separator is 'T'
// or 't' (not the space the grammar also allows), that the date exists and that the second is
// at most 59 (no leap second).
inline bool read_prefix_at_once(std::string_view text, PrefixPairs& pairs) noexcept {
    if (text.size() < 19) {
        return false;
    }
    const char* at = text.data();
    const std::uint64_t date = load_word<std::uint64_t>(at) ^ pattern("0000-00-");
    // Setting bit 5 of the separator makes 'T' read as 't', so that one test takes either.
    const std::uint64_t day =
        ((load_word<std::uint64_t>(at + 8) | 0x200000) ^ pattern("00t00:00")) & 0xFFFFFF;
    const std::uint64_t time = load_word<std::uint64_t>(at + 11) ^ pattern("00:00:00");
    pairs.time = digit_pairs(time);
    // Each pair is at most 99 when its digits are digits, so adding 127 - n sets its top bit
    // exactly when it exceeds n, and carries into nothing: hour 23, minute 59, second 59 tested
    // at once. Where a digit is not one, the pairs mean nothing, but misfits already fails.
    constexpr std::uint64_t time_limits = 0x0044000044000068;
    if ((misfits(date, 0x7F76767F76767676) | misfits(day, 0x7F7676) |
         misfits(time, 0x76767F76767F7676) | ((pairs.time + time_limits) & 0x0080000080000080)) !=
        0) {
        return false;
    }
    const std::uint64_t date_pairs = digit_pairs(date);
    const unsigned month = byte_at(date_pairs, 5);
    const unsigned day_of_month = byte_at(digit_pairs(day), 0);
    // Byte 7 of the date's pairs is ten times its '-', which the XOR made zero.
    pairs.date = date_pairs | std::uint64_t{day_of_month} << 56;
    // Unsigned wrap-around turns "1 <= x <= n" into the single test "x - 1 < n", and a month
    // that is none has no days.
    return day_of_month - 1 < common_month_lengths[month];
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

// "Z", or "+HH:MM" / "-HH:MM"; the result is the local time's lead over UTC, in minutes.
inline Error read_offset(TextCursor& cursor, std::int32_t& offset_minutes) noexcept {
    offset_minutes = 0;
    if (!cursor.at_end() && (cursor.peek() | 0x20) == 'z') {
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
    const auto magnitude = static_cast<std::int32_t>(hours * 60 + minutes);
    if (magnitude > max_offset_minutes) {
        return Error::out_of_range;
    }
    offset_minutes = negative ? -magnitude : magnitude;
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

// The local time moved back by an offset that carries it into the day before or after: across
// month and year ends, and out of 0000..9999 into year -1 or 10000, always within UtcDateTime.
// `minutes` is the UTC minute counted from the local date's midnight, -1439..2878.
[[gnu::noinline]] inline UtcDateTime shift_day_to_utc(const LocalFields& fields,
                                                      std::int32_t minutes, unsigned second,
                                                      std::uint32_t nanosecond) noexcept {
    Date date{fields.year, fields.month, fields.day};
    if (minutes < 0) {
        minutes += minutes_per_day;
        date = previous_day(date);
    } else {
        minutes -= minutes_per_day;
        date = next_day(date);
    }
    const auto hour = static_cast<unsigned>(minutes) / 60;
    return UtcDateTimeAccess::from_valid_fields(date.year, date.month, date.day, hour,
                                                static_cast<unsigned>(minutes) - hour * 60, second,
                                                nanosecond);
}

// The value of complete, well-formed text. A written second of 60 is a leap second: it is
// kept as second 59 with a nanosecond count past one second. Offsets are whole minutes, so the
// second, a leap second's included, stays as written; the date changes only when the offset
// carries the time past a midnight.
inline UtcDateTime to_utc(const LocalFields& fields, std::int32_t offset_minutes, unsigned second,
                          std::uint32_t nanosecond) noexcept {
    if (offset_minutes == 0) [[likely]] {
        return UtcDateTimeAccess::from_valid_fields(fields.year, fields.month, fields.day,
                                                    fields.hour, fields.minute, second, nanosecond);
    }
    const std::int32_t minutes =
        static_cast<std::int32_t>(fields.hour * 60 + fields.minute) - offset_minutes;
    if (static_cast<std::uint32_t>(minutes) >= minutes_per_day) {
        return shift_day_to_utc(fields, minutes, second, nanosecond);
    }
    const auto hour = static_cast<unsigned>(minutes) / 60;
    return UtcDateTimeAccess::from_valid_fields(fields.year, fields.month, fields.day, hour,
                                                static_cast<unsigned>(minutes) - hour * 60, second,
                                                nanosecond);
}

inline UtcDateTime to_utc(const LocalFields& fields, std::int32_t offset_minutes) noexcept {
    const bool leap_second = fields.second == 60;
    return to_utc(fields, offset_minutes, leap_second ? 59 : fields.second,
                  fields.nanosecond + (leap_second ? nanoseconds_per_second : 0));
}

// Whether a date read with its day checked against 31 only exists. Days 1..28 exist in every
// month.
inline bool day_exists(const LocalFields& fields) noexcept {
    return fields.day <= 28 || fields.day <= calendar::days_in_month(fields.year, fields.month);
}

// The fraction's digits after the '.', up to nine of them, at once: true, with `at` moved past
// every digit, when at least one digit follows. A word holds eight; the ninth is added alone,
// and any digits beyond it are passed over.
inline bool read_fraction_at_once(const char*& at, const char* end,
                                  std::uint32_t& nanosecond) noexcept {
    const std::uint64_t values = load_up_to_word(at, end) ^ repeat_byte('0');
    // Bytes past the end are zero, which is not a digit. misfits' carries only run towards
    // later bytes, so the first byte it marks is the first that is not a digit.
    const std::uint64_t not_digits = misfits(values, repeat_byte(0x76));
    const unsigned count =
        not_digits == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digits)) / 8;
    if (count == 0) {
        return false;
    }
    // The digits, with zeros in place of whatever follows them.
    const std::uint64_t digits =
        count == 8 ? values : values & ((std::uint64_t{1} << (8 * count)) - 1);
    nanosecond = eight_digits_in_nanoseconds(digits);
    at += count;
    if (count == 8) {
        if (at != end && is_digit(*at)) {
            nanosecond += digit_value(*at);
            ++at;
        }
        while (at != end && is_digit(*at)) {
            ++at;
        }
    }
    return true;
}

// "+HH:MM" or "-HH:MM", the last six bytes of a text of at least eight: true with the offset in
// minutes when it is one of at most 23:59.
inline bool read_offset_at_once(const char* at, std::int32_t& offset_minutes) noexcept {
    const char sign = at[0];
    if (sign != '+' && sign != '-') {
        return false;
    }
    // The eight bytes ending with the offset, moved down so that its "HH:MM" comes first.
    const std::uint64_t clock = (load_word<std::uint64_t>(at - 2) >> 24) ^ pattern("00:00\0\0\0");
    if (misfits(clock, 0x7F7F7F76767F7676) != 0) {
        return false;
    }
    const std::uint64_t pairs = digit_pairs(clock);
    const unsigned hours = byte_at(pairs, 0);
    const unsigned minutes = byte_at(pairs, 3);
    if (hours > 23 || minutes > 59) {
        return false;
    }
    const auto magnitude = static_cast<std::int32_t>(hours * 60 + minutes);
    offset_minutes = sign == '-' ? -magnitude : magnitude;
    return true;
}

// The forms nearly every text takes, "YYYY-MM-DD(T|t)HH:MM:SS[.d...](Z|z|+HH:MM|-HH:MM)", with
// every rule checked: true with the value, or false for read_exactly to say what is wrong or to
// read what is merely unusual.
inline bool read_at_once(std::string_view text, UtcDateTime& value) noexcept {
    PrefixPairs pairs;
    if (!read_prefix_at_once(text, pairs)) {
        return false;
    }
    if (text.size() == 20) {
        // The fixed form, "...SSZ": one byte can complete the text, and only as the zone.
        if ((text[19] | 0x20) != 'z') {
            return false;
        }
        const LocalFields fields = fields_of(pairs);
        value = to_utc(fields, 0, fields.second, 0);
        return true;
    }
    const char* at = text.data() + 19;
    const char* const end = text.data() + text.size();
    std::uint32_t nanosecond = 0;
    if (end - at > 1 && *at == '.') {
        ++at;
        if (!read_fraction_at_once(at, end, nanosecond)) {
            return false;
        }
    }
    std::int32_t offset_minutes = 0;
    if (end - at == 1) {
        if ((*at | 0x20) != 'z') {
            return false;
        }
    } else if (end - at != 6 || !read_offset_at_once(at, offset_minutes)) {
        return false;
    }
    // read_prefix_at_once took no leap second and no day the month lacks.
    const LocalFields fields = fields_of(pairs);
    value = to_utc(fields, offset_minutes, fields.second, nanosecond);
    return true;
}

// What follows the date and time, element by element: the fraction, the offset, nothing more,
// and then a date that exists.
inline Rfc3339Result read_rest(TextCursor cursor, LocalFields& fields) noexcept {
    if (const Error error = read_fraction(cursor, fields.nanosecond); error != Error::none) {
        return {UtcDateTime{}, error};
    }
    std::int32_t offset_minutes;
    if (const Error error = read_offset(cursor, offset_minutes); error != Error::none) {
        return {UtcDateTime{}, error};
    }
    if (!cursor.at_end()) {
        return {UtcDateTime{}, Error::trailing_input};
    }
    // The day was only checked against 31 while reading, so that an impossible date in
    // otherwise malformed text reports the malformation.
    if (!day_exists(fields)) {
        return {UtcDateTime{}, Error::out_of_range};
    }
    return {to_utc(fields, offset_minutes), Error::none};
}

// Text that read_at_once did not take, read element by element so that the first element that
// does not fit decides the error. Kept out of line, with fields of its own, so that the common
// path keeps its fields in registers.
[[gnu::noinline]] inline Rfc3339Result read_exactly(std::string_view utf8) noexcept {
    TextCursor cursor(utf8);
    LocalFields fields;
    if (const Error error = read_prefix_exact(cursor, fields); error != Error::none) {
        return {UtcDateTime{}, error};
    }
    return read_rest(cursor, fields);
}

// Reads the whole text; the first element that does not fit decides the error.
inline Rfc3339Result read_datetime(std::string_view utf8) noexcept {
    UtcDateTime value;
    if (read_at_once(utf8, value)) [[likely]] {
        return {value, Error::none};
    }
    return read_exactly(utf8);
}

} // namespace detail::rfc3339

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
