// RFC 3339 date-time text to and from UtcDateTime, with no Python and nothing to link.
//
//   const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339("2024-03-05 14:30:00.25+08:00");
//   if (parsed.error != tarvo::Rfc3339Error::none) {
//       std::cerr << tarvo::error_text(parsed.error) << '\n';   // "input is out of range", ...
//   }
//   std::string text = tarvo::format_rfc3339(parsed.value);     // "2024-03-05T06:30:00.250+00:00"
//
// The grammar is RFC 3339's date-time (section 5.6) with what its notes permit: "T", "t" or a
// space between date and time, "Z" or "z" for UTC. Two widenings: U+2212 MINUS SIGN may
// introduce a negative offset, and second 60 (a leap second) is accepted after any minute.
// Nothing else: no missing offset, no surrounding white space, no "," as the decimal sign.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/rfc3339_reader.hpp>
#include <tarvo/core/rfc3339_writer.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

namespace detail::rfc3339 {
inline constexpr std::string_view error_texts[] = {
    "",
    "input is out of range",
    "input contains invalid characters",
    "premature end of input",
    "trailing input",
};
} // namespace detail::rfc3339

// The English text of an error, exactly as str_to_date reports it; empty for none.
constexpr std::string_view error_text(Rfc3339Error error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < std::size(detail::rfc3339::error_texts) ? detail::rfc3339::error_texts[index]
                                                           : std::string_view{};
}

// Reads the whole text as UTF-8. The offset is applied and dropped, so the value is UTC; a
// fraction keeps up to nine digits (later ones are read and ignored); a written second 60 is
// stored as second 59 with a nanosecond past one second (UtcDateTime's leap second). Years
// 0000..9999 with any offset may move the value into year -1 or 10000.
inline Rfc3339Result parse_rfc3339(std::string_view utf8) noexcept {
    return detail::rfc3339::read_datetime(utf8);
}

// Room for the longest text format_rfc3339 writes:
// "+262142-12-31T23:59:60.999999999+00:00".
inline constexpr std::size_t max_rfc3339_length = 38;

// Writes "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" into [first, last), as
// std::to_chars does: {end of the text, std::errc{}}, or {last, std::errc::value_too_large} when
// it does not fit, with nothing written past last (the bytes before it are then unspecified). No
// NUL is written; max_rfc3339_length bytes always suffice. The fraction is the shortest of 0, 3,
// 6 or 9 digits that shows the nanosecond exactly; a leap second is written as second 60; the
// offset is always +00:00. Years outside 0000..9999, which RFC 3339 cannot write, take ISO 8601's
// expanded form ("+010000-01-01T00:00:00+00:00"), which parse_rfc3339 does not read.
inline std::to_chars_result format_rfc3339(char* first, char* last,
                                           const UtcDateTime& value) noexcept {
    assert(first <= last);
    if (static_cast<std::size_t>(last - first) >= max_rfc3339_length) [[likely]] {
        return {detail::rfc3339::write_datetime(value, first), std::errc{}};
    }
    char text[max_rfc3339_length];
    const char* const end = detail::rfc3339::write_datetime(value, text);
    const auto length = static_cast<std::size_t>(end - text);
    if (length > static_cast<std::size_t>(last - first)) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text, length);
    return {first + length, std::errc{}};
}

inline std::string format_rfc3339(const UtcDateTime& value) {
    char text[max_rfc3339_length];
    const char* const end = detail::rfc3339::write_datetime(value, text);
    return std::string(text, static_cast<std::size_t>(end - text));
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
