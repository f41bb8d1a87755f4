// A module function stated once: its name, its parameters, its description and its body. The
// definition record the interpreter keeps, the docstring with its text signature and the entry
// point that matches the arguments all follow from those.
#pragma once

#include "binding/arguments.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace tarvo::binding {

template <std::size_t N>
struct FunctionSpec {
    const char* name;
    std::array<const char*, N> parameters; // declaration order; all required
    const char* description;               // the docstring after its signature line
};

// "name(first, second)\n--\n\ndescription": the host reads the first line as the
// __text_signature__ and the rest as the __doc__.
template <std::size_t N>
constexpr void write_docstring(const FunctionSpec<N>& spec, auto&& append) {
    append(spec.name);
    append("(");
    for (std::size_t i = 0; i < N; ++i) {
        append(i == 0 ? "" : ", ");
        append(spec.parameters[i]);
    }
    append(")\n--\n\n");
    append(spec.description);
}

template <const auto& Spec>
constexpr std::size_t docstring_size = [] {
    std::size_t size = 1; // the NUL
    write_docstring(Spec, [&](std::string_view part) { size += part.size(); });
    return size;
}();

template <const auto& Spec>
constexpr std::array<char, docstring_size<Spec>> docstring = [] {
    std::array<char, docstring_size<Spec>> text{};
    std::size_t at = 0;
    write_docstring(Spec, [&](std::string_view part) {
        for (char c : part) {
            text[at++] = c;
        }
    });
    return text;
}();

template <std::size_t N>
constexpr bool names_every_parameter(const FunctionSpec<N>& spec) {
    for (const char* parameter : spec.parameters) {
        if (parameter == nullptr || *parameter == '\0') {
            return false;
        }
    }
    return true;
}

// METH_FASTCALL | METH_KEYWORDS: the body gets one borrowed argument per parameter.
template <const auto& Spec, auto Body>
PyObject* call_with_arguments(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    std::array<PyObject*, Spec.parameters.size()> arguments;
    if (!match_arguments(Spec.name, Spec.parameters, args, nargs, kwnames, arguments)) {
        return nullptr;
    }
    return std::apply(Body, arguments);
}

// METH_NOARGS: the host itself refuses any argument.
template <auto Body>
PyObject* call_without_arguments(PyObject*, PyObject*) noexcept {
    return Body();
}

// A function's definition record followed by the empty record that ends a table of them, the
// form PyModule_AddFunctions takes.
using FunctionTable = std::array<PyMethodDef, 2>;

// The definition of the function `Spec` describes, whose body takes one PyObject* per parameter
// (borrowed) and returns a new reference, or null with an exception set. A function with
// parameters takes them by position or keyword; one without is called with none.
template <const auto& Spec, auto Body>
FunctionTable function_definition() noexcept {
    static_assert(names_every_parameter(Spec), "a parameter without a name");
    const char* doc = docstring<Spec>.data();
    if constexpr (Spec.parameters.empty()) {
        return {{{Spec.name, &call_without_arguments<Body>, METH_NOARGS, doc}, {}}};
    } else {
        // The host calls the entry point by the flags, whatever type the record gives it.
        return {{{Spec.name,
                  reinterpret_cast<PyCFunction>(
                      reinterpret_cast<void (*)()>(&call_with_arguments<Spec, Body>)),
                  METH_FASTCALL | METH_KEYWORDS, doc},
                 {}}};
    }
}

} // namespace tarvo::binding
