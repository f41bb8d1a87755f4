// Matching the arguments of a METH_FASTCALL | METH_KEYWORDS call to a fixed
// list of required parameters, each given by position or by keyword, with the
// interpreter's own wording for every mismatch. Nothing is allocated when the
// call matches.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace tarvo::binding {

// match_arguments() for a call with keywords or a count it cannot take at a glance. Never inlined
// (the whole program is optimized at link time): inlined, it would add its registers to every
// call's prologue and epilogue.
[[gnu::noinline]] bool match_slow(const char* function, std::span<const char* const> parameters,
                                  PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                  PyObject** slots) noexcept;

// Fills `slots` with borrowed references in parameter order, or raises
// TypeError and returns false. `function` is named as the messages name it,
// without "()"; `parameters` are in declaration order.
template <std::size_t N>
inline bool match_arguments(const char* function, const std::array<const char*, N>& parameters,
                            PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            std::array<PyObject*, N>& slots) noexcept {
    if (kwnames == nullptr && nargs == static_cast<Py_ssize_t>(N)) [[likely]] {
        for (std::size_t i = 0; i < N; ++i) {
            slots[i] = args[i];
        }
        return true;
    }
    // Matched apart, so that `slots` never has its address taken: on the fast
    // path the arguments then stay in registers.
    std::array<PyObject*, N> matched;
    if (!match_slow(function, parameters, args, nargs, kwnames, matched.data())) {
        return false;
    }
    slots = matched;
    return true;
}

} // namespace tarvo::binding
