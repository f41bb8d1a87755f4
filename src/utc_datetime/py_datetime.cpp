#include "utc_datetime/py_datetime.hpp"

#include "binding/errors.hpp"

namespace tarvo::utc_datetime {
namespace {

constexpr const char leap_second_warning[] =
    "ignored leap-second, `datetime` does not support leap-seconds";

void warn_leap_second(PyObject* datetime) noexcept {
    // The datetime is made and stays the result; a warning that cannot be
    // issued (warnings turned into errors, say) is reported, not raised.
    if (PyErr_WarnEx(PyExc_UserWarning, leap_second_warning, 0) < 0) {
        PyErr_WriteUnraisable(datetime);
    }
}

// A TypeError names the argument it is about, when there is one.
bool fail_argument(const char* parameter) noexcept {
    if (parameter != nullptr) {
        binding::prefix_argument_error(parameter);
    }
    return false;
}

// True when `tzinfo` means UTC to the host's own equality.
bool is_utc(PyObject* tzinfo, PyObject* utc, const char* parameter) noexcept {
    if (tzinfo == utc) [[likely]] {
        return true; // the singleton compares equal to itself
    }
    const binding::OwnedRef compared =
        binding::OwnedRef::steal(PyObject_RichCompare(tzinfo, utc, Py_EQ));
    if (!compared) {
        return fail_argument(parameter);
    }
    const int truth = PyObject_IsTrue(compared.get());
    if (truth < 0) {
        return fail_argument(parameter);
    }
    if (truth == 0) {
        PyErr_SetString(PyExc_ValueError, "expected datetime.timezone.utc");
        return false;
    }
    return true;
}

} // namespace

namespace detail {

binding::OncePointer<PyDateTime_CAPI> datetime_capi;

// Racing threads may each import the capsule; it points into the host's own
// module, so the losers have nothing to give back.
PyDateTime_CAPI* import_datetime_api() noexcept {
    auto* imported = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (imported == nullptr) {
        binding::ensure_exception_set();
        return nullptr;
    }
    return datetime_capi.publish(imported);
}

PyObject* to_py_datetime_rare(PyDateTime_CAPI* api, const UtcDateTime& value) noexcept {
    // The constructor raises the host's own ValueError for a year outside 1..9999.
    PyObject* datetime = datetime_layout_is_known && value.year() >= 1 && value.year() <= 9999
                             ? fill_datetime(api, value, microsecond_of(value))
                             : construct_datetime(api, value);
    if (datetime != nullptr && value.is_leap_second()) {
        warn_leap_second(datetime);
    }
    return datetime;
}

} // namespace detail

void forget_datetime_api() noexcept {
    detail::datetime_capi.forget();
}

std::optional<UtcDateTime> from_py_datetime(PyObject* object, const char* parameter) noexcept {
    PyDateTime_CAPI* api = detail::datetime_api();
    if (api == nullptr) {
        return std::nullopt;
    }
    if (!PyObject_TypeCheck(object, api->DateTimeType)) {
        binding::raise_cannot_convert(object, "PyDateTime");
        fail_argument(parameter);
        return std::nullopt;
    }
    if (!_PyDateTime_HAS_TZINFO(object)) {
        PyErr_SetString(PyExc_TypeError, "expected a datetime with non-None tzinfo");
        fail_argument(parameter);
        return std::nullopt;
    }
    if (!is_utc(PyDateTime_DATE_GET_TZINFO(object), api->TimeZone_UTC, parameter)) {
        return std::nullopt;
    }
    // The wall-clock fields are UTC as they stand: utcoffset() and fold play no part.
    const std::int32_t year = PyDateTime_GET_YEAR(object);
    const unsigned month = PyDateTime_GET_MONTH(object);
    const unsigned day = PyDateTime_GET_DAY(object);
    const unsigned hour = PyDateTime_DATE_GET_HOUR(object);
    const unsigned minute = PyDateTime_DATE_GET_MINUTE(object);
    const unsigned second = PyDateTime_DATE_GET_SECOND(object);
    const auto nanosecond =
        static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(object)) * 1000u;
    if (year < UtcDateTime::min_year || year > UtcDateTime::max_year || day < 1 ||
        day > calendar::days_in_month(year, month)) {
        PyErr_SetString(PyExc_ValueError, "invalid or out-of-range date");
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59 || nanosecond >= 1'000'000'000u) {
        PyErr_SetString(PyExc_ValueError, "invalid or out-of-range time");
        return std::nullopt;
    }
    return tarvo::detail::UtcDateTimeAccess::from_valid_fields(year, month, day, hour, minute,
                                                               second, nanosecond);
}

} // namespace tarvo::utc_datetime
