// Moving a UtcDateTime back to the start of its day, within the span of a 64-bit count of
// nanoseconds since 1970 (the form numpy and pandas timestamps take).
#pragma once

#include <optional>

#include <tarvo/core/utc_date_time.hpp>

namespace tarvo {

// Midnight at the start of the value's own date, or empty when the value's nanosecond count
// does not fit in 64 bits (outside 1677-09-21T00:12:43.145224192 ..
// 2262-04-11T23:47:16.854775807). The result itself may lie before the first representable
// count: an input late on 1677-09-21 gives 1677-09-21T00:00:00.
inline std::optional<UtcDateTime> truncate_to_day_start(const UtcDateTime& value) noexcept {
    if (!value.to_sys_time()) {
        return std::nullopt;
    }
    // Days hold exactly 86,400 seconds on this count, so the latest whole multiple of a day
    // that is not after the instant is the value's own midnight, before 1970 as well as after.
    return detail::UtcDateTimeAccess::from_valid_parts(value.year(), value.month(), value.day(), 0,
                                                       0);
}

} // namespace tarvo
