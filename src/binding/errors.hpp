// Raising exceptions with the exact texts and chaining this module promises.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::binding {

// Makes sure a failure reported by the interpreter carries an exception:
// some C API calls can fail without setting one.
void ensure_exception_set() noexcept;

// Raises `type` with the message PyUnicode_FromFormat makes of `format` and
// the arguments, with the exception currently set as its __cause__.
void raise_from_current(PyObject* type, const char* format, ...) noexcept;

// Rewrites a pending TypeError (exactly that class) as
// "argument 'NAME': <message>", keeping everything else the original carried
// (cause, context, notes, traceback); any other exception is left as it is.
void prefix_argument_error(const char* parameter) noexcept;

// TypeError "'<qualname of type(object)>' object cannot be converted to '<target>'".
void raise_cannot_convert(PyObject* object, const char* target) noexcept;

// tp_new of every class of the module: Python code never constructs them.
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

} // namespace tarvo::binding
