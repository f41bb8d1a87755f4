// The core with no Python anywhere: the public headers as a C++ user sees them, and the
// module's rounding and day truncation, all built through the core's own CMake target. Tables
// of cases for the RFC 3339 reader and writer (every error text among them), the conversions
// to and from std::chrono::sys_time, the rounding and the day truncation. Prints one line per
// failed case and exits non-zero if any failed.
//
// `core_test violate NAME` instead breaks one documented precondition, so that the caller can
// see its assert stop the program (the program is built without NDEBUG).
#if __has_include(<Python.h>)
#error "Python's headers are on the core's include path"
#endif

#include "day_truncation.hpp"
#include "decimal_rounding.hpp"

#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/rfc3339.hpp>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using tarvo::Rfc3339Error;
using tarvo::UtcDateTime;
using namespace std::chrono_literals;

int failures = 0;

void expect(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) {
        ++failures;
        std::printf("FAILED: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    }
}

struct Parts {
    std::int32_t year;
    unsigned month, day;
    std::uint32_t seconds_of_day, nanosecond;
};

UtcDateTime make(Parts parts) {
    return *UtcDateTime::from_parts(parts.year, parts.month, parts.day, parts.seconds_of_day,
                                    parts.nanosecond);
}

struct Accepted {
    std::string_view text;
    Parts value;
};

constexpr Accepted accepted[] = {
    {"2024-03-05T14:30:00Z", {2024, 3, 5, 52200, 0}},
    {"2024-03-05 14:30:00+08:00", {2024, 3, 5, 23400, 0}},
    {"2024-03-05t14:30:00.5z", {2024, 3, 5, 52200, 500'000'000}},
    {"2024-03-05T00:30:00+01:00", {2024, 3, 4, 84600, 0}},
    {"2024-12-31T23:30:00-01:00", {2025, 1, 1, 1800, 0}},
    {"2024-03-05T14:30:00\xE2\x88\x92"
     "05:00",
     {2024, 3, 5, 70200, 0}},
    {"2024-03-05T14:30:00.1234567891Z", {2024, 3, 5, 52200, 123'456'789}},
    {"2024-03-05T14:30:00.000000001Z", {2024, 3, 5, 52200, 1}},
    {"2016-12-31T23:59:60Z", {2016, 12, 31, 86399, 1'000'000'000}},
    {"2016-12-31T23:59:60.25Z", {2016, 12, 31, 86399, 1'250'000'000}},
    {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0}},
    {"0000-01-01T00:30:00+01:00", {-1, 12, 31, 84600, 0}},
    {"9999-12-31T23:30:00-01:00", {10000, 1, 1, 1800, 0}},
    {"2024-03-05T14:30:00-00:00", {2024, 3, 5, 52200, 0}},
    {"2024-03-05T14:30:00-23:59", {2024, 3, 6, 52200 + 86340 - 86400, 0}},
};

struct Refused {
    std::string_view text;
    Rfc3339Error error;
    std::string_view error_text;
};

constexpr Refused refused[] = {
    {"", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-03-05", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-03-05T14:30:00", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-03-05T14:30", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-03-05T14:30:00.", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-03-05T14:30:00+08", Rfc3339Error::premature_end, "premature end of input"},
    {"2024-3-5T14:30:00Z", Rfc3339Error::invalid_characters, "input contains invalid characters"},
    {" 2024-03-05T14:30:00Z", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00,5Z", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00.Z", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00+0800", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00+8:00", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-13-01T00:00:00Z", Rfc3339Error::out_of_range, "input is out of range"},
    {"2023-02-29T00:00:00Z", Rfc3339Error::out_of_range, "input is out of range"},
    {"2024-03-05T24:00:00Z", Rfc3339Error::out_of_range, "input is out of range"},
    {"2024-03-05T14:30:00+08:60", Rfc3339Error::out_of_range, "input is out of range"},
    {"2024-03-05T14:30:00+24:00", Rfc3339Error::out_of_range, "input is out of range"},
    {"2024-03-05T14:30:00Z ", Rfc3339Error::trailing_input, "trailing input"},
    {"2024-03-05T14:30:00Z\n", Rfc3339Error::trailing_input, "trailing input"},
    {"2024-02-30T00:00:00Zx", Rfc3339Error::trailing_input, "trailing input"},
    // A minus sign U+2212 cut short after one or two of its three bytes, and whole but last.
    {"2024-03-05T14:30:00\xE2", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00\xE2\x88", Rfc3339Error::invalid_characters,
     "input contains invalid characters"},
    {"2024-03-05T14:30:00\xE2\x88\x92", Rfc3339Error::premature_end, "premature end of input"},
};

// Parses a copy of the text in a block of exactly its size, so that a read past its end is one
// past the block, which the sanitized build reports (a literal has a terminator after it).
tarvo::Rfc3339Result parse_alone(std::string_view text) {
    const std::unique_ptr<char[]> copy(new char[text.size()]);
    std::memcpy(copy.get(), text.data(), text.size());
    return tarvo::parse_rfc3339(std::string_view(copy.get(), text.size()));
}

struct Formatted {
    Parts value;
    std::string_view text;
};

constexpr Formatted formatted[] = {
    {{2024, 3, 5, 52200, 0}, "2024-03-05T14:30:00+00:00"},
    {{2024, 3, 5, 52200, 500'000'000}, "2024-03-05T14:30:00.500+00:00"},
    {{2024, 3, 5, 52200, 1'000}, "2024-03-05T14:30:00.000001+00:00"},
    {{2024, 3, 5, 52200, 123'456'000}, "2024-03-05T14:30:00.123456+00:00"},
    {{2024, 3, 5, 52200, 1}, "2024-03-05T14:30:00.000000001+00:00"},
    {{2024, 3, 5, 52200, 999'999'999}, "2024-03-05T14:30:00.999999999+00:00"},
    {{2016, 12, 31, 86399, 1'000'000'000}, "2016-12-31T23:59:60+00:00"},
    {{2016, 12, 31, 86399, 1'120'000'000}, "2016-12-31T23:59:60.120+00:00"},
    {{1, 1, 1, 0, 0}, "0001-01-01T00:00:00+00:00"},
    {{0, 1, 1, 0, 0}, "0000-01-01T00:00:00+00:00"},
    {{10000, 1, 1, 0, 0}, "+010000-01-01T00:00:00+00:00"},
    {{-1, 12, 31, 86399, 0}, "-000001-12-31T23:59:59+00:00"},
    {{-262143, 1, 1, 0, 0}, "-262143-01-01T00:00:00+00:00"},
    {{262142, 12, 31, 86399, 1'999'999'999}, "+262142-12-31T23:59:60.999999999+00:00"},
};

void check_reading() {
    for (const Accepted& entry : accepted) {
        const tarvo::Rfc3339Result result = parse_alone(entry.text);
        expect(result.error == Rfc3339Error::none && result.value == make(entry.value),
               "parse accepts", entry.text);
    }
    for (const Refused& entry : refused) {
        const tarvo::Rfc3339Result result = parse_alone(entry.text);
        expect(result.error == entry.error, "parse refuses", entry.text);
        expect(tarvo::error_text(result.error) == entry.error_text, "error text", entry.text);
    }
    expect(tarvo::error_text(Rfc3339Error::none).empty(), "no text for no error");
    // A value outside the enumeration (from a newer library's code, say) has no text either.
    for (const std::uint8_t unknown : {std::uint8_t{5}, std::uint8_t{255}}) {
        expect(tarvo::error_text(static_cast<Rfc3339Error>(unknown)).empty(),
               "no text for an unknown error");
    }
}

void check_writing() {
    for (const Formatted& entry : formatted) {
        const std::string text = tarvo::format_rfc3339(make(entry.value));
        expect(text == entry.text, "format", entry.text);
        expect(text.size() <= tarvo::max_rfc3339_length, "format fits", entry.text);
        expect(tarvo::detail::rfc3339::text_length(make(entry.value)) == text.size(),
               "the text's length told beforehand", entry.text);
        // The sized form at every room from none to the text's own length, in a block of
        // exactly that size (the sanitized build stops at a byte written past it): only the
        // full length fits.
        for (std::size_t room = 0; room <= text.size(); ++room) {
            const std::unique_ptr<char[]> block(new char[room]);
            const std::to_chars_result result =
                tarvo::format_rfc3339(block.get(), block.get() + room, make(entry.value));
            const bool fits = room == text.size();
            expect(fits ? result.ec == std::errc{} && std::string_view(block.get(), room) == text
                        : result.ec == std::errc::value_too_large,
                   "sized format", entry.text);
            expect(result.ptr == block.get() + room, "sized format's end", entry.text);
        }
        const bool rfc3339_year = entry.value.year >= 0 && entry.value.year <= 9999;
        if (rfc3339_year) {
            const tarvo::Rfc3339Result reread = tarvo::parse_rfc3339(text);
            expect(reread.error == Rfc3339Error::none && reread.value == make(entry.value),
                   "format reads back", entry.text);
        }
    }
}

using Nanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

void check_chrono() {
    const Nanoseconds epoch{};
    expect(UtcDateTime::from_sys_time(epoch) == UtcDateTime{}, "epoch from sys_time");
    expect(UtcDateTime{}.to_sys_time() == epoch, "epoch to sys_time");

    const Nanoseconds moment =
        std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 14h + 30min + 45s + 123456789ns;
    expect(UtcDateTime::from_sys_time(moment) == make({2024, 3, 5, 52245, 123'456'789}),
           "a moment from sys_time");
    expect(make({2024, 3, 5, 52245, 123'456'789}).to_sys_time() == moment, "a moment back");

    // Before 1970 the nanosecond still counts forward within its second.
    const Nanoseconds before = epoch - 1ns;
    expect(UtcDateTime::from_sys_time(before) == make({1969, 12, 31, 86399, 999'999'999}),
           "one nanosecond before 1970");
    expect(make({1969, 12, 31, 86399, 999'999'999}).to_sys_time() == before, "and back");

    // The ends of sys_time<nanoseconds> convert both ways; one step beyond is empty.
    const Nanoseconds earliest = Nanoseconds::min();
    const Nanoseconds latest = Nanoseconds::max();
    const UtcDateTime first = UtcDateTime::from_sys_time(earliest);
    const UtcDateTime last = UtcDateTime::from_sys_time(latest);
    expect(first == make({1677, 9, 21, 763, 145'224'192}), "earliest sys_time");
    expect(last == make({2262, 4, 11, 85636, 854'775'807}), "latest sys_time");
    expect(first.to_sys_time() == earliest && last.to_sys_time() == latest, "ends round trip");
    expect(!make({1677, 9, 21, 763, 145'224'191}).to_sys_time(), "before the earliest");
    expect(!make({2262, 4, 11, 85636, 854'775'808}).to_sys_time(), "after the latest");
    expect(!make({1, 1, 1, 0, 0}).to_sys_time() && !make({9999, 1, 1, 0, 0}).to_sys_time(),
           "far outside");

    // A leap second shares its count with the first second of the next minute, as in POSIX.
    const std::optional<Nanoseconds> leap =
        make({2016, 12, 31, 86399, 1'500'000'000}).to_sys_time();
    expect(leap && *leap == std::chrono::sys_days{std::chrono::year{2017} / 1 / 1} + 500ms,
           "leap second to sys_time");
}

// Every day of the years 1..9999 and of their neighbours, and a day in every 997 beyond them to
// the ends of UtcDateTime's years, comes back from the date through days_from_civil.
void check_calendar() {
    namespace calendar = tarvo::calendar;
    const std::int64_t first = calendar::days_from_civil(UtcDateTime::min_year, 1, 1);
    const std::int64_t last = calendar::days_from_civil(UtcDateTime::max_year, 12, 31);
    const std::int64_t dense_from = calendar::days_from_civil(-401, 1, 1);
    const std::int64_t dense_to = calendar::days_from_civil(10400, 12, 31);
    std::int64_t wrong = 0;
    for (std::int64_t days = first; days <= last;
         days += days >= dense_from && days <= dense_to ? 1 : 997) {
        const calendar::CivilDate date = calendar::civil_from_days(days);
        wrong += date.day < 1 || date.day > calendar::days_in_month(date.year, date.month) ||
                 calendar::days_from_civil(date.year, date.month, date.day) != days;
    }
    const calendar::CivilDate ends[] = {calendar::civil_from_days(first),
                                        calendar::civil_from_days(last)};
    expect(wrong == 0, "civil_from_days inverts days_from_civil");
    expect(calendar::days_in_month(2024, 0) == 0 && calendar::days_in_month(2024, 13) == 0,
           "no days in months 0 and 13");
    // Every month's length, on both sides of year 0 and over more than one 400-year cycle, is
    // the distance from its first day to the next month's (days_from_civil counts the days
    // without consulting either table).
    std::int64_t wrong_lengths = 0;
    for (std::int32_t year = -801; year <= 801; ++year) {
        for (unsigned month = 1; month <= 12; ++month) {
            const std::int64_t next = month == 12 ? calendar::days_from_civil(year + 1, 1, 1)
                                                  : calendar::days_from_civil(year, month + 1, 1);
            wrong_lengths += next - calendar::days_from_civil(year, month, 1) !=
                             calendar::days_in_month(year, month);
        }
        wrong_lengths += calendar::is_leap_year(year) != (calendar::days_in_month(year, 2) == 29);
    }
    expect(wrong_lengths == 0, "days_in_month and is_leap_year agree with days_from_civil");
    constexpr calendar::CivilDate date{2024, 3, 5};
    expect(date != calendar::CivilDate{2025, 3, 5} && date != calendar::CivilDate{2024, 4, 5} &&
               date != calendar::CivilDate{2024, 3, 6},
           "dates that differ in one field are unequal");
    expect(ends[0] == calendar::CivilDate{UtcDateTime::min_year, 1, 1} &&
               ends[1] == calendar::CivilDate{UtcDateTime::max_year, 12, 31},
           "the first and last days");
}

// Each part just outside what from_parts takes, the others valid.
constexpr Parts refused_parts[] = {
    {-262144, 12, 31, 86399, 0},        // below the first year
    {2024, 0, 1, 0, 0},                 // month 0
    {2024, 1, 0, 0, 0},                 // day 0
    {2024, 4, 31, 0, 0},                // past the month's last day
    {2024, 3, 5, 86399, 2'000'000'000}, // past the leap second's last nanosecond
};

// One value and, for each of its fields, one that differs from it there alone.
constexpr Parts neighbours[] = {
    {2025, 3, 5, 37230, 500}, {2024, 4, 5, 37230, 500}, {2024, 3, 6, 37230, 500},
    {2024, 3, 5, 40830, 500}, {2024, 3, 5, 37290, 500}, {2024, 3, 5, 37231, 500},
    {2024, 3, 5, 37230, 501},
};

void check_construction() {
    char what[64];
    for (const Parts& parts : refused_parts) {
        std::snprintf(what, sizeof what, "%d-%u-%u %u s %u ns", parts.year, parts.month, parts.day,
                      parts.seconds_of_day, parts.nanosecond);
        expect(!UtcDateTime::from_parts(parts.year, parts.month, parts.day, parts.seconds_of_day,
                                        parts.nanosecond),
               "from_parts refuses", what);
    }
    expect(UtcDateTime::from_parts(2024, 3, 5, 86399, 1'999'999'999).has_value(),
           "the leap second's last nanosecond");
    const UtcDateTime value = make({2024, 3, 5, 37230, 500});
    for (const Parts& parts : neighbours) {
        std::snprintf(what, sizeof what, "%d-%u-%u %u s %u ns", parts.year, parts.month, parts.day,
                      parts.seconds_of_day, parts.nanosecond);
        expect(make(parts) != value, "values that differ in one field are unequal", what);
    }
    expect(!UtcDateTime::from_unix_time(0, 1'000'000'000), "from_unix_time: a whole second");
    expect(UtcDateTime::from_unix_time(-1, 999'999'999) == make({1969, 12, 31, 86399, 999'999'999}),
           "from_unix_time: the last nanosecond before the epoch");
    expect(!UtcDateTime::from_parts(2024, 13, 31, 0, 0), "month 13 refused");
    expect(!UtcDateTime::from_parts(2023, 2, 29, 0, 0), "no leap day in 2023");
    expect(!UtcDateTime::from_parts(2024, 3, 5, 86400, 0), "second of day 86400 refused");
    expect(!UtcDateTime::from_parts(2024, 3, 5, 86398, 1'000'000'000), "leap only on second 59");
    expect(!UtcDateTime::from_parts(262143, 1, 1, 0, 0), "beyond the last year");
    expect(UtcDateTime::from_parts(-262143, 1, 1, 0, 0).has_value(), "the first year");
    expect(UtcDateTime::from_epoch_ms(-1) == make({1969, 12, 31, 86399, 999'000'000}),
           "epoch ms floor");
    expect(!UtcDateTime::from_epoch_ms(8'210'266'876'800'000), "epoch ms past the years");
    expect(UtcDateTime::from_epoch_ms(8'210'266'876'799'999).has_value(), "last epoch ms");
}

struct Rounding {
    double value;
    std::uint32_t decimals;
    double rounded;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// On the digits the shortest text shows, half away from zero; zero always comes back as +0.0.
constexpr Rounding roundings[] = {
    {2.675, 2, 2.68},        // the double lies just below 2.675
    {1.005, 2, 1.01},        // and just below 1.005
    {-1.005, 2, -1.01},      // half away from zero, below zero too
    {0.125, 2, 0.13},        // an exact tie
    {2.5, 0, 3.0},           // to a whole number
    {-0.4, 0, 0.0},          // a zero result is +0.0
    {1e-5, 2, 0.0},          // far below the last place kept
    {123.456, 10, 123.456},  // fewer decimals than asked: as it is
    {1e22, 3, 1e22},         // an integer has none
    {5e-324, 324, 5e-324},   // the smallest subnormal, to its own place
    {5e-324, 323, 1e-323},   // and to one place fewer: its 5 rounds up
    {infinity, 3, infinity}, // as it is
};

void check_rounding() {
    char what[64];
    for (const Rounding& entry : roundings) {
        const double rounded = tarvo::round_decimal(entry.value, entry.decimals);
        std::snprintf(what, sizeof what, "%.17g to %u places", entry.value, entry.decimals);
        expect(std::bit_cast<std::uint64_t>(rounded) == std::bit_cast<std::uint64_t>(entry.rounded),
               "round_decimal", what);
    }
    const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'1234});
    expect(std::bit_cast<std::uint64_t>(tarvo::round_decimal(nan, 2)) ==
               std::bit_cast<std::uint64_t>(nan),
           "round_decimal keeps a NaN's payload");
}

struct Truncation {
    Parts value;
    std::optional<Parts> day_start;
};

// Within the span of a signed 64-bit nanosecond count: its ends, one nanosecond past each,
// 1970's neighbours and a leap second, which belongs to the day it is written on.
constexpr Truncation truncations[] = {
    {{2024, 3, 5, 52245, 123}, Parts{2024, 3, 5, 0, 0}},
    {{1970, 1, 1, 0, 0}, Parts{1970, 1, 1, 0, 0}},
    {{1969, 12, 31, 86399, 999'999'999}, Parts{1969, 12, 31, 0, 0}},
    {{1677, 9, 21, 763, 145'224'192}, Parts{1677, 9, 21, 0, 0}},
    {{1677, 9, 21, 763, 145'224'191}, std::nullopt},
    {{2262, 4, 11, 85636, 854'775'807}, Parts{2262, 4, 11, 0, 0}},
    {{2262, 4, 11, 85636, 854'775'808}, std::nullopt},
    {{2016, 12, 31, 86399, 1'500'000'000}, Parts{2016, 12, 31, 0, 0}},
    {{1, 1, 1, 0, 0}, std::nullopt},
};

void check_day_truncation() {
    char what[64];
    for (const Truncation& entry : truncations) {
        const Parts& parts = entry.value;
        std::snprintf(what, sizeof what, "%d-%02u-%02u second %u nanosecond %u", parts.year,
                      parts.month, parts.day, parts.seconds_of_day, parts.nanosecond);
        const std::optional<UtcDateTime> day_start = tarvo::truncate_to_day_start(make(parts));
        expect(entry.day_start ? day_start == make(*entry.day_start) : !day_start,
               "truncate_to_day_start", what);
    }
}

// The asserted doors work in constant expressions.
static_assert(tarvo::detail::UtcDateTimeAccess::from_valid_parts(2024, 2, 29, 86399,
                                                                 1'999'999'999) ==
              UtcDateTime::from_parts(2024, 2, 29, 86399, 1'999'999'999));

// Each breaks one documented precondition; built without NDEBUG, its assert ends the program.
struct Violation {
    std::string_view name;
    std::int64_t (*run)();
};

constexpr Violation violations[] = {
    {"from_valid_parts",
     [] {
         // 2023 has no 29 February.
         return std::int64_t{
             tarvo::detail::UtcDateTimeAccess::from_valid_parts(2023, 2, 29, 0, 0).year()};
     }},
    {"from_valid_parts_leap_second",
     [] {
         // A leap second can only follow second 59.
         return std::int64_t{
             tarvo::detail::UtcDateTimeAccess::from_valid_parts(2024, 3, 5, 86398, 1'000'000'000)
                 .year()};
     }},
    {"from_valid_fields",
     [] {
         return std::int64_t{
             tarvo::detail::UtcDateTimeAccess::from_valid_fields(2024, 3, 5, 24, 0, 0, 0).year()};
     }},
    {"days_from_civil", [] { return tarvo::calendar::days_from_civil(2024, 13, 1); }},
    {"civil_from_days",
     [] { return std::int64_t{tarvo::calendar::civil_from_days(std::int64_t{1} << 31).year}; }},
};

int violate(std::string_view name) {
    for (const Violation& violation : violations) {
        if (violation.name == name) {
            std::printf("no assert stopped %.*s: it returned %lld\n", static_cast<int>(name.size()),
                        name.data(), static_cast<long long>(violation.run()));
            return 3;
        }
    }
    std::printf("no violation is called %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "violate") {
        return violate(argv[2]);
    }
    check_reading();
    check_writing();
    check_chrono();
    check_calendar();
    check_construction();
    check_rounding();
    check_day_truncation();
    if (failures == 0) {
        std::printf("all cases passed\n");
    }
    return failures == 0 ? 0 : 1;
}
