#include "binding/module_function.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/rfc3339.hpp>

#include <cstring>

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"date_to_str", {"d"}, "日期转字符串"};

PyObject* date_to_str(PyObject* date) noexcept {
    const std::optional<UtcDateTime> value =
        utc_datetime::from_py_datetime(date, spec.parameters[0]);
    if (!value) {
        return nullptr;
    }
    char text[max_rfc3339_length];
    const auto length = static_cast<std::size_t>(
        format_rfc3339(text, text + max_rfc3339_length, *value).ptr - text);
    // The text is ASCII: copy it into a one-byte string without decoding it.
    PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (result != nullptr) {
        std::memcpy(PyUnicode_1BYTE_DATA(result), text, length);
    }
    return result;
}

} // namespace

PyMethodDef date_to_str_definition = binding::function_definition<spec, &date_to_str>();

} // namespace tarvo::helpers
