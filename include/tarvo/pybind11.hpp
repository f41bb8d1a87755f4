// tarvo's types as first-class pybind11 types: include this (after or instead of
// <pybind11/pybind11.h>) and bound functions take and return records, variants and date-times.
//
//   tarvo::CandleFields, tarvo::OrderFields, ...  in: views into the record, valid for the call;
//                                                  out: a new record (the texts are copied)
//   tarvo::Candle, tarvo::Order, ... (owned)       in: a copy; out: a new record
//   tarvo::TradeSide and the other enumerations   both ways: a variant of exactly that class
//   tarvo::UtcDateTime                             both ways: an aware datetime.datetime in UTC
//
// Containers of them convert as pybind11 converts its containers (std::vector and std::optional
// with <pybind11/stl.h>). Signatures and docstrings name the Python classes: tarvo.Candle,
// tarvo.TradeSide, datetime.datetime.
//
// A wrong type is "this overload does not match" in pybind11's terms: the load fails with no
// exception set, so the next overload is tried, and when none matches pybind11 raises its own
// TypeError ("incompatible function arguments", listing the signatures). A value of the right
// type that tarvo refuses (a naive datetime, another zone) and every other failure (ImportError
// when tarvo's table cannot be had, MemoryError, ValueError naming the field of a record that
// cannot be made) propagate as they are, through pybind11::error_already_set.
//
// Written in terms of tarvo's public native API only; call tarvo::import_native_api() in the
// module's init so that a mismatch shows at import.
#pragma once

#include <pybind11/pybind11.h>

#include <tarvo/tarvo.hpp>

#include <cstring>
#include <optional>
#include <type_traits>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail::pybind11_casters {

// What the adapter converts: everything tarvo names a Python class for.
template <class T>
concept Converted = requires {
    PythonClass<T>::qualified_name;
};

// Whether the object is a datetime.datetime, of that class or a subclass, told by the classes'
// names along its bases rather than by a class object kept from an import: nothing is held
// across calls, so nothing outlives an interpreter that is finalized and started again, and no
// once-cell is needed without the GIL. tarvo's reader then judges the value.
inline bool is_datetime(PyObject* object) noexcept {
    for (const PyTypeObject* type = Py_TYPE(object); type != nullptr; type = type->tp_base) {
        if (std::strcmp(type->tp_name, PythonClass<UtcDateTime>::qualified_name) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the object is of the type the caster stands for: 1 or 0, or -1 with ImportError set.
// Only a datetime's value is left to tarvo's reader to refuse (a naive one, another zone).
template <class T>
int is_instance(PyObject* object) {
    if constexpr (std::is_same_v<T, UtcDateTime>) {
        return is_datetime(object) ? 1 : 0;
    } else {
        return PythonClass<T>::is_instance(object);
    }
}

template <Converted T>
class Caster {
public:
    PYBIND11_TYPE_CASTER(T, pybind11::detail::const_name(PythonClass<T>::qualified_name));

    // No implicit conversions: the same answer on pybind11's passes with and without them.
    bool load(pybind11::handle source, bool /*convert*/) {
        const int matches = is_instance<T>(source.ptr());
        if (matches < 0) {
            throw pybind11::error_already_set();
        }
        if (matches == 0) {
            return false; // the next overload's turn, nothing set
        }
        std::optional<T> read = PythonClass<T>::from_python(source.ptr());
        if (!read) {
            throw pybind11::error_already_set();
        }
        value = std::move(*read);
        return true;
    }

    static pybind11::handle cast(const T& source, pybind11::return_value_policy /*policy*/,
                                 pybind11::handle /*parent*/) {
        PyObject* made = PythonClass<T>::to_python(source);
        if (made == nullptr) {
            throw pybind11::error_already_set();
        }
        return made;
    }
};

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail::pybind11_casters
TARVO_DETAIL_END_HIDDEN

namespace pybind11::detail {

template <class T>
requires tarvo::detail::pybind11_casters::Converted<T>
class type_caster<T> : public tarvo::detail::pybind11_casters::Caster<T> {
};

// pybind11's own caster for enumerations (py::enum_, py::native_enum) would otherwise match
// tarvo's as well.
template <class T>
struct type_caster_enum_type_enabled<T, enable_if_t<tarvo::detail::pybind11_casters::Converted<T>>>
    : std::false_type {};

} // namespace pybind11::detail
