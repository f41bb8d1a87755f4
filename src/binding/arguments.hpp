// Matching the arguments of a METH_FASTCALL | METH_KEYWORDS call to a fixed
// list of required parameters, each given by position or by keyword, with the
// interpreter's own wording for every mismatch. Nothing is allocated when the
// call matches.
#pragma once

#include "binding/python.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace tarvo::binding {

template <std::size_t N>
struct Signature {
    const char* function;                  // as the messages name it, without "()"
    std::array<const char*, N> parameters; // in declaration order
};

namespace detail {
bool match_slow(const char* function, std::span<const char* const> parameters,
                PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots) noexcept;
}

// Fills `slots` with borrowed references in parameter order, or raises
// TypeError and returns false.
template <std::size_t N>
inline bool match_arguments(const Signature<N>& signature, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames, std::array<PyObject*, N>& slots) noexcept {
    if (kwnames == nullptr && nargs == static_cast<Py_ssize_t>(N)) [[likely]] {
        for (std::size_t i = 0; i < N; ++i) {
            slots[i] = args[i];
        }
        return true;
    }
    return detail::match_slow(signature.function, signature.parameters, args, nargs, kwnames,
                              slots.data());
}

} // namespace tarvo::binding
