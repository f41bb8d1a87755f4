// Input: arbitrary bytes, read as the date-time text itself.
//
// parse_rfc3339 is checked against a plain reference reader written below. The
// reference decides only accept or reject and the value, and computes the value through
// seconds since 1970 rather than by stepping days, so it shares nothing with the fast and exact
// paths of the real reader beyond the calendar helpers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "fuzz_support.hpp"

#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/rfc3339.hpp>

namespace {

using fuzz_support::require;

using tarvo::Rfc3339Error;
using tarvo::Rfc3339Result;
using tarvo::UtcDateTime;

// Every call gets its own heap block of exactly the text's length, so a read one byte past
// the end lands in ASan's redzone instead of in the rest of a larger buffer.
Rfc3339Result parse_exact(std::string_view text) {
    const std::unique_ptr<char[]> copy(new char[text.size()]);
    if (!text.empty()) {
        std::memcpy(copy.get(), text.data(), text.size());
    }
    return tarvo::parse_rfc3339(std::string_view(copy.get(), text.size()));
}

bool read_number(std::string_view text, std::size_t at, std::size_t width, unsigned& value) {
    if (at > text.size() || text.size() - at < width) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool char_at(std::string_view text, std::size_t at, std::string_view allowed) {
    return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

// YYYY-MM-DD(T|t| )hh:mm:ss[.f+](Z|z|(+|-|U+2212)hh:mm), with the ranges applied after the
// shape has matched.
std::optional<UtcDateTime> reference_parse(std::string_view text) {
    unsigned year, month, day, hour, minute, second;
    if (!read_number(text, 0, 4, year) || !char_at(text, 4, "-") ||
        !read_number(text, 5, 2, month) || !char_at(text, 7, "-") ||
        !read_number(text, 8, 2, day) || !char_at(text, 10, "Tt ") ||
        !read_number(text, 11, 2, hour) || !char_at(text, 13, ":") ||
        !read_number(text, 14, 2, minute) || !char_at(text, 16, ":") ||
        !read_number(text, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::uint32_t nanosecond = 0;
    if (char_at(text, at, ".")) {
        ++at;
        char digits[10] = "000000000";
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (count < 9) {
                digits[count] = text[at];
            }
            ++count;
            ++at;
        }
        if (count == 0) {
            return std::nullopt;
        }
        nanosecond = static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 10));
    }
    std::int64_t offset_minutes = 0;
    if (char_at(text, at, "Zz")) {
        ++at;
    } else {
        int sign;
        if (char_at(text, at, "+")) {
            sign = 1;
            at += 1;
        } else if (char_at(text, at, "-")) {
            sign = -1;
            at += 1;
        } else if (text.substr(at, 3) == "\xE2\x88\x92") {
            sign = -1;
            at += 3;
        } else {
            return std::nullopt;
        }
        unsigned offset_hour, offset_minute;
        if (!read_number(text, at, 2, offset_hour) || !char_at(text, at + 2, ":") ||
            !read_number(text, at + 3, 2, offset_minute)) {
            return std::nullopt;
        }
        at += 5;
        if (offset_hour > 23 || offset_minute > 59) {
            return std::nullopt;
        }
        offset_minutes = sign * std::int64_t{offset_hour * 60 + offset_minute};
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const auto y = static_cast<std::int32_t>(year);
    if (month < 1 || month > 12 || day < 1 || day > tarvo::calendar::days_in_month(y, month) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // A written second 60 is the leap second that follows second 59.
    const bool leap = second == 60;
    const std::int64_t local = tarvo::calendar::days_from_civil(y, month, day) * 86400 +
                               hour * 3600 + minute * 60 + (leap ? 59 : second);
    const auto start = UtcDateTime::from_unix_time(local - offset_minutes * 60, 0);
    require(start.has_value());
    const auto value =
        UtcDateTime::from_parts(start->year(), start->month(), start->day(),
                                start->seconds_of_day(), nanosecond + (leap ? 1'000'000'000 : 0));
    require(value.has_value());
    return value;
}

bool is_known_error_text(std::string_view text) {
    return text == "input is out of range" || text == "input contains invalid characters" ||
           text == "premature end of input" || text == "trailing input";
}

void check_accepted(std::string_view text, const UtcDateTime& value, std::uint8_t extra_byte) {
    // The value must be one the factories would make from its own parts.
    const auto rebuilt = UtcDateTime::from_parts(value.year(), value.month(), value.day(),
                                                 value.seconds_of_day(), value.nanosecond());
    require(rebuilt.has_value() && *rebuilt == value);
    // Four-digit years moved by an offset of less than a day.
    require(value.year() >= -1 && value.year() <= 10000);

    // Cut short anywhere (at a character boundary, as text from Python always is), the text
    // is missing something rather than wrong.
    for (std::size_t length = 0; length < text.size(); ++length) {
        const auto byte = static_cast<unsigned char>(text[length]);
        if (byte >= 0x80 && byte < 0xC0) {
            continue; // inside a multi-byte character
        }
        require(parse_exact(text.substr(0, length)).error == Rfc3339Error::premature_end);
    }

    // Complete text ends with its offset, so anything more is trailing.
    std::unique_ptr<char[]> longer(new char[text.size() + 1]);
    std::memcpy(longer.get(), text.data(), text.size());
    longer[text.size()] = static_cast<char>(extra_byte);
    require(parse_exact(std::string_view(longer.get(), text.size() + 1)).error ==
            Rfc3339Error::trailing_input);

    // Written back and read again, the value survives to the nanosecond.
    if (value.year() >= 0 && value.year() <= 9999) {
        char formatted[tarvo::max_rfc3339_length];
        const auto length = static_cast<std::size_t>(
            tarvo::format_rfc3339(formatted, formatted + sizeof formatted, value).ptr - formatted);
        require(length == 25 || length == 29 || length == 32 || length == 35);
        const Rfc3339Result reread = parse_exact(std::string_view(formatted, length));
        require(reread.error == Rfc3339Error::none && reread.value == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Rfc3339Result parsed = parse_exact(text);
    const std::optional<UtcDateTime> expected = reference_parse(text);

    if (parsed.error == Rfc3339Error::none) {
        require(expected.has_value() && parsed.value == *expected);
        check_accepted(text, parsed.value, size > 0 ? data[0] : 0);
    } else {
        require(!expected.has_value());
        require(is_known_error_text(tarvo::error_text(parsed.error)));
    }
    return 0;
}
