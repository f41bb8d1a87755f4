// Reading RFC 3339 date-time text ("2024-05-17T09:30:00.25+02:00") into a UtcDateTime.
#pragma once

#include <cstdint>
#include <string_view>

#include <tarvo/utc_date_time.hpp>

namespace tarvo {

enum class DateTimeTextError : std::uint8_t {
    none,
    out_of_range,
    invalid_characters,
    premature_end,
    trailing_input,
};

// A short English description of the error; empty for DateTimeTextError::none.
std::string_view error_text(DateTimeTextError error) noexcept;

struct ParsedDateTime {
    UtcDateTime value; // meaningful only when error == DateTimeTextError::none
    DateTimeTextError error;
};

// Parses the complete text; the first element that does not fit decides the error. On
// success the result is stored in value, which is otherwise left untouched.
DateTimeTextError parse_datetime_text(std::string_view utf8, UtcDateTime& value) noexcept;

// The same, as one result. Inline so the caller's compiler places the result directly; a
// 16-byte aggregate returned from another translation unit goes through a stack spill.
inline ParsedDateTime parse_datetime_text(std::string_view utf8) noexcept {
    ParsedDateTime result{UtcDateTime{}, DateTimeTextError::none};
    result.error = parse_datetime_text(utf8, result.value);
    return result;
}

} // namespace tarvo
