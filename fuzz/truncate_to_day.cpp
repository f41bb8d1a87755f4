// Input: up to 15 bytes (missing ones read as zero) that choose a UtcDateTime:
//   [0] flags: bit 0 leap second (the value moves to second 59 of its minute and one second is
//       added to its nanosecond); bits 1-2 where the value lies:
//         0: near the earliest instant a signed 64-bit nanosecond count holds,
//            [1..8] the offset from it in nanoseconds, reduced to less than two days either way
//         1: the same near the latest instant
//         2: anywhere in that count's span, [1..8] the count itself
//         3: anywhere in UtcDateTime's years: [1..4] year, [5] month, [6] day,
//            [7..10] second of the day, [11..14] nanosecond, each reduced into its range
//   (little-endian).
//
// truncate_to_day_start is checked against the value's exact nanosecond count since 1970,
// computed in 128 bits from a day count of the fuzzer's own (itself held to std::chrono's
// calendar wherever that reaches): empty exactly when the count does not fit in 64 bits, and
// otherwise midnight of the day that the count, floor-divided by the day's length, falls on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "day_truncation.hpp"
#include "fuzz_support.hpp"

#include <tarvo/core/utc_date_time.hpp>

namespace {

using fuzz_support::ByteReader;
using fuzz_support::require;

using tarvo::UtcDateTime;

__extension__ using Int128 = __int128;

constexpr std::int64_t nanoseconds_per_second = UtcDateTime::nanoseconds_per_second;
constexpr std::int64_t nanoseconds_per_day = nanoseconds_per_second * 86'400;

constexpr Int128 floor_divide(Int128 dividend, Int128 divisor) {
    const Int128 quotient = dividend / divisor;
    return quotient * divisor > dividend ? quotient - 1 : quotient;
}

// Leap years from some fixed year up to and including `year`, less those before it: only
// differences of this count mean anything. Floored, it holds for negative years too.
constexpr Int128 leap_years_through(Int128 year) {
    return floor_divide(year, 4) - floor_divide(year, 100) + floor_divide(year, 400);
}

constexpr bool is_leap(std::int32_t year) {
    return leap_years_through(year) != leap_years_through(year - 1);
}

constexpr unsigned month_starts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr unsigned month_length(std::int32_t year, unsigned month) {
    const unsigned next_start = month == 12 ? 365 : month_starts[month];
    return next_start - month_starts[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// Days from 1970-01-01: 365 a year and the leap days between, then the days of the year.
constexpr Int128 days_since_1970(std::int32_t year, unsigned month, unsigned day) {
    const Int128 to_year =
        Int128{365} * (year - 1970) + leap_years_through(year - 1) - leap_years_through(1969);
    const unsigned leap_day = month > 2 && is_leap(year) ? 1 : 0;
    return to_year + month_starts[month - 1] + leap_day + day - 1;
}

static_assert(days_since_1970(1970, 1, 1) == 0 && days_since_1970(2000, 3, 1) == 11'017 &&
              days_since_1970(1969, 12, 31) == -1 && days_since_1970(0, 3, 1) == -719'468);

// std::chrono's calendar agrees with the count above on the years it has.
void check_days_against_chrono(std::int32_t year, unsigned month, unsigned day) {
    if (year < static_cast<int>(std::chrono::year::min()) ||
        year > static_cast<int>(std::chrono::year::max())) {
        return;
    }
    const std::chrono::sys_days chrono_day{std::chrono::year{year} / std::chrono::month{month} /
                                           std::chrono::day{day}};
    require(chrono_day.time_since_epoch().count() == days_since_1970(year, month, day));
}

struct Parts {
    std::int32_t year;
    unsigned month;
    unsigned day;
    std::uint32_t seconds_of_day;
    std::uint32_t nanosecond;
};

// The date and time of a count of nanoseconds since 1970 (the library's calendar only chooses
// the input here; the checks below do not rely on it).
Parts parts_of_count(Int128 count) {
    const Int128 days = floor_divide(count, nanoseconds_per_day);
    const auto within_day = static_cast<std::int64_t>(count - days * nanoseconds_per_day);
    const tarvo::calendar::CivilDate date =
        tarvo::calendar::civil_from_days(static_cast<std::int64_t>(days));
    return {date.year, date.month, date.day,
            static_cast<std::uint32_t>(within_day / nanoseconds_per_second),
            static_cast<std::uint32_t>(within_day % nanoseconds_per_second)};
}

Parts choose_parts(ByteReader& reader, unsigned placement) {
    constexpr Int128 earliest = std::numeric_limits<std::int64_t>::min();
    constexpr Int128 latest = std::numeric_limits<std::int64_t>::max();
    if (placement <= 1) {
        const auto offset = static_cast<std::int64_t>(reader.take(8)) % (2 * nanoseconds_per_day);
        return parts_of_count((placement == 0 ? earliest : latest) + offset);
    }
    if (placement == 2) {
        return parts_of_count(static_cast<std::int64_t>(reader.take(8)));
    }
    constexpr std::uint32_t year_span = UtcDateTime::max_year - UtcDateTime::min_year + 1;
    const std::int32_t year =
        UtcDateTime::min_year + static_cast<std::int32_t>(reader.take(4) % year_span);
    const auto month = static_cast<unsigned>(reader.take(1) % 12 + 1);
    const auto day = static_cast<unsigned>(reader.take(1) % month_length(year, month) + 1);
    const auto seconds_of_day = static_cast<std::uint32_t>(reader.take(4) % 86'400);
    const auto nanosecond = static_cast<std::uint32_t>(reader.take(4) % nanoseconds_per_second);
    return {year, month, day, seconds_of_day, nanosecond};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    const auto flags = static_cast<unsigned>(reader.take(1));
    const bool leap = flags & 1;
    Parts parts = choose_parts(reader, flags >> 1 & 3);
    if (leap) {
        parts.seconds_of_day += 59 - parts.seconds_of_day % 60;
        parts.nanosecond += nanoseconds_per_second;
    }
    const auto value = UtcDateTime::from_parts(parts.year, parts.month, parts.day,
                                               parts.seconds_of_day, parts.nanosecond);
    require(value.has_value());
    check_days_against_chrono(parts.year, parts.month, parts.day);

    // A leap second counts as the first second of the next minute, as in POSIX time.
    const Int128 count =
        (days_since_1970(parts.year, parts.month, parts.day) * 86'400 + parts.seconds_of_day) *
            nanoseconds_per_second +
        parts.nanosecond;
    const bool fits = count >= std::numeric_limits<std::int64_t>::min() &&
                      count <= std::numeric_limits<std::int64_t>::max();

    const std::optional<UtcDateTime> day_start = tarvo::truncate_to_day_start(*value);
    require(day_start.has_value() == fits);
    if (!fits) {
        return 0;
    }
    // Yet it belongs to the day it is written on: its last second, stretched.
    const Int128 day =
        floor_divide(count - (leap ? nanoseconds_per_second : 0), nanoseconds_per_day);
    require(day_start->hour() == 0 && day_start->minute() == 0 && day_start->second() == 0 &&
            day_start->nanosecond() == 0);
    require(day_start->month() >= 1 && day_start->month() <= 12 && day_start->day() >= 1 &&
            day_start->day() <= month_length(day_start->year(), day_start->month()));
    require(days_since_1970(day_start->year(), day_start->month(), day_start->day()) == day);
    check_days_against_chrono(day_start->year(), day_start->month(), day_start->day());
    return 0;
}
