// Classes of the module: heap types made once from a static definition, in the
// interpreter that owns the module, and kept until that interpreter ends.
#pragma once

#include "binding/held_mutex.hpp"
#include "binding/once_cell.hpp"

#include <utility>

namespace tarvo::binding {

// Makes the class `class_name`: a heap type named "builtins.<class_name>" (so
// that its __module__ is "builtins"), of `basic_size` bytes, with `slots` and
// the host's default flags only. On failure raises RuntimeError
// "failed to create type object for <class_name>" from the underlying one.
OwnedRef create_class(const char* class_name, int basic_size, PyType_Slot* slots) noexcept;

// On a free-threaded build, makes `object` immortal, so that taking and releasing references to
// it writes nothing that threads share: for objects kept until their interpreter ends (the
// classes, their variants), made by this thread and not yet seen by any other. Does nothing on
// the ordinary build.
void keep_forever(PyObject* object) noexcept;

// Raises RuntimeError "failed to create type object for <class_name>" from the
// failure that stopped it (after it was made, say, while completing it).
void raise_class_failure(const char* class_name) noexcept;

// The generic deallocator of an object that owns nothing but its reference
// to its (heap) type.
void release_plain_object(PyObject* self) noexcept;

// A lazily created class, shared by every module object its interpreter makes.
//
// A class is published only once it is finished: made, and then completed by
// its owner (class attributes set). Publishing first and completing after
// would let a thread that arrives in between take a class that is missing its
// attributes, and on a free-threaded interpreter threads do arrive in between.
// So one thread at a time makes and completes the class, under a mutex; the
// threads that waited then find it published. The fast path, a published
// class, takes no lock.
//
// Neither step runs Python code, so the thread holding the mutex cannot come
// back to it and wait on itself. A class that was made but could not be
// completed stays with its cell, unpublished, and the next request completes
// that same class: exactly one class object is ever made per cell, and none is
// thrown away half-finished (its attributes would refer back to it in a cycle
// that nothing collects).
class LazyType {
public:
    // Borrowed; null with an exception set if the class cannot be created or
    // completed. `create` returns a new class or null with an exception set;
    // `complete(type)` returns false with an exception set on failure, and may
    // be called again on the same class later.
    template <class Create, class Complete>
    PyTypeObject* get(Create create, Complete complete) noexcept {
        if (PyObject* published = cell_.get()) [[likely]] {
            return as_type(published);
        }
        const HeldMutex held(mutex_);
        // GCOVR_EXCL_START: only a thread that waited here for another one making the class
        if (PyObject* published = cell_.get()) {
            return as_type(published); // finished by the thread we waited for
        }
        // GCOVR_EXCL_STOP
        if (unfinished_ == nullptr) {
            unfinished_ = create().release();
            if (unfinished_ == nullptr) {
                return nullptr;
            }
        }
        if (!complete(as_type(unfinished_))) {
            return nullptr;
        }
        return as_type(cell_.publish(OwnedRef::steal(std::exchange(unfinished_, nullptr))));
    }

    // A class that needs nothing after it is made.
    template <class Create>
    PyTypeObject* get(Create create) noexcept {
        return get(create, [](PyTypeObject*) { return true; });
    }

    // Borrowed; null until the class is published.
    PyTypeObject* created() const noexcept { return as_type(cell_.get()); }

    // Forgets the class, published or unfinished, without releasing it: its
    // interpreter has been finalized, and the next one makes a class of its own.
    void forget() noexcept {
        const HeldMutex held(mutex_);
        cell_.forget();
        unfinished_ = nullptr;
    }

private:
    static PyTypeObject* as_type(PyObject* object) noexcept {
        return reinterpret_cast<PyTypeObject*>(object);
    }

    OnceObject cell_;
    PyMutex mutex_{};
    // A strong reference, guarded by mutex_, to a class made but not yet
    // completed. Like a published class it is never released.
    PyObject* unfinished_ = nullptr;
};

} // namespace tarvo::binding
