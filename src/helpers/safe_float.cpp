/*
 * Rounds a Python number to a given count of decimal places and returns a Python float. The value
 * is converted before the count, so if both are bad the error concerns the value. Each converter
 * returns empty only with an exception pending, which safe_float passes on as nullptr.
 */
#include "binding/errors.hpp"
#include "binding/module_function.hpp"
#include "binding/owned_ref.hpp"
#include "decimal_rounding.hpp"
#include "helpers/module_functions.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace tarvo::helpers {
namespace {

using binding::OwnedRef;

constexpr binding::FunctionSpec<2> spec = {"safe_float", {"value", "decimals"}, "安全浮点数"};

std::optional<double> convert_value(PyObject* object) {
    if (PyFloat_Check(object)) [[likely]] {
        return PyFloat_AS_DOUBLE(object);
    }
    const double value = PyFloat_AsDouble(object);
    // -1.0 is also an ordinary value, so only a pending exception marks it as a failure.
    if (value == -1.0 && PyErr_Occurred()) {
        binding::prefix_argument_error(spec.parameters[0]);
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> convert_decimals(PyObject* object) {
    unsigned long long wide;
    if (PyLong_Check(object)) [[likely]] {
        wide = PyLong_AsUnsignedLongLong(object);
    } else {
        // Objects with __index__ are accepted; a float such as 2.0 has none and fails with
        // TypeError.
        OwnedRef index = OwnedRef::steal(PyNumber_Index(object));
        if (!index) {
            binding::prefix_argument_error(spec.parameters[1]);
            return std::nullopt;
        }
        wide = PyLong_AsUnsignedLongLong(index.get());
    }
    // A negative int ends here too: the conversion raises OverflowError and returns the maximum.
    // An actual 2^64 - 1 has no exception pending and is refused by the range check below.
    if (wide == std::numeric_limits<unsigned long long>::max() && PyErr_Occurred()) {
        binding::prefix_argument_error(spec.parameters[1]);
        return std::nullopt;
    }
    if (wide > std::numeric_limits<std::uint32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(wide);
}

PyObject* safe_float(PyObject* value_argument, PyObject* decimals_argument) noexcept {
    const std::optional<double> value = convert_value(value_argument);
    if (!value) {
        return nullptr;
    }
    const std::optional<std::uint32_t> decimals = convert_decimals(decimals_argument);
    if (!decimals) {
        return nullptr;
    }
    return PyFloat_FromDouble(round_decimal(*value, *decimals));
}

} // namespace

binding::FunctionTable safe_float_definition = binding::function_definition<spec, &safe_float>();

} // namespace tarvo::helpers
