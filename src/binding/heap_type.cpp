#include "binding/heap_type.hpp"

#include "binding/errors.hpp"

namespace tarvo::binding {

OwnedRef create_heap_type(PyType_Spec& spec, const char* class_name) noexcept {
    OwnedRef type = OwnedRef::steal(PyType_FromSpec(&spec));
    if (!type) {
        raise_from_current(PyExc_RuntimeError, "failed to create type object for %s", class_name);
    }
    return type;
}

void release_plain_object(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

} // namespace tarvo::binding
