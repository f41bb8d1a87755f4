// Writing a UtcDateTime as RFC 3339 text ("2024-05-17T07:30:00.250+00:00").
#pragma once

#include <cstddef>

#include <tarvo/utc_date_time.hpp>

namespace tarvo {

// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00"
inline constexpr std::size_t max_datetime_text_length = 32;

// Writes "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff]+00:00" to out, which must have room for
// max_datetime_text_length bytes, and returns the length written: 25, 29 or 32. No
// terminating NUL is written.
//
// The fraction is as short as the value allows: none for a whole second, milliseconds when
// those are exact, otherwise microseconds (any nanoseconds beyond are dropped). A leap second
// is written as second 60.
//
// Only years 0000..9999 have a four-digit form; for any other year nothing is written and
// the result is 0.
std::size_t format_datetime_text(const UtcDateTime& value, char* out) noexcept;

} // namespace tarvo
