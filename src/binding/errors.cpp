#include "binding/errors.hpp"

#include "binding/owned_ref.hpp"

namespace tarvo::binding {

void ensure_exception_set() noexcept {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

void raise_from_current(PyObject* type, const char* message) noexcept {
    ensure_exception_set();
    OwnedRef cause = OwnedRef::steal(PyErr_GetRaisedException());
    PyErr_SetString(type, message);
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
    if (!replacement) {
        return;
    }
    // The replacement stands in for the original, so it keeps what the
    // original was raised from rather than pointing at the original.
    PyException_SetCause(replacement.get(), PyException_GetCause(original.get()));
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
    if (!name) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "No constructor defined for <unknown>");
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
    return nullptr;
}

} // namespace tarvo::binding
