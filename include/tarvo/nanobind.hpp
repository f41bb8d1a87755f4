// tarvo's types in nanobind: include this beside <nanobind/nanobind.h> and every record, every
// enumeration and tarvo::UtcDateTime converts both ways in bound functions, as nanobind's own
// casters do for std::string.
//
//   tarvo::CandleFields, tarvo::Candle, ...   a tarvo.Candle (and the other records): returned as a
//                                             new record; taken as views valid for the call
//                                             (CandleFields) or as an owned copy (Candle)
//   tarvo::TradeSide, ...                     a variant of that very class, nothing else: a bool,
//                                             an int or another vocabulary's variant is refused
//   tarvo::UtcDateTime                        a datetime.datetime in UTC, by tarvo's own rules
//
// and therefore std::vector, std::optional and the other containers of them that nanobind's
// stl headers convert. Signatures show tarvo.Candle, tarvo.TradeSide and datetime.datetime.
//
// What Python sees when an argument is wrong. nanobind asks each caster whether an argument is
// of its type, in a noexcept step that cannot raise, and tries the next overload when it is not:
// an argument of another type (a bool where a tarvo.TradeSide is expected, a naive datetime or
// anything but a datetime where a UTC one is) gives nanobind's own TypeError, "incompatible
// function arguments", with the signatures and the argument types. A failure that is not about
// the argument's type -- tarvo cannot be imported (ImportError), a copy cannot be allocated
// (MemoryError), a datetime in another zone (tarvo's ValueError) -- is kept by the caster and
// raised as itself when the bound function's arguments are converted. Inside a container
// nanobind converts in noexcept code too, so there such a failure refuses the argument instead.
// Calling tarvo::import_native_api() in NB_MODULE makes the first of these show at import.
//
// The conversions need an attached thread state, which nanobind holds while it converts; with
// nb::call_guard<nb::gil_scoped_release>() the function body runs without it, between them.
#pragma once

#include <nanobind/nanobind.h>

#include <tarvo/tarvo.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

// What every tarvo caster shares: the name signatures show, the value made for Python by tarvo's
// factory, and the value read from Python by tarvo's reader, or the failure that reader kept.
template <class T>
struct NanobindCaster {
    using Value = T;
    static constexpr auto Name = nanobind::detail::const_name(PythonClass<T>::qualified_name);
    template <class Requested>
    using Cast = nanobind::detail::movable_cast_t<Requested>;

    // A failure kept from from_python refuses the argument inside a container, whose noexcept
    // conversion cannot raise it.
    template <class Requested>
    bool can_cast() const noexcept {
        return !failure_.is_valid();
    }

    static nanobind::handle from_cpp(const T& value, nanobind::rv_policy,
                                     nanobind::detail::cleanup_list*) noexcept {
        return PythonClass<T>::to_python(value);
    }

    explicit operator T&() { return converted(); }
    explicit operator T&&() { return std::move(converted()); }

protected:
    // Reads the argument with tarvo's reader: true, or false with the reader's exception kept, to
    // be raised as the bound function's arguments are converted unless refuse() drops it.
    bool read(PyObject* object) noexcept {
        value_ = PythonClass<T>::from_python(object);
        if (value_) [[likely]] {
            return true;
        }
        failure_ = nanobind::steal(PyErr_GetRaisedException());
        return false;
    }

    // The argument is not of this type: nanobind goes on to the next overload, and the reader's
    // exception is dropped.
    bool refuse() noexcept {
        failure_.reset();
        return false;
    }

    bool failed_with(PyObject* exception_class) const noexcept {
        return PyErr_GivenExceptionMatches(failure_.ptr(), exception_class) != 0;
    }

private:
    T& converted() {
        if (failure_.is_valid()) {
            PyErr_SetRaisedException(failure_.release().ptr());
            throw nanobind::python_error();
        }
        return *value_;
    }

    std::optional<T> value_;
    nanobind::object failure_;
};

// The records (their fields and the owned records) and the enumerations, which tarvo can check
// an object's class against.
template <class T>
concept NanobindClass = requires(PyObject* object) {
    { PythonClass<T>::is_instance(object) } -> std::same_as<int>;
};

// Read first, as the argument is most often of its type; a refusal is then told apart by tarvo's
// check, which raises nothing but ImportError, when tarvo cannot be found (the reader's exception,
// the same, is the one kept).
template <class T>
struct NanobindClassCaster : NanobindCaster<T> {
    bool from_python(nanobind::handle source, std::uint32_t,
                     nanobind::detail::cleanup_list*) noexcept {
        if (this->read(source.ptr())) {
            return true;
        }
        const int found = PythonClass<T>::is_instance(source.ptr());
        PyErr_Clear();
        if (found == 0) {
            return this->refuse();
        }
        return true;
    }
};

// UtcDateTime: tarvo's reader tells the cases apart by exception, TypeError for anything that is
// not an aware datetime, ValueError for a datetime in another zone.
struct NanobindDateTimeCaster : NanobindCaster<UtcDateTime> {
    bool from_python(nanobind::handle source, std::uint32_t,
                     nanobind::detail::cleanup_list*) noexcept {
        if (read(source.ptr()) || !failed_with(PyExc_TypeError)) {
            return true;
        }
        return refuse();
    }
};

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail

// NB_NAMESPACE carries nanobind's visibility attribute, which a nested namespace name cannot.
namespace NB_NAMESPACE {
namespace detail {

template <class T>
requires tarvo::detail::NanobindClass<T> &&
    (!std::is_enum_v<T>)struct type_caster<T> : tarvo::detail::NanobindClassCaster<T> {
};

// Spelled as nanobind's own caster of every enumeration is, so that this one, more constrained,
// is the one taken for tarvo's.
template <class T>
requires tarvo::detail::NanobindClass<T>
struct type_caster<T, enable_if_t<std::is_enum_v<T>>> : tarvo::detail::NanobindClassCaster<T> {
};

template <>
struct type_caster<tarvo::UtcDateTime> : tarvo::detail::NanobindDateTimeCaster {};

} // namespace detail
} // namespace NB_NAMESPACE
TARVO_DETAIL_END_HIDDEN
