#include "binding/heap_type.hpp"

#include "binding/errors.hpp"

#include <cstdint>

namespace tarvo::binding {

OwnedRef create_class(const char* class_name, int basic_size, PyType_Slot* slots) noexcept {
    // The host copies the name into the type.
    const OwnedRef type_name = OwnedRef::steal(PyUnicode_FromFormat("builtins.%s", class_name));
    const char* name = type_name ? PyUnicode_AsUTF8(type_name.get()) : nullptr;
    PyType_Spec spec = {name, basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    OwnedRef type = OwnedRef::steal(name != nullptr ? PyType_FromSpec(&spec) : nullptr);
    if (!type) {
        raise_class_failure(class_name);
        return type;
    }
    // Every instance takes a reference to its class when it is made and gives it back when it
    // goes (a record made by native code, a variant read from one), and the classes are never
    // released (their interpreter's end only forgets them).
    keep_forever(type.get());
    return type;
}

void keep_forever([[maybe_unused]] PyObject* object) noexcept {
#ifdef Py_GIL_DISABLED
    // On a free-threaded interpreter only the thread that made an object counts its references
    // in place; every other thread adds to a shared count atomically, so threads taking
    // references to one object wait for each other's cores at every reference. The interpreter
    // spares the classes of its own class statements that by making them immortal once a second
    // thread starts; a class made from a spec, and an instance, it leaves mortal. A count above
    // 32 bits, set by the thread that made the object, makes it immortal on this build. The
    // ordinary build keeps the count, which no two threads write at once there.
    Py_SET_REFCNT(object, static_cast<Py_ssize_t>(UINT32_MAX) + 1);
#endif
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
