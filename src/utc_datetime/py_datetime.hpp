// The only ways a date-time crosses between this module and Python: out as a
// new aware datetime.datetime in UTC, in from an aware datetime whose tzinfo
// is UTC. Both need an attached thread state.
#pragma once

#include "binding/once_cell.hpp"

#include <tarvo/bridge/datetime_years.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <datetime.h>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <optional>

namespace tarvo::utc_datetime {

extern binding::OncePointer<PyDateTime_CAPI> datetime_capi;
// The same API, published only once fill_datetime has been seen to make on this interpreter
// what the host's constructor makes (see import_datetime_api): null before that, and for the
// life of the process where the two differ.
extern binding::OncePointer<PyDateTime_CAPI> filling_capi;
PyDateTime_CAPI* import_datetime_api() noexcept;

// The host's datetime C API, imported on first use and kept until the
// interpreter that owns the module is finalized.
inline PyDateTime_CAPI* datetime_api() noexcept {
    if (PyDateTime_CAPI* api = datetime_capi.get()) [[likely]] {
        return api;
    }
    return import_datetime_api();
}

// A leap second reads as second 59 with its own fraction; digits below the
// microsecond are dropped, never carried.
inline unsigned microsecond_of(const UtcDateTime& value) noexcept {
    return value.nanosecond_of_second() / 1000;
}

// The host's constructor, which checks every field: the way for values it may refuse, and for
// interpreters on which fill_datetime does not make what it makes.
inline PyObject* construct_datetime(PyDateTime_CAPI* api, const UtcDateTime& value) noexcept {
    return api->DateTime_FromDateAndTimeAndFold(
        value.year(), static_cast<int>(value.month()), static_cast<int>(value.day()),
        static_cast<int>(value.hour()), static_cast<int>(value.minute()),
        static_cast<int>(value.second()), static_cast<int>(microsecond_of(value)),
        api->TimeZone_UTC, 0, api->DateTimeType);
}

// fill_datetime is compiled wherever datetime.h lays a datetime out as CPython 3.13 and 3.14
// do: the tzinfo flag, ten bytes of big-endian fields and the fold, side by side. The header
// shows where the bytes go, not what the host does beside storing them (its hash cache, the
// state its constructor sets up), so the first import of the datetime API also makes one
// datetime both ways and compares them, and the constructor makes every datetime if they
// differ: an interpreter CI has never run stays correct. A build with
// TARVO_DATETIME_BY_CONSTRUCTOR takes the constructor always, so that CI runs the same tests on
// that path too.
#ifndef TARVO_DATETIME_BY_CONSTRUCTOR
inline constexpr bool datetime_layout_is_known =
    offsetof(PyDateTime_DateTime, data) == offsetof(PyDateTime_DateTime, hastzinfo) + 1 &&
    sizeof(PyDateTime_DateTime::data) == 10 &&
    offsetof(PyDateTime_DateTime, fold) == offsetof(PyDateTime_DateTime, hastzinfo) + 11;
#else
inline constexpr bool datetime_layout_is_known = false;
#endif

// Makes the aware datetime exactly as the host's constructor does once it has
// checked its arguments: the type's allocator, then the fields in the layout
// that datetime.h's accessors read. A UtcDateTime within the datetime years always
// passes those checks, so they are not made again.
inline PyObject* fill_datetime(PyDateTime_CAPI* api, const UtcDateTime& value,
                               unsigned microsecond) noexcept {
    assert(datetime_layout_is_known && tarvo::detail::has_datetime_year(value));
    const auto year = static_cast<unsigned>(value.year());
    // The fields in datetime.h's order, gathered before the allocation: the call would
    // otherwise keep each on the stack and gather them after it. Written this early, the bytes
    // are long stored when they are copied, so the copy need not wait for them.
    const unsigned char fields[sizeof(PyDateTime_DateTime::data)] = {
        static_cast<unsigned char>(year >> 8),        static_cast<unsigned char>(year),
        static_cast<unsigned char>(value.month()),    static_cast<unsigned char>(value.day()),
        static_cast<unsigned char>(value.hour()),     static_cast<unsigned char>(value.minute()),
        static_cast<unsigned char>(value.second()),   static_cast<unsigned char>(microsecond >> 16),
        static_cast<unsigned char>(microsecond >> 8), static_cast<unsigned char>(microsecond),
    };
    PyTypeObject* type = api->DateTimeType;
    auto* datetime = reinterpret_cast<PyDateTime_DateTime*>(type->tp_alloc(type, 1));
    if (datetime == nullptr) {
        return nullptr;
    }
    datetime->hashcode = -1;
    datetime->hastzinfo = 1;
    std::memcpy(datetime->data, fields, sizeof fields);
    datetime->fold = 0;
    datetime->tzinfo = Py_NewRef(api->TimeZone_UTC);
    return reinterpret_cast<PyObject*>(datetime);
}

// Leap seconds (with their warning), years the host refuses, the first datetime of the
// process and every datetime where fill_datetime is not used.
PyObject* to_py_datetime_rare(const UtcDateTime& value) noexcept;

// A new datetime.datetime with tzinfo datetime.timezone.utc, or null with an
// exception set (the host's ValueError for a year outside 1..9999). A leap
// second reads as second 59 and issues a UserWarning. Inline, because every
// date-time result and every date-time field read goes through it.
inline PyObject* to_py_datetime(const UtcDateTime& value) noexcept {
    PyDateTime_CAPI* filling = filling_capi.get();
    if (filling != nullptr && tarvo::detail::has_datetime_year(value) && !value.is_leap_second())
        [[likely]] {
        return fill_datetime(filling, value, value.nanosecond() / 1000);
    }
    return to_py_datetime_rare(value);
}

// Forgets the datetime C API of a finalized interpreter; the next owner
// imports its own.
void forget_datetime_api() noexcept;

// The value of `object`, a datetime.datetime (or subclass) whose tzinfo
// equals datetime.timezone.utc, or empty with an exception set; a TypeError
// carries the argument prefix for `parameter`, unless it is null.
std::optional<UtcDateTime> from_py_datetime(PyObject* object, const char* parameter) noexcept;

} // namespace tarvo::utc_datetime
