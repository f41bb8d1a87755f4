#include "binding/arguments.hpp"

#include "binding/owned_ref.hpp"

namespace tarvo::binding {
namespace {

void raise_too_many_positional(const char* function, std::size_t parameters, Py_ssize_t given) {
    // The interpreter's wording, including its "1 positional arguments".
    // GCOVR_EXCL_BR_START: "was" needs one argument too many for no parameter, and a function
    // without parameters is registered with METH_NOARGS, which the interpreter checks itself.
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd %s given", function,
                 parameters, given, given == 1 ? "was" : "were");
    // GCOVR_EXCL_BR_STOP
}

void raise_missing(const char* function, std::span<const char* const> parameters,
                   PyObject* const* slots) {
    std::size_t missing = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        missing += slots[i] == nullptr;
    }
    // The list is made by the interpreter, so running out of memory for it
    // raises MemoryError rather than throwing.
    OwnedRef names = OwnedRef::steal(PyUnicode_New(0, 0));
    std::size_t listed = 0;
    for (std::size_t i = 0; i < parameters.size() && names; ++i) {
        if (slots[i] != nullptr) {
            continue;
        }
        // GCOVR_EXCL_BR_START: the ", " and ", and " of three or more names: no function has
        // more than two parameters.
        const char* separator =
            listed == 0 ? "" : (listed + 1 == missing ? (missing == 2 ? " and " : ", and ") : ", ");
        // GCOVR_EXCL_BR_STOP
        names = OwnedRef::steal(
            PyUnicode_FromFormat("%U%s'%s'", names.get(), separator, parameters[i]));
        ++listed;
    }
    if (!names) {
        return;
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %U", function,
                 missing, missing == 1 ? "" : "s", names.get());
}

// Any tuple of names can come from C code; a name must be a str (a subclass
// is matched by its text, as the interpreter's own functions match it).
bool names_are_strings(PyObject* kwnames) {
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
        if (!PyUnicode_Check(PyTuple_GET_ITEM(kwnames, k))) {
            PyErr_SetString(PyExc_TypeError, "keywords must be strings");
            return false;
        }
    }
    return true;
}

// Position of the parameter called `keyword`, or -1.
Py_ssize_t find_parameter(std::span<const char* const> parameters, PyObject* keyword) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (PyUnicode_EqualToUTF8(keyword, parameters[i])) {
            return static_cast<Py_ssize_t>(i);
        }
    }
    return -1;
}

} // namespace

bool match_slow(const char* function, std::span<const char* const> parameters,
                PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots) noexcept {
    if (kwnames != nullptr && !names_are_strings(kwnames)) {
        return false;
    }
    const std::size_t count = parameters.size();
    if (static_cast<std::size_t>(nargs) > count) {
        raise_too_many_positional(function, count, nargs);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        slots[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;
    }
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    // Every keyword is checked for a name before any is checked for a
    // duplicate, so an unknown keyword is reported first wherever it stands.
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (find_parameter(parameters, keyword) < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         keyword);
            return false;
        }
    }
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        const Py_ssize_t index = find_parameter(parameters, keyword);
        if (slots[index] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         parameters[static_cast<std::size_t>(index)]);
            return false;
        }
        slots[index] = args[nargs + k];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (slots[i] == nullptr) {
            raise_missing(function, parameters, slots);
            return false;
        }
    }
    return true;
}

} // namespace tarvo::binding
