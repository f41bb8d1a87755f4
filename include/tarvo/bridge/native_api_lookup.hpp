// Finding the table the tarvo module publishes for native code. The classes are taken from that
// table only, never from the module's attributes, which Python code may rebind.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/native_api.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>

#include <atomic>
#include <memory>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

struct ReleaseReference {
    void operator()(PyObject* object) const noexcept { Py_DECREF(object); }
};
using Reference = std::unique_ptr<PyObject, ReleaseReference>;

inline bool refuse_native_api(const char* message) noexcept {
    PyErr_SetString(PyExc_ImportError, message);
    return false;
}

// Every record class present and each of the size this code lays its records out in.
inline bool native_api_fits(const NativeApi& api) noexcept {
    if (api.version != native_api_version) {
        PyErr_Format(PyExc_ImportError,
                     "the installed tarvo module offers native API version %u, but this code was "
                     "built against version %u: rebuild it against the installed tarvo headers",
                     static_cast<unsigned>(api.version), static_cast<unsigned>(native_api_version));
        return false;
    }
    constexpr auto sizes = record_sizes(Records{});
    if (api.record_count != record_class_count) {
        return refuse_native_api("the installed tarvo module's native API lists other records");
    }
    for (std::size_t i = 0; i < record_class_count; ++i) {
        if (api.record_classes[i].load(std::memory_order_relaxed) == nullptr ||
            api.record_sizes[i] != sizes[i]) {
            return refuse_native_api(
                "the installed tarvo module lays out its records unlike this code's headers");
        }
    }
    constexpr auto counts = variant_counts(Vocabularies{});
    if (api.enumeration_count != vocabulary_count) {
        return refuse_native_api("the installed tarvo module's native API lists other "
                                 "enumerations");
    }
    for (std::size_t i = 0; i < vocabulary_count; ++i) {
        if (api.enumeration_classes[i].load(std::memory_order_relaxed) == nullptr ||
            api.variant_counts[i] != counts[i]) {
            return refuse_native_api(
                "the installed tarvo module's enumerations have other variants than this code's "
                "headers");
        }
    }
    return true;
}

// The table last found by this extension. Hidden, so that it is this extension's own under any
// compiler and visibility setting: another extension's copy of these headers, built against
// this version or another, can neither see it nor hand it a table it checked by other rules.
[[gnu::visibility("hidden")]] inline std::atomic<const NativeApi*> found_native_api{nullptr};

// The capsule published in the interpreter's state: 1 with a new reference, 0 if there is none,
// -1 with an exception set. The interpreter makes its state dictionary on first request, with no
// lock around it (3.13): two threads asking at once may each make one, and the one stored last
// wins. So this is asked only once tarvo's initialisation, which asks first, has run: a thread
// that made the dictionary here while tarvo published into another would store an empty one over
// the published table. And a dictionary that cannot be made is a MemoryError, not an absence.
inline int published_native_api(PyObject** capsule) noexcept {
    *capsule = nullptr;
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    return PyDict_GetItemStringRef(state, native_api_key, capsule);
}

// Whatever module file published the interpreter's table is the one to take. tarvo is imported
// first, always: the import runs its initialisation under the import machinery's lock, or waits
// for another thread's to finish, or finds it done, so the state dictionary is looked at only
// after tarvo made it and published into it (the module object itself is not consulted). The
// table is looked for whatever the import returned: an import that raced another thread's may
// fail (KeyError from sys.modules while the other thread re-inserts the module) when the table
// is there. Where tarvo cannot be imported and has published nothing (a sub-interpreter: it
// refuses them), the import's exception is the answer.
inline const NativeApi* find_native_api() noexcept {
    const Reference module(PyImport_ImportModule("tarvo"));
    PyObject* import_error = module == nullptr ? PyErr_GetRaisedException() : nullptr;
    PyObject* found = nullptr;
    const int present = published_native_api(&found);
    if (present <= 0) {
        if (present == 0 && import_error != nullptr) {
            PyErr_SetRaisedException(import_error);
        } else {
            Py_XDECREF(import_error);
            if (present == 0) {
                // Something else answered to the name: most often a directory called tarvo on
                // sys.path (a build tree, an include folder), imported as an empty namespace
                // package once tarvo-core is not installed. Its repr says what and from where.
                PyErr_Format(PyExc_ImportError,
                             "tarvo has not published its native API in this interpreter: "
                             "'import tarvo' found %R, which is not tarvo-core's module",
                             module.get());
            }
        }
        return nullptr;
    }
    Py_XDECREF(import_error);
    const Reference capsule(found);
    // The table is static in the module, which is never unloaded.
    const auto* api =
        static_cast<const NativeApi*>(PyCapsule_GetPointer(capsule.get(), native_api_key));
    if (api == nullptr || !native_api_fits(*api)) {
        return nullptr;
    }
    found_native_api.store(api, std::memory_order_release);
    return api;
}

// The table of the current interpreter. The one found last serves as long as it names this
// interpreter: another interpreter, or this one finalized (its state dictionary, and with it the
// published capsule, released) and started again, looks again. The interpreter is read from the
// attached thread state without PyInterpreterState_Get()'s checks, which cost about ten
// instructions more on every record; a caller with none takes the long way, where
// PyInterpreterState_Get() stops it with the interpreter's own fatal error.
inline const NativeApi* native_api() noexcept {
    const NativeApi* api = found_native_api.load(std::memory_order_acquire);
    const PyThreadState* thread = PyThreadState_GetUnchecked();
    // GCOVR_EXCL_BR_START: a caller with no thread state ends in the interpreter's fatal error
    // below, a process that records nothing (the other conditions are taken both ways).
    if (api != nullptr && thread != nullptr &&
        api->interpreter.load(std::memory_order_acquire) == thread->interp) [[likely]] {
        // GCOVR_EXCL_BR_STOP
        return api;
    }
    PyInterpreterState_Get();
    return find_native_api();
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
