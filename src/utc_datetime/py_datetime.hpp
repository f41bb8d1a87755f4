// The only ways a date-time crosses between this module and Python: out as a
// new aware datetime.datetime in UTC, in from an aware datetime whose tzinfo
// is UTC. Both need an attached thread state.
#pragma once

#include "binding/once_cell.hpp"

#include <tarvo/bridge/datetime_years.hpp>
#include <tarvo/core/utc_date_time.hpp>

#include <datetime.h>

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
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

// `value` at `at`, most significant byte first, whatever the machine's byte order.
template <class Unsigned>
inline void store_big_endian(unsigned char* at, Unsigned value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof value == 8) {
            value = __builtin_bswap64(value);
        } else {
            value = __builtin_bswap16(value);
        }
    }
    std::memcpy(at, &value, sizeof value);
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
    // datetime.h's ten bytes, year and microsecond big-endian: the first eight as one number,
    // its most significant byte first, and the last two. Gathered before the allocation, which
    // the call would otherwise keep every field across.
    const std::uint64_t head =
        std::uint64_t{static_cast<std::uint16_t>(value.year())} << 48 |
        std::uint64_t{value.month()} << 40 | std::uint64_t{value.day()} << 32 |
        std::uint64_t{value.hour()} << 24 | std::uint64_t{value.minute()} << 16 |
        std::uint64_t{value.second()} << 8 | microsecond >> 16;
    const auto tail = static_cast<std::uint16_t>(microsecond);
    PyTypeObject* type = api->DateTimeType;
    auto* datetime = reinterpret_cast<PyDateTime_DateTime*>(type->tp_alloc(type, 1));
    if (datetime == nullptr) {
        return nullptr;
    }
    datetime->hashcode = -1;
    datetime->hastzinfo = 1;
    store_big_endian(datetime->data, head);
    store_big_endian(datetime->data + sizeof head, tail);
    datetime->fold = 0;
    datetime->tzinfo = Py_NewRef(api->TimeZone_UTC);
    return reinterpret_cast<PyObject*>(datetime);
}

// Leap seconds (with their warning), years the host refuses, the first datetime of the
// process and every datetime where fill_datetime is not used. Given the fields rather than the
// UtcDateTime: a caller that holds them in registers then builds no value in memory on the
// common path for the sake of this one.
PyObject* to_py_datetime_rare(std::int32_t year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second, std::uint32_t nanosecond) noexcept;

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
    return to_py_datetime_rare(value.year(), value.month(), value.day(), value.hour(),
                               value.minute(), value.second(), value.nanosecond());
}

// Forgets the datetime C API of a finalized interpreter; the next owner
// imports its own.
void forget_datetime_api() noexcept;

// The ValueErrors of a datetime whose date, or time of day, cannot be.
[[gnu::cold]] void raise_impossible_date() noexcept;
[[gnu::cold]] void raise_impossible_time() noexcept;

// The fields of a datetime as they stand (utcoffset() and fold play no part), checked: a datetime
// unpickled from crafted bytes can hold a day its month lacks, an hour past 23, a microsecond of a
// million or more; only its month is checked on the way in.
inline std::optional<UtcDateTime> read_fields(PyObject* datetime) noexcept {
    const std::int32_t year = PyDateTime_GET_YEAR(datetime);
    const unsigned month = PyDateTime_GET_MONTH(datetime);
    const unsigned day = PyDateTime_GET_DAY(datetime);
    const unsigned hour = PyDateTime_DATE_GET_HOUR(datetime);
    const unsigned minute = PyDateTime_DATE_GET_MINUTE(datetime);
    const unsigned second = PyDateTime_DATE_GET_SECOND(datetime);
    const auto microsecond = static_cast<unsigned>(PyDateTime_DATE_GET_MICROSECOND(datetime));
    // Unsigned wrap-around turns "1 <= x <= n" into "x - 1 < n". Days 1..28 exist in every
    // month: only a later day needs its month's length.
    // GCOVR_EXCL_BR_START: a datetime keeps its year in 16 bits, within UtcDateTime's years,
    // and its month is checked when it is unpickled: only the day can be out of range here.
    if (year < UtcDateTime::min_year || year > UtcDateTime::max_year || month - 1 >= 12 ||
        // GCOVR_EXCL_BR_STOP
        (day - 1 >= 28 && (day == 0 || day > calendar::days_in_month(year, month)))) {
        raise_impossible_date();
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59 || microsecond > 999'999) {
        raise_impossible_time();
        return std::nullopt;
    }
    return tarvo::detail::UtcDateTimeAccess::from_valid_fields(year, month, day, hour, minute,
                                                               second, microsecond * 1000);
}

// from_py_datetime for every object but an exact datetime on the timezone.utc singleton, and for
// the first call of the process.
std::optional<UtcDateTime> from_py_datetime_rare(PyObject* object, const char* parameter) noexcept;

// The value of `object`, a datetime.datetime (or subclass) whose tzinfo
// equals datetime.timezone.utc, or empty with an exception set; a TypeError
// carries the argument prefix for `parameter`, unless it is null. Inline, for
// the datetime nearly every caller passes.
inline std::optional<UtcDateTime> from_py_datetime(PyObject* object,
                                                   const char* parameter) noexcept {
    const PyDateTime_CAPI* api = datetime_capi.get();
    if (api != nullptr && Py_IS_TYPE(object, api->DateTimeType) && _PyDateTime_HAS_TZINFO(object) &&
        reinterpret_cast<PyDateTime_DateTime*>(object)->tzinfo == api->TimeZone_UTC) [[likely]] {
        return read_fields(object);
    }
    return from_py_datetime_rare(object, parameter);
}

} // namespace tarvo::utc_datetime
