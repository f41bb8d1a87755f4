// The years a Python datetime holds (its MINYEAR and MAXYEAR). A date-time outside them cannot
// become one: the factories refuse to store it, and the module hands it to the host's
// constructor, which raises its own error.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <cstdint>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

inline constexpr std::int32_t datetime_min_year = 1;
inline constexpr std::int32_t datetime_max_year = 9999;

constexpr bool has_datetime_year(const UtcDateTime& value) noexcept {
    return value.year() >= datetime_min_year && value.year() <= datetime_max_year;
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
