#include "binding/arguments.hpp"
#include "binding/py_datetime.hpp"
#include "core/day_truncation.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"

namespace tarvo::helpers {
namespace {

constexpr binding::Signature<1> signature = {"truncate_to_day", {"date"}};

PyObject* truncate_to_day(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    std::array<PyObject*, 1> arguments;
    if (!binding::match_arguments(signature, args, nargs, kwnames, arguments)) {
        return nullptr;
    }
    const std::optional<UtcDateTime> value = utc_datetime::from_py_datetime(arguments[0], "date");
    if (!value) {
        return nullptr;
    }
    const std::optional<UtcDateTime> day_start = truncate_to_day_start(*value);
    if (!day_start) {
        return raise_date_failure("timestamp exceeds the limit of the nanosecond count");
    }
    return utc_datetime::to_py_datetime(*day_start);
}

} // namespace

PyMethodDef truncate_to_day_definition = {
    "truncate_to_day",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&truncate_to_day)),
    METH_FASTCALL | METH_KEYWORDS,
    "truncate_to_day(date)\n--\n\n截断日期到天",
};

} // namespace tarvo::helpers
