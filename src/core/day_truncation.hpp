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
std::optional<UtcDateTime> truncate_to_day_start(const UtcDateTime& value) noexcept;

} // namespace tarvo
