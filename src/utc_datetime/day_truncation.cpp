#include "day_truncation.hpp"

namespace tarvo {

namespace {

constexpr std::int64_t nanoseconds_per_second = UtcDateTime::nanoseconds_per_second;
constexpr std::int64_t seconds_per_day = UtcDateTime::seconds_per_day;
constexpr std::int64_t nanoseconds_per_day = seconds_per_day * nanoseconds_per_second;

// Nanoseconds since 1970-01-01T00:00:00, or empty if they do not fit in 64 bits.
std::optional<std::int64_t> nanosecond_stamp(const UtcDateTime& value) noexcept {
    const std::int64_t seconds =
        value.days_since_epoch() * seconds_per_day + value.seconds_of_day();
    const auto nanosecond = static_cast<std::int64_t>(value.nanosecond());
    // Before 1970 the whole-second part is taken one second closer to zero and the
    // nanosecond turned negative, so that the earliest stamps, whose whole seconds alone
    // would not fit, still compute without overflow.
    std::int64_t whole_seconds = seconds;
    std::int64_t adjustment = nanosecond;
    if (seconds < 0) {
        whole_seconds = seconds + 1;
        adjustment = nanosecond - nanoseconds_per_second;
    }
    std::int64_t stamp = 0;
    if (__builtin_mul_overflow(whole_seconds, nanoseconds_per_second, &stamp) ||
        __builtin_add_overflow(stamp, adjustment, &stamp)) {
        return std::nullopt;
    }
    return stamp;
}

} // namespace

std::optional<UtcDateTime> subtract_nanoseconds(const UtcDateTime& value,
                                                std::uint64_t nanoseconds) noexcept {
    const auto whole_days = static_cast<std::int64_t>(nanoseconds / nanoseconds_per_day);
    std::int64_t days = value.days_since_epoch() - whole_days;
    // Position within the day; a leap second can take it up to one second past the day.
    std::int64_t within_day =
        static_cast<std::int64_t>(value.seconds_of_day()) * nanoseconds_per_second +
        value.nanosecond() - static_cast<std::int64_t>(nanoseconds % nanoseconds_per_day);
    if (within_day < 0) {
        within_day += nanoseconds_per_day;
        days -= 1;
    }
    std::int64_t second_of_day = within_day / nanoseconds_per_second;
    std::int64_t nanosecond = within_day % nanoseconds_per_second;
    if (second_of_day == seconds_per_day) {
        second_of_day -= 1;
        nanosecond += nanoseconds_per_second;
    }
    const calendar::CivilDate date = calendar::civil_from_days(days);
    return UtcDateTime::from_parts(date.year, date.month, date.day,
                                   static_cast<std::uint32_t>(second_of_day),
                                   static_cast<std::uint32_t>(nanosecond));
}

std::optional<UtcDateTime> truncate_to_day_start(const UtcDateTime& value) noexcept {
    const std::optional<std::int64_t> stamp = nanosecond_stamp(value);
    if (!stamp) {
        return std::nullopt;
    }
    if (!value.is_leap_second()) {
        // Days hold exactly 86,400 seconds here, so the latest multiple of a day not after
        // the stamp is the value's own midnight: no need to go back through the stamp.
        return UtcDateTime::from_parts_unchecked(value.year(), value.month(), value.day(), 0, 0);
    }
    const std::int64_t remainder = *stamp % nanoseconds_per_day;
    if (remainder == 0) {
        return value;
    }
    const std::int64_t excess = remainder > 0 ? remainder : nanoseconds_per_day + remainder;
    return subtract_nanoseconds(value, static_cast<std::uint64_t>(excess));
}

} // namespace tarvo
