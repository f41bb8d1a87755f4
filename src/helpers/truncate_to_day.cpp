/*
 * Moves a Python date-time to the start of its day by converting it to UtcDateTime, truncating
 * that and converting the result back.
 */
#include "binding/module_function.hpp"
#include "day_truncation.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"truncate_to_day", {"date"}, "截断日期到天"};

PyObject* truncate_to_day(PyObject* date) noexcept {
    const std::optional<UtcDateTime> value =
        utc_datetime::from_py_datetime(date, spec.parameters[0]);
    if (!value) {
        return nullptr;
    }
    const std::optional<UtcDateTime> day_start = truncate_to_day_start(*value);
    // Truncation reports failure only as an empty value, so the exception is raised here, whereas
    // from_py_datetime has set its own.
    if (!day_start) {
        return raise_date_failure(nanosecond_count_exceeded);
    }
    return utc_datetime::to_py_datetime(*day_start);
}

} // namespace

binding::FunctionTable truncate_to_day_definition =
    binding::function_definition<spec, &truncate_to_day>();

} // namespace tarvo::helpers
