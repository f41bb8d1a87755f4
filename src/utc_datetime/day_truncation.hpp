// Moving a UtcDateTime back to the start of its day, as seen through a 64-bit count of
// nanoseconds since 1970 (the form numpy and pandas timestamps take).
#pragma once

#include <cstdint>
#include <optional>

#include <tarvo/utc_date_time.hpp>

namespace tarvo {

// The value with the remainder of its nanosecond stamp modulo one day removed, or empty when
// the stamp does not fit in 64 bits (outside 1677-09-21T00:12:43.145224192 ..
// 2262-04-11T23:47:16.854775807). The result itself may lie before the first representable
// stamp, since it is computed on the date and time rather than on the stamp.
std::optional<UtcDateTime> truncate_to_day_start(const UtcDateTime& value) noexcept;

// The value moved back by the given number of nanoseconds, borrowing from the seconds and
// the days; empty if that leaves the year range. A leap second at the end of a day stays a
// leap second while the result remains inside it; elsewhere its excess nanoseconds simply
// count into the next second.
std::optional<UtcDateTime> subtract_nanoseconds(const UtcDateTime& value,
                                                std::uint64_t nanoseconds) noexcept;

} // namespace tarvo
