// A UTC date and time of day with nanosecond resolution and room for leap seconds.
//
// Header-only and dependent only on the standard library (no Python), so native code can build,
// inspect and convert values directly.
#pragma once

#include <tarvo/core/abi.hpp>

#include <cassert>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

namespace detail {
inline constexpr unsigned char common_year_month_lengths[13] = {0,  31, 28, 31, 30, 31, 30,
                                                                31, 31, 30, 31, 30, 31};
} // namespace detail

namespace calendar {

// Proleptic Gregorian calendar with astronomical year numbering: year 0 exists and is the
// year before 1. Each helper stays exact beyond the years UtcDateTime accepts; the two
// conversions between dates and day counts say how far.

struct CivilDate {
    std::int32_t year;
    unsigned month; // 1..12
    unsigned day;   // 1..31

    friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Every fourth year is leap, except centuries not divisible by 400. Only "is the remainder
// zero" is asked, so C++'s truncated remainder gives the right answer for negative years too.
constexpr bool is_leap_year(std::int32_t year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Returns 0 for a month outside 1..12, so "day <= days_in_month(...)" rejects it too.
constexpr unsigned days_in_month(std::int32_t year, unsigned month) noexcept {
    if (month == 0 || month > 12) {
        return 0;
    }
    return detail::common_year_month_lengths[month] + (month == 2 && is_leap_year(year) ? 1u : 0u);
}

// Days since 1970-01-01 (negative before). Counting years from March puts the leap day last,
// so that the days before a month are a linear formula in it ((979 * m - 2918) / 32 gives 0, 31,
// 61, ... for m = 3 (March) .. 14 (February)), and the days before a March-based year y are
// 365 y + y / 4 - y / 100 + y / 400. The year is first moved 700 eras of 400 years (146097 days
// each) later, so that it is never negative and every division is an unsigned one by a
// constant, which the compiler turns into a multiplication or a shift; 719468 is the day of
// 1970-01-01 counted from 0000-03-01. 1461 y stays below 2^32 for the years -280000..2659745.
// The month must be 1..12.
constexpr std::int64_t days_from_civil(std::int32_t year, unsigned month, unsigned day) noexcept {
    assert(month >= 1 && month <= 12);
    constexpr std::int32_t eras_before_year_0 = 700;
    assert(year >= -400 * eras_before_year_0 && year <= 2'659'745);
    const bool january_or_february = month <= 2;
    const std::uint32_t march_year =
        static_cast<std::uint32_t>(year + 400 * eras_before_year_0) - (january_or_february ? 1 : 0);
    const std::uint32_t march_month = january_or_february ? month + 12 : month; // 3..14
    const std::uint32_t century = march_year / 100;
    const std::uint32_t days_before_year = 1461 * march_year / 4 - century + century / 4;
    const std::uint32_t day_of_year = (979 * march_month - 2918) / 32 + day - 1; // 0..365
    return std::int64_t{days_before_year + day_of_year} - 719468 -
           std::int64_t{146097} * eras_before_year_0;
}

// Inverse of days_from_civil, after Neri and Schneider ("Euclidean affine functions and their
// application to calendar algorithms", 2022): the day count is shifted to a non-negative count
// from a March 1st 700 eras (of 400 years, 146097 days) before year 0, so that every step is an
// unsigned division by a constant, which the compiler turns into a multiplication:
//   - 4N + 3 = 146097 C + r splits the days into centuries C and the day of the century r / 4;
//   - (4r' + 3) * 2939745 / 2^32, with 2939745 / 2^32 just above 1 / 1461, is the year of the
//     century, and the fraction left over, divided back, the day of that (March-based) year;
//   - 2141 d + 197913 holds the month in its top 16 bits and 2141 times the day in the rest.
// January and February close the March-based year, so they move to the next civil year. Every
// day of UtcDateTime's years gives what days_from_civil takes back; the unsigned words stay
// below 2^32 there (4N + 3 < 8 * 10^8). Beyond those years they must still: 0 <= N < 2^30.
constexpr CivilDate civil_from_days(std::int64_t days) noexcept {
    constexpr std::uint32_t eras_before_year_0 = 700;
    constexpr std::uint32_t shift = 719468 + 146097 * eras_before_year_0;
    assert(days >= -std::int64_t{shift} && days < (std::int64_t{1} << 30) - shift);
    const auto n = static_cast<std::uint32_t>(days + shift);
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t day_of_century = n1 % 146097 / 4;
    const std::uint64_t p2 = std::uint64_t{2939745} * (4 * day_of_century + 3);
    const auto year_of_century = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4; // 0..365
    const std::uint32_t n3 = 2141 * day_of_year + 197913;
    const std::uint32_t month_from_march = n3 >> 16; // 3..14
    const std::uint32_t day = (n3 & 0xFFFF) / 2141 + 1;
    const bool next_year = day_of_year >= 306; // January or February
    const auto year = static_cast<std::int32_t>(100 * century + year_of_century) -
                      static_cast<std::int32_t>(400 * eras_before_year_0) + (next_year ? 1 : 0);
    return {year, next_year ? month_from_march - 12 : month_from_march, day};
}

} // namespace calendar

class TARVO_DETAIL_VISIBLE UtcDateTime;

namespace detail {
// The core's own door to a value whose every rule it has already established (the reader of
// RFC 3339 text, the Python boundary, the records' stored form). Not for users: anything it is
// handed unchecked becomes a value the rest of the library trusts.
struct UtcDateTimeAccess;
} // namespace detail

// A valid instant in UTC: a calendar date within [min_year, max_year], a second of the day and
// a nanosecond. A nanosecond of 1'000'000'000 or more marks the value as lying inside a leap
// second, which can only follow the 59th second of a minute. Every value of the type satisfies
// these rules: the only ways to make one are the checked factories below.
class TARVO_DETAIL_VISIBLE UtcDateTime {
public:
    TARVO_DETAIL_HIDDEN static constexpr std::int32_t min_year = -262143;
    TARVO_DETAIL_HIDDEN static constexpr std::int32_t max_year = 262142;

    TARVO_DETAIL_HIDDEN static constexpr std::uint32_t nanoseconds_per_second = 1'000'000'000;
    TARVO_DETAIL_HIDDEN static constexpr std::uint32_t seconds_per_day = 86'400;

    using sys_nanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

    // 1970-01-01T00:00:00.
    TARVO_DETAIL_HIDDEN constexpr UtcDateTime() noexcept = default;

    // Empty unless the parts name a real day in the year range, a second of that day and a
    // nanosecond that is below one second, or below two seconds on a 59th second (a leap second).
    TARVO_DETAIL_HIDDEN static constexpr std::optional<UtcDateTime>
    from_parts(std::int32_t year, unsigned month, unsigned day, std::uint32_t seconds_of_day,
               std::uint32_t nanosecond) noexcept {
        if (!are_valid_parts(year, month, day, seconds_of_day, nanosecond)) {
            return std::nullopt;
        }
        return from_day_and_seconds(year, month, day, seconds_of_day, nanosecond);
    }

    // Milliseconds since 1970-01-01T00:00:00, rounded towards negative infinity so that
    // instants before 1970 still count forward within their second. Empty outside the years.
    TARVO_DETAIL_HIDDEN static constexpr std::optional<UtcDateTime>
    from_epoch_ms(std::int64_t ms) noexcept {
        std::int64_t seconds = ms / 1000;
        std::int64_t millisecond = ms % 1000;
        if (millisecond < 0) {
            seconds -= 1;
            millisecond += 1000;
        }
        return from_unix_time(seconds, static_cast<std::uint32_t>(millisecond) * 1'000'000);
    }

    // Seconds since 1970-01-01T00:00:00 (floored, as clocks report them) plus the nanosecond
    // within that second, 0..999'999'999. Empty outside the years or for a larger nanosecond.
    TARVO_DETAIL_HIDDEN static constexpr std::optional<UtcDateTime>
    from_unix_time(std::int64_t seconds, std::uint32_t nanosecond) noexcept {
        if (nanosecond >= nanoseconds_per_second) {
            return std::nullopt;
        }
        std::int64_t days = seconds / seconds_per_day;
        std::int64_t second_of_day = seconds % seconds_per_day;
        if (second_of_day < 0) {
            days -= 1;
            second_of_day += seconds_per_day;
        }
        if (days < min_days_since_epoch || days > max_days_since_epoch) {
            return std::nullopt;
        }
        const calendar::CivilDate date = calendar::civil_from_days(days);
        return from_day_and_seconds(date.year, date.month, date.day,
                                    static_cast<std::uint32_t>(second_of_day), nanosecond);
    }

    // Every instant a sys_time<nanoseconds> holds (about 1677..2262) lies well inside the years,
    // so this conversion cannot fail.
    TARVO_DETAIL_HIDDEN static constexpr UtcDateTime from_sys_time(sys_nanoseconds time) noexcept {
        const std::int64_t count = time.time_since_epoch().count();
        std::int64_t seconds = count / nanoseconds_per_second;
        std::int64_t nanosecond = count % nanoseconds_per_second;
        if (nanosecond < 0) {
            seconds -= 1;
            nanosecond += nanoseconds_per_second;
        }
        return *from_unix_time(seconds, static_cast<std::uint32_t>(nanosecond));
    }

    // The instant as a sys_time<nanoseconds>, or empty when it lies outside that type's range
    // (before 1677-09-21T00:12:43.145224192 or after 2262-04-11T23:47:16.854775807). sys_time
    // has no leap seconds: like POSIX time, a leap second shares its count with the first
    // second of the next minute.
    TARVO_DETAIL_HIDDEN constexpr std::optional<sys_nanoseconds> to_sys_time() const noexcept {
        const std::int64_t seconds = days_since_epoch() * seconds_per_day + seconds_of_day();
        const std::int64_t nanosecond = nanosecond_;
        // Before 1970 the whole seconds are taken one second closer to zero and the nanosecond
        // made negative, so that the earliest counts, whose whole seconds alone would not fit,
        // still compute without overflow.
        const bool before_epoch = seconds < 0;
        const std::int64_t whole_seconds = before_epoch ? seconds + 1 : seconds;
        const std::int64_t rest = before_epoch ? nanosecond - nanoseconds_per_second : nanosecond;
        std::int64_t count = 0;
        if (__builtin_mul_overflow(whole_seconds, std::int64_t{nanoseconds_per_second}, &count) ||
            __builtin_add_overflow(count, rest, &count)) {
            return std::nullopt;
        }
        return sys_nanoseconds(std::chrono::nanoseconds(count));
    }

    TARVO_DETAIL_HIDDEN constexpr std::int32_t year() const noexcept { return year_; }
    TARVO_DETAIL_HIDDEN constexpr unsigned month() const noexcept { return month_; }
    TARVO_DETAIL_HIDDEN constexpr unsigned day() const noexcept { return day_; }
    TARVO_DETAIL_HIDDEN constexpr std::uint32_t seconds_of_day() const noexcept {
        return std::uint32_t{hour_} * 3600 + std::uint32_t{minute_} * 60 + second_;
    }
    TARVO_DETAIL_HIDDEN constexpr std::uint32_t nanosecond() const noexcept { return nanosecond_; }

    TARVO_DETAIL_HIDDEN constexpr unsigned hour() const noexcept { return hour_; }
    TARVO_DETAIL_HIDDEN constexpr unsigned minute() const noexcept { return minute_; }
    // A leap second reads as 59 here, with nanosecond() past one second.
    TARVO_DETAIL_HIDDEN constexpr unsigned second() const noexcept { return second_; }
    TARVO_DETAIL_HIDDEN constexpr bool is_leap_second() const noexcept {
        return nanosecond_ >= nanoseconds_per_second;
    }
    // The nanosecond within the second a clock shows: a leap second's counts from its own start.
    TARVO_DETAIL_HIDDEN constexpr std::uint32_t nanosecond_of_second() const noexcept {
        return is_leap_second() ? nanosecond_ - nanoseconds_per_second : nanosecond_;
    }

    TARVO_DETAIL_HIDDEN constexpr std::int64_t days_since_epoch() const noexcept {
        return calendar::days_from_civil(year_, month(), day());
    }

    friend constexpr bool operator==(const UtcDateTime&, const UtcDateTime&) noexcept = default;
    // Time order: the members are compared as a clock reads them, most significant first, and a
    // leap second (second 59 with a nanosecond past one second) falls after the rest of its
    // minute's 59th second and before the next minute.
    friend constexpr std::strong_ordering operator<=>(const UtcDateTime&,
                                                      const UtcDateTime&) noexcept = default;

private:
    friend struct detail::UtcDateTimeAccess;

    TARVO_DETAIL_HIDDEN static constexpr std::int64_t min_days_since_epoch =
        calendar::days_from_civil(min_year, 1, 1);
    TARVO_DETAIL_HIDDEN static constexpr std::int64_t max_days_since_epoch =
        calendar::days_from_civil(max_year, 12, 31);

    // The rules every value satisfies, for the parts from_parts takes.
    TARVO_DETAIL_HIDDEN static constexpr bool are_valid_parts(std::int32_t year, unsigned month,
                                                              unsigned day,
                                                              std::uint32_t seconds_of_day,
                                                              std::uint32_t nanosecond) noexcept {
        return year >= min_year && year <= max_year && month >= 1 && month <= 12 && day >= 1 &&
               day <= calendar::days_in_month(year, month) && seconds_of_day < seconds_per_day &&
               nanosecond < 2 * nanoseconds_per_second &&
               (nanosecond < nanoseconds_per_second || seconds_of_day % 60 == 59);
    }

    // Kept as the fields a calendar shows rather than packed: text and Python's datetime both
    // want them so, and a value is made and read far more often than it is stored.
    TARVO_DETAIL_HIDDEN constexpr UtcDateTime(std::int32_t year, unsigned month, unsigned day,
                                              unsigned hour, unsigned minute, unsigned second,
                                              std::uint32_t nanosecond) noexcept
        : year_(year), month_(static_cast<std::uint8_t>(month)),
          day_(static_cast<std::uint8_t>(day)), hour_(static_cast<std::uint8_t>(hour)),
          minute_(static_cast<std::uint8_t>(minute)), second_(static_cast<std::uint8_t>(second)),
          nanosecond_(nanosecond) {}

    TARVO_DETAIL_HIDDEN static constexpr UtcDateTime
    from_day_and_seconds(std::int32_t year, unsigned month, unsigned day,
                         std::uint32_t seconds_of_day, std::uint32_t nanosecond) noexcept {
        const std::uint32_t hour = seconds_of_day / 3600;
        const std::uint32_t seconds_of_hour = seconds_of_day - hour * 3600;
        const std::uint32_t minute = seconds_of_hour / 60;
        return UtcDateTime(year, month, day, hour, minute, seconds_of_hour - minute * 60,
                           nanosecond);
    }

    std::int32_t year_ = 1970;
    std::uint8_t month_ = 1;
    std::uint8_t day_ = 1;
    std::uint8_t hour_ = 0;
    std::uint8_t minute_ = 0;
    std::uint8_t second_ = 0;
    std::uint32_t nanosecond_ = 0;
};

static_assert(sizeof(UtcDateTime) == 16);

namespace detail {

// Debug builds assert what each door takes on trust; the asserts hold in constant
// expressions as well, where a broken rule fails the compilation.
struct UtcDateTimeAccess {
    // The parts must satisfy every rule UtcDateTime::from_parts checks.
    static constexpr UtcDateTime from_valid_parts(std::int32_t year, unsigned month, unsigned day,
                                                  std::uint32_t seconds_of_day,
                                                  std::uint32_t nanosecond) noexcept {
        assert(UtcDateTime::are_valid_parts(year, month, day, seconds_of_day, nanosecond));
        return UtcDateTime::from_day_and_seconds(year, month, day, seconds_of_day, nanosecond);
    }

    // The same, with the time of day as a clock shows it (second 59 for a leap second).
    static constexpr UtcDateTime from_valid_fields(std::int32_t year, unsigned month, unsigned day,
                                                   unsigned hour, unsigned minute, unsigned second,
                                                   std::uint32_t nanosecond) noexcept {
        assert(hour < 24 && minute < 60 && second < 60 &&
               UtcDateTime::are_valid_parts(year, month, day, hour * 3600 + minute * 60 + second,
                                            nanosecond));
        return UtcDateTime(year, month, day, hour, minute, second, nanosecond);
    }
};

} // namespace detail

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
