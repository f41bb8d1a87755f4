#include "binding/heap_type.hpp"

#include "binding/errors.hpp"

namespace tarvo::binding {

OwnedRef create_class(const char* class_name, int basic_size, PyType_Slot* slots) noexcept {
    // The host copies the name into the type.
    const OwnedRef type_name = OwnedRef::steal(PyUnicode_FromFormat("builtins.%s", class_name));
    const char* name = type_name ? PyUnicode_AsUTF8(type_name.get()) : nullptr;
    PyType_Spec spec = {name, basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    OwnedRef type = OwnedRef::steal(name != nullptr ? PyType_FromSpec(&spec) : nullptr);
    if (!type) {
        raise_class_failure(class_name);
    }
    return type;
}

void raise_class_failure(const char* class_name) noexcept {
    raise_from_current(PyExc_RuntimeError, "failed to create type object for %s", class_name);
}

void release_plain_object(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

} // namespace tarvo::binding
