// Finding the table the tarvo module publishes for native code. The classes are taken from that
// table only, never from the module's attributes, which Python code may rebind.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/native_api.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>

#include <atomic>
#include <memory>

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
        if (api.record_classes[i] == nullptr || api.record_sizes[i] != sizes[i]) {
            return refuse_native_api(
                "the installed tarvo module lays out its records unlike this code's headers");
        }
    }
    return true;
}

// The table last found by this extension. Hidden, so that it is this extension's own under any
// compiler and visibility setting: another extension's copy of these headers, built against
// this version or another, can neither see it nor hand it a table it checked by other rules.
[[gnu::visibility("hidden")]] inline std::atomic<const NativeApi*> found_native_api{nullptr};

// The capsule published in the interpreter's state: 1 with a new reference, 0 if there is none,
// -1 with an exception set.
inline int published_native_api(PyObject** capsule) noexcept {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        *capsule = nullptr;
        return 0;
    }
    return PyDict_GetItemStringRef(state, native_api_key, capsule);
}

// Whatever module file published the interpreter's table is the one to take; where none has,
// importing tarvo runs its initialisation, which publishes it (the module object itself is not
// consulted). Where tarvo cannot be imported (a sub-interpreter: it refuses them) the import's
// ImportError is the answer.
inline const NativeApi* find_native_api() noexcept {
    PyObject* found = nullptr;
    int present = published_native_api(&found);
    if (present == 0) {
        const Reference module(PyImport_ImportModule("tarvo"));
        if (!module) {
            return nullptr;
        }
        present = published_native_api(&found);
    }
    if (present <= 0) {
        if (!PyErr_Occurred()) {
            refuse_native_api("tarvo has not published its native API in this interpreter");
        }
        return nullptr;
    }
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
// interpreter: another interpreter, or this one finalized and started again, looks again.
inline const NativeApi* native_api() noexcept {
    const NativeApi* api = found_native_api.load(std::memory_order_acquire);
    if (api != nullptr &&
        api->interpreter.load(std::memory_order_acquire) == PyInterpreterState_Get()) [[likely]] {
        return api;
    }
    return find_native_api();
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
