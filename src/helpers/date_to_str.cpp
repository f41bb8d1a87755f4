#include "binding/arguments.hpp"
#include "binding/py_datetime.hpp"
#include "helpers/module_functions.hpp"

#include <tarvo/rfc3339.hpp>

#include <cstring>

namespace tarvo::helpers {
namespace {

constexpr binding::Signature<1> signature = {"date_to_str", {"d"}};

PyObject* date_to_str(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    std::array<PyObject*, 1> arguments;
    if (!binding::match_arguments(signature, args, nargs, kwnames, arguments)) {
        return nullptr;
    }
    const std::optional<UtcDateTime> value = utc_datetime::from_py_datetime(arguments[0], "d");
    if (!value) {
        return nullptr;
    }
    char text[max_rfc3339_length];
    const std::size_t length = format_rfc3339(*value, text);
    // The text is ASCII: copy it into a one-byte string without decoding it.
    PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (result != nullptr) {
        std::memcpy(PyUnicode_1BYTE_DATA(result), text, length);
    }
    return result;
}

} // namespace

PyMethodDef date_to_str_definition = {
    "date_to_str",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&date_to_str)),
    METH_FASTCALL | METH_KEYWORDS,
    "date_to_str(d)\n--\n\n日期转字符串",
};

} // namespace tarvo::helpers
