#include "day_truncation.hpp"

namespace tarvo {

std::optional<UtcDateTime> truncate_to_day_start(const UtcDateTime& value) noexcept {
    if (!value.to_sys_time()) {
        return std::nullopt;
    }
    // Days hold exactly 86,400 seconds on this count, so the latest whole multiple of a day
    // that is not after the instant is the value's own midnight, before 1970 as well as after.
    return detail::UtcDateTimeAccess::from_valid_parts(value.year(), value.month(), value.day(), 0,
                                                       0);
}

} // namespace tarvo
