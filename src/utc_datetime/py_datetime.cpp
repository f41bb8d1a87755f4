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

// What comparing fill_datetime's datetime with the constructor's found out.
enum class Agreement { same, different, unknown };

// The fields of a datetime as the host's own accessors read them back.
using ReadBack = int (*)(PyObject*);
constexpr ReadBack read_back[] = {
    [](PyObject* o) -> int { return PyDateTime_GET_YEAR(o); },
    [](PyObject* o) -> int { return PyDateTime_GET_MONTH(o); },
    [](PyObject* o) -> int { return PyDateTime_GET_DAY(o); },
    [](PyObject* o) -> int { return PyDateTime_DATE_GET_HOUR(o); },
    [](PyObject* o) -> int { return PyDateTime_DATE_GET_MINUTE(o); },
    [](PyObject* o) -> int { return PyDateTime_DATE_GET_SECOND(o); },
    [](PyObject* o) -> int { return PyDateTime_DATE_GET_MICROSECOND(o); },
    [](PyObject* o) -> int { return PyDateTime_DATE_GET_FOLD(o); },
    [](PyObject* o) -> int { return _PyDateTime_HAS_TZINFO(o); },
};

// Equality or a hash raised: for want of memory the question stays open; any other error
// means the filled datetime does not behave as the host's does.
Agreement comparison_failed() noexcept {
    // GCOVR_EXCL_BR_START: the hash of a datetime on timezone.utc runs no Python code, so only
    // memory can make it fail (the comparison cannot fail at all, see below).
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
        // GCOVR_EXCL_BR_STOP
        return Agreement::unknown;
    }
    PyErr_Clear();               // GCOVR_EXCL_LINE: as above, never another error
    return Agreement::different; // GCOVR_EXCL_LINE: as above, never another error
}

// One datetime made both ways, compared by what can be compared without importing anything:
// the type, the fields read back, the tzinfo object, the host's equality and its hash (the
// filled one hashed first, so that its hash cache is the one put to the test). Each field of
// the probe differs from its neighbours and each byte of its year and microsecond is set, so
// a field stored in another place does not read back the same. Unknown, with the exception
// set, when memory runs out.
Agreement filling_agrees_with_constructor(PyDateTime_CAPI* api) noexcept {
    constexpr UtcDateTime probe =
        tarvo::detail::UtcDateTimeAccess::from_valid_fields(2024, 3, 5, 14, 30, 15, 123'456'000);
    const binding::OwnedRef filled =
        binding::OwnedRef::steal(fill_datetime(api, probe, probe.nanosecond() / 1000));
    if (!filled) {
        return Agreement::unknown;
    }
    const binding::OwnedRef constructed = binding::OwnedRef::steal(construct_datetime(api, probe));
    if (!constructed) {
        return Agreement::unknown;
    }
    PyObject* const ours = filled.get();
    PyObject* const hosts = constructed.get();
    if (Py_TYPE(ours) != Py_TYPE(hosts) ||
        // GCOVR_EXCL_BR_START: the macro's branch for a datetime without tzinfo: both are made
        // on timezone.utc (the comparison itself is taken both ways by the tests).
        PyDateTime_DATE_GET_TZINFO(ours) != PyDateTime_DATE_GET_TZINFO(hosts)) {
        // GCOVR_EXCL_BR_STOP
        return Agreement::different;
    }
    for (const ReadBack read : read_back) {
        if (read(ours) != read(hosts)) {
            return Agreement::different;
        }
    }
    const int equal = PyObject_RichCompareBool(ours, hosts, Py_EQ);
    // GCOVR_EXCL_START: two datetimes of one type on one tzinfo object compare by their fields,
    // which makes nothing and runs no Python code.
    if (equal < 0) {
        return comparison_failed();
    }
    // GCOVR_EXCL_STOP
    const Py_hash_t our_hash = PyObject_Hash(ours);
    if (our_hash == -1) {
        return comparison_failed();
    }
    const Py_hash_t hosts_hash = PyObject_Hash(hosts);
    if (hosts_hash == -1) {
        return comparison_failed();
    }
    // GCOVR_EXCL_BR_START: equal is 1 here (same fields on one tzinfo object); the hashes'
    // difference is taken both ways by the filling check's tests.
    return equal == 1 && our_hash == hosts_hash ? Agreement::same : Agreement::different;
    // GCOVR_EXCL_BR_STOP
}

} // namespace

binding::OncePointer<PyDateTime_CAPI> datetime_capi;
binding::OncePointer<PyDateTime_CAPI> filling_capi;

// The check runs here, at the first use of a datetime, rather than at the module's import,
// which does not import the datetime module and so stays as quick as it was. Racing threads
// may each import the capsule and compare; it points into the host's own module, so the losers
// have nothing to give back. The filling path is published first, so a thread that finds the
// API also finds it. When the comparison cannot be made (memory ran out) nothing is published,
// and the next use tries again.
PyDateTime_CAPI* import_datetime_api() noexcept {
    auto* imported = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (imported == nullptr) {
        binding::ensure_exception_set();
        return nullptr;
    }
    if (datetime_layout_is_known) {
        const Agreement agreement = filling_agrees_with_constructor(imported);
        if (agreement == Agreement::unknown) {
            binding::ensure_exception_set();
            return nullptr;
        }
        if (agreement == Agreement::same) {
            filling_capi.publish(imported);
        }
    }
    return datetime_capi.publish(imported);
}

PyObject* to_py_datetime_rare(std::int32_t year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second, std::uint32_t nanosecond) noexcept {
    const UtcDateTime value = tarvo::detail::UtcDateTimeAccess::from_valid_fields(
        year, month, day, hour, minute, second, nanosecond);
    PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr) {
        return nullptr;
    }
    // The constructor raises the host's own ValueError for a year outside the datetime years.
    PyDateTime_CAPI* filling = filling_capi.get();
    PyObject* datetime = filling != nullptr && tarvo::detail::has_datetime_year(value)
                             ? fill_datetime(filling, value, microsecond_of(value))
                             : construct_datetime(api, value);
    if (datetime != nullptr && value.is_leap_second()) {
        warn_leap_second(datetime);
    }
    return datetime;
}

void forget_datetime_api() noexcept {
    filling_capi.forget();
    datetime_capi.forget();
}

void raise_impossible_date() noexcept {
    PyErr_SetString(PyExc_ValueError, "invalid or out-of-range date");
}

void raise_impossible_time() noexcept {
    PyErr_SetString(PyExc_ValueError, "invalid or out-of-range time");
}

std::optional<UtcDateTime> from_py_datetime_rare(PyObject* object, const char* parameter) noexcept {
    PyDateTime_CAPI* api = datetime_api();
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
    // GCOVR_EXCL_BR_START: the macro's branch for no tzinfo, refused just above (is_utc's answer
    // is taken both ways by the tests of other zones).
    if (!is_utc(PyDateTime_DATE_GET_TZINFO(object), api->TimeZone_UTC, parameter)) {
        // GCOVR_EXCL_BR_STOP
        return std::nullopt;
    }
    return read_fields(object);
}

} // namespace tarvo::utc_datetime
