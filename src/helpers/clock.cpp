// now_date and now_ms: one reading of the system's wall clock each.
#include "binding/module_function.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <ctime>

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<0> now_date_spec = {"now_date", {}, "获取当前时间"};
constexpr binding::FunctionSpec<0> now_ms_spec = {"now_ms", {}, "获取当前时间戳"};

// OSError is built from errno, so nothing may run between the failed clock call and that line. The
// caller must then return nullptr without using `now`, which holds no reading.
bool read_clock(timespec& now) noexcept {
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        PyErr_SetFromErrno(PyExc_OSError);
        return false;
    }
    return true;
}

PyObject* now_date() noexcept {
    timespec now;
    if (!read_clock(now)) {
        return nullptr;
    }
    // tv_nsec is never negative, so a reading before 1970 floors like ms_to_date.
    const std::optional<UtcDateTime> value =
        UtcDateTime::from_unix_time(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
    // A clock set outside the years UtcDateTime covers gives an empty value, which must not be
    // dereferenced.
    if (!value) {
        return raise_date_failure(timestamp_conversion_failed);
    }
    return utc_datetime::to_py_datetime(*value);
}

PyObject* now_ms() noexcept {
    timespec now;
    if (!read_clock(now)) {
        return nullptr;
    }
    long long milliseconds;
    // Seconds are scaled first, then the 0 to 999 milliseconds from tv_nsec are added, with both
    // steps checked for overflow. 1.5 s before 1970 reads as tv_sec -2 and tv_nsec 500000000,
    // giving -2000 + 500 = -1500.
    if (__builtin_mul_overflow(static_cast<long long>(now.tv_sec), 1000LL, &milliseconds) ||
        __builtin_add_overflow(milliseconds, now.tv_nsec / 1'000'000, &milliseconds)) {
        return raise_date_failure(timestamp_conversion_failed);
    }
    return PyLong_FromLongLong(milliseconds);
}

} // namespace

binding::FunctionTable now_date_definition =
    binding::function_definition<now_date_spec, &now_date>();
binding::FunctionTable now_ms_definition = binding::function_definition<now_ms_spec, &now_ms>();

} // namespace tarvo::helpers
