// A date-time function that cannot compute its result reports the failure's
// own text as a RuntimeError.
#pragma once

#include "binding/owned_ref.hpp"

#include <string_view>

namespace tarvo::helpers {

// An epoch count or clock reading that names no date within UtcDateTime's years.
inline constexpr std::string_view timestamp_conversion_failed = "时间戳转换失败";

// A date-time whose count of nanoseconds since 1970 does not fit in 64 bits.
inline constexpr std::string_view nanosecond_count_exceeded =
    "timestamp exceeds the limit of the nanosecond count";

inline PyObject* raise_date_failure(std::string_view text) noexcept {
    const binding::OwnedRef message = binding::OwnedRef::steal(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (message) {
        PyErr_SetObject(PyExc_RuntimeError, message.get());
    }
    return nullptr;
}

} // namespace tarvo::helpers
