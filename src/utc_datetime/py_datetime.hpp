// The only ways a date-time crosses between this module and Python: out as a
// new aware datetime.datetime in UTC, in from an aware datetime whose tzinfo
// is UTC. Both need an attached thread state.
#pragma once

#include "binding/python.hpp"

#include <tarvo/utc_date_time.hpp>

#include <optional>

namespace tarvo::utc_datetime {

// A new datetime.datetime with tzinfo datetime.timezone.utc, or null with an
// exception set (the host's ValueError for a year outside 1..9999). A leap
// second reads as second 59 and issues a UserWarning.
PyObject* to_py_datetime(const UtcDateTime& value) noexcept;

// The value of `object`, a datetime.datetime (or subclass) whose tzinfo
// equals datetime.timezone.utc, or empty with an exception set; a TypeError
// carries the argument prefix for `parameter`.
std::optional<UtcDateTime> from_py_datetime(PyObject* object, const char* parameter) noexcept;

} // namespace tarvo::utc_datetime
