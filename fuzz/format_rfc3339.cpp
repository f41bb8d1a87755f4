// Input: up to 15 bytes (missing ones read as zero) that choose a UtcDateTime:
//   [0] flags: bit 0 leap second, bit 1 year anywhere in UtcDateTime's range instead of
//       0..9999, bit 2 keep nanoseconds below the microsecond
//   [1..4] year, [5] month, [6] day, [7..10] second of the day, [11..14] nanosecond
//   (little-endian, each reduced into its valid range).
//
// format_rfc3339 is compared byte for byte with a snprintf rendering, the writer's own length of
// the text with the length written, and, for the years RFC 3339 can write, its text must read
// back through parse_rfc3339 as the same value.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "fuzz_support.hpp"

#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/rfc3339.hpp>

namespace {

using fuzz_support::ByteReader;
using fuzz_support::require;

using tarvo::Rfc3339Error;
using tarvo::UtcDateTime;

constexpr std::uint32_t nanoseconds_per_second = UtcDateTime::nanoseconds_per_second;

// The documented text: four-digit years, or a sign and six digits outside 0000..9999; a
// fraction only when the second is not whole, of three digits when the milliseconds are exact,
// six when the microseconds are, nine otherwise; a leap second shown as second 60.
std::size_t reference_format(const UtcDateTime& value, char* out, std::size_t room) {
    const std::uint32_t within_second = value.nanosecond() % nanoseconds_per_second;
    const unsigned second = value.second() + (value.is_leap_second() ? 1 : 0);
    const bool four_digits = value.year() >= 0 && value.year() <= 9999;
    int length = std::snprintf(
        out, room, four_digits ? "%04d-%02u-%02uT%02u:%02u:%02u" : "%+07d-%02u-%02uT%02u:%02u:%02u",
        value.year(), value.month(), value.day(), value.hour(), value.minute(), second);
    const auto left = [&] { return room - static_cast<std::size_t>(length); };
    if (within_second != 0 && within_second % 1'000'000 == 0) {
        length += std::snprintf(out + length, left(), ".%03u", within_second / 1'000'000);
    } else if (within_second != 0 && within_second % 1000 == 0) {
        length += std::snprintf(out + length, left(), ".%06u", within_second / 1000);
    } else if (within_second != 0) {
        length += std::snprintf(out + length, left(), ".%09u", within_second);
    }
    length += std::snprintf(out + length, left(), "+00:00");
    return static_cast<std::size_t>(length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    const auto flags = static_cast<std::uint32_t>(reader.take(1));
    const bool leap = flags & 1;
    const bool any_year = flags & 2;
    const bool sub_microsecond = flags & 4;

    const auto year_bits = static_cast<std::uint32_t>(reader.take(4));
    constexpr std::uint32_t year_span = UtcDateTime::max_year - UtcDateTime::min_year + 1;
    const std::int32_t year =
        any_year ? UtcDateTime::min_year + static_cast<std::int32_t>(year_bits % year_span)
                 : static_cast<std::int32_t>(year_bits % 10000);
    const auto month = static_cast<unsigned>(reader.take(1) % 12 + 1);
    const auto day =
        static_cast<unsigned>(reader.take(1) % tarvo::calendar::days_in_month(year, month) + 1);
    auto seconds_of_day = static_cast<std::uint32_t>(reader.take(4) % UtcDateTime::seconds_per_day);
    auto nanosecond = static_cast<std::uint32_t>(reader.take(4) % nanoseconds_per_second);
    if (!sub_microsecond) {
        nanosecond -= nanosecond % 1000;
    }
    if (leap) {
        seconds_of_day += 59 - seconds_of_day % 60;
        nanosecond += nanoseconds_per_second;
    }
    const auto value = UtcDateTime::from_parts(year, month, day, seconds_of_day, nanosecond);
    require(value.has_value());

    char expected_text[64];
    const std::size_t expected_length =
        reference_format(*value, expected_text, sizeof expected_text);
    require(expected_length <= tarvo::max_rfc3339_length);

    // A room of the fuzzer's choosing, exactly that size on the heap, so a write past it is
    // caught: too small, the text is refused; large enough, it is written whole.
    const std::size_t room = reader.take(1) % (tarvo::max_rfc3339_length + 1);
    const std::unique_ptr<char[]> short_out(new char[room]);
    const std::to_chars_result fitted =
        tarvo::format_rfc3339(short_out.get(), short_out.get() + room, *value);
    if (room < expected_length) {
        require(fitted.ec == std::errc::value_too_large && fitted.ptr == short_out.get() + room);
    } else {
        require(fitted.ec == std::errc{} && fitted.ptr == short_out.get() + expected_length &&
                std::memcmp(short_out.get(), expected_text, expected_length) == 0);
    }

    // The documented room always suffices.
    const std::unique_ptr<char[]> out(new char[tarvo::max_rfc3339_length]);
    const std::to_chars_result written =
        tarvo::format_rfc3339(out.get(), out.get() + tarvo::max_rfc3339_length, *value);
    const auto length = static_cast<std::size_t>(written.ptr - out.get());
    require(written.ec == std::errc{} && length == expected_length);
    require(std::memcmp(out.get(), expected_text, length) == 0);
    // The length date_to_str sizes its string by before it writes.
    require(tarvo::detail::rfc3339::text_length(*value) == length);
    if (year < 0 || year > 9999) {
        return 0; // RFC 3339 has no such years: the expanded form is not read back
    }

    // Read back from a block of exactly the written length.
    const std::unique_ptr<char[]> text(new char[length]);
    std::memcpy(text.get(), out.get(), length);
    const tarvo::Rfc3339Result reread = tarvo::parse_rfc3339(std::string_view(text.get(), length));
    require(reread.error == Rfc3339Error::none && reread.value == *value);
    return 0;
}
