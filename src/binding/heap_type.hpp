// Classes of the module: heap types made once per process from a static
// definition and kept until the process ends.
#pragma once

#include "binding/once_cell.hpp"

namespace tarvo::binding {

// Makes a heap type from `spec`, or raises RuntimeError
// "failed to create type object for <class_name>" from the underlying failure.
OwnedRef create_heap_type(PyType_Spec& spec, const char* class_name) noexcept;

// The generic deallocator of an object that owns nothing but its reference
// to its (heap) type.
void release_plain_object(PyObject* self) noexcept;

// A lazily created class, shared by every module object of the process.
class LazyType {
public:
    // Borrowed; null with an exception set if the class cannot be created.
    template <class Create>
    PyTypeObject* get(Create create) noexcept {
        if (PyObject* existing = cell_.get()) {
            return reinterpret_cast<PyTypeObject*>(existing);
        }
        OwnedRef created = create();
        if (!created) {
            return nullptr;
        }
        return reinterpret_cast<PyTypeObject*>(cell_.publish(std::move(created)));
    }

    // Borrowed; null before the first successful `get`.
    PyTypeObject* created() const noexcept { return reinterpret_cast<PyTypeObject*>(cell_.get()); }

private:
    OnceObject cell_;
};

} // namespace tarvo::binding
