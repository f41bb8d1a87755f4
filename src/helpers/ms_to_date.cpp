#include "binding/errors.hpp"
#include "binding/module_function.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"ms_to_date", {"ts"}, "时间戳转日期"};

// An int of up to 64 bits read directly: PyLong_AsLongLong goes through a byte array for
// every int above one 30-bit digit, which a current epoch value always is. Anything else,
// and an int that overflows, takes PyLong_AsLongLong, so every failure is the host's own.
std::optional<long long> to_long_long(PyObject* object) noexcept {
    static_assert(sizeof(long) == sizeof(long long), "long holds 64 bits on this platform");
    if (PyLong_CheckExact(object)) [[likely]] {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(object, &overflow);
        if (overflow == 0) {
            return value;
        }
    }
    const long long value = PyLong_AsLongLong(object);
    if (value == -1 && PyErr_Occurred()) {
        return std::nullopt;
    }
    return value;
}

PyObject* ms_to_date(PyObject* timestamp) noexcept {
    const std::optional<long long> milliseconds = to_long_long(timestamp);
    if (!milliseconds) {
        binding::prefix_argument_error(spec.parameters[0]);
        return nullptr;
    }
    const std::optional<UtcDateTime> value = UtcDateTime::from_epoch_ms(*milliseconds);
    if (!value) {
        return raise_date_failure(timestamp_conversion_failed);
    }
    return utc_datetime::to_py_datetime(*value);
}

} // namespace

binding::FunctionTable ms_to_date_definition = binding::function_definition<spec, &ms_to_date>();

} // namespace tarvo::helpers
