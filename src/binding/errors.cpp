#include "binding/errors.hpp"

#include "binding/owned_ref.hpp"

#include <cstdarg>

namespace tarvo::binding {
namespace {

// Gives `replacement` what `original` carried, so that it stands in for the
// original wholly: what it was raised from and while handling what, whether
// that context is shown, the frames it came through, and its notes. The notes
// are copied, as the interpreter copies them into the exception groups it
// derives, so that a note added to one does not appear on the other.
bool carry_over(PyObject* original, PyObject* replacement) noexcept {
    PyException_SetCause(replacement, PyException_GetCause(original));
    PyException_SetContext(replacement, PyException_GetContext(original));
    // Setting a cause also hides the context; the original says whether it is hidden.
    reinterpret_cast<PyBaseExceptionObject*>(replacement)->suppress_context =
        reinterpret_cast<PyBaseExceptionObject*>(original)->suppress_context;
    if (const OwnedRef traceback = OwnedRef::steal(PyException_GetTraceback(original))) {
        // GCOVR_EXCL_START: the original's own traceback is a traceback object, which this
        // setter always takes.
        if (PyException_SetTraceback(replacement, traceback.get()) < 0) {
            return false;
        }
        // GCOVR_EXCL_STOP
    }
    // The interned name, not a new str each time: the interpreter's attribute
    // cache keeps the name object it was asked with, and a new one per call
    // would take (and hold on to) a new cache entry per call.
    const OwnedRef name = OwnedRef::steal(PyUnicode_InternFromString("__notes__"));
    PyObject* found = nullptr;
    // GCOVR_EXCL_BR_START: a plain TypeError finds __notes__ in its own dictionary or nowhere,
    // which runs no code and makes nothing, so the lookup cannot fail (the name can, and does in
    // the allocation failure tests).
    if (!name || PyObject_GetOptionalAttr(original, name.get(), &found) < 0) {
        // GCOVR_EXCL_BR_STOP
        return false;
    }
    const OwnedRef notes = OwnedRef::steal(found);
    if (!notes || !PySequence_Check(notes.get())) {
        return true;
    }
    const OwnedRef copy = OwnedRef::steal(PySequence_List(notes.get()));
    return copy && PyObject_SetAttr(replacement, name.get(), copy.get()) == 0;
}

} // namespace

void ensure_exception_set() noexcept {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

void raise_from_current(PyObject* type, const char* format, ...) noexcept {
    ensure_exception_set();
    OwnedRef cause = OwnedRef::steal(PyErr_GetRaisedException());
    // The message is made by the interpreter, so running out of memory for
    // it raises MemoryError rather than throwing.
    std::va_list arguments;
    va_start(arguments, format);
    PyErr_FormatV(type, format, arguments);
    va_end(arguments);
    OwnedRef raised = OwnedRef::steal(PyErr_GetRaisedException());
    // Both calls steal: give each its own reference to the cause.
    PyException_SetContext(raised.get(), Py_NewRef(cause.get()));
    PyException_SetCause(raised.get(), cause.release());
    PyErr_SetRaisedException(raised.release());
}

void prefix_argument_error(const char* parameter) noexcept {
    ensure_exception_set();
    OwnedRef original = OwnedRef::steal(PyErr_GetRaisedException());
    // Only a plain TypeError is rewritten: a subclass says more than the
    // prefix would, so it passes unchanged like every other exception.
    if (Py_TYPE(original.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        PyErr_SetRaisedException(original.release());
        return;
    }
    OwnedRef message =
        OwnedRef::steal(PyUnicode_FromFormat("argument '%s': %S", parameter, original.get()));
    if (!message) {
        return;
    }
    OwnedRef replacement = OwnedRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!replacement || !carry_over(original.get(), replacement.get())) {
        return;
    }
    PyErr_SetRaisedException(replacement.release());
}

void raise_cannot_convert(PyObject* object, const char* target) noexcept {
    OwnedRef name = OwnedRef::steal(PyType_GetQualName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "'<failed to extract type name>' object cannot be "
                     "converted to '%s'",
                     target);
        return;
    }
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), target);
}

PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    OwnedRef name = OwnedRef::steal(PyType_GetName(type));
    // GCOVR_EXCL_START: the classes refused here are heap types, whose name is a stored str
    // that PyType_GetName returns without making anything.
    if (!name) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "No constructor defined for <unknown>");
        return nullptr;
    }
    // GCOVR_EXCL_STOP
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
    return nullptr;
}

} // namespace tarvo::binding
