#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

namespace tarvo::helpers {
namespace {

constexpr binding::Signature<1> signature = {"ms_to_date", {"ts"}};

PyObject* ms_to_date(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    std::array<PyObject*, 1> arguments;
    if (!binding::match_arguments(signature, args, nargs, kwnames, arguments)) {
        return nullptr;
    }
    const long long milliseconds = PyLong_AsLongLong(arguments[0]);
    if (milliseconds == -1 && PyErr_Occurred()) {
        binding::prefix_argument_error("ts");
        return nullptr;
    }
    const std::optional<UtcDateTime> value = UtcDateTime::from_epoch_ms(milliseconds);
    if (!value) {
        return raise_date_failure(timestamp_conversion_failed);
    }
    return utc_datetime::to_py_datetime(*value);
}

} // namespace

PyMethodDef ms_to_date_definition = {
    "ms_to_date",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ms_to_date)),
    METH_FASTCALL | METH_KEYWORDS,
    "ms_to_date(ts)\n--\n\n时间戳转日期",
};

} // namespace tarvo::helpers
