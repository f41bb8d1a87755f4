// Rounding a double to a number of decimal places the way a person reads it:
// on the shortest decimal text that reads back as the value (the digits repr
// shows), half away from zero. 2.675 is "2.675", so it rounds to 2.68, although
// the double nearest to 2.675 lies just below it.
#pragma once

#include <cstdint>

namespace tarvo {

// The double nearest to the rounded decimal. NaN and the infinities come back
// as they are; a result of zero is always +0.0.
double round_decimal(double value, std::uint32_t decimals) noexcept;

} // namespace tarvo
