// Finding the table the tarvo module publishes for native code. The classes are taken from
// that table only, never from the module's attributes, which Python code may rebind.
#pragma once

#include <tarvo/bridge/record_layout.hpp>

#include <atomic>
#include <memory>

namespace tarvo::detail {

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
    constexpr std::uint64_t sizes[record_class_count] = {
        sizeof(PairRecord), sizeof(CandleRecord), sizeof(OrderRecord), sizeof(PositionRecord)};
    if (api.record_count != record_class_count) {
        return refuse_native_api("the installed tarvo module's native API lists other records");
    }
    for (std::uint32_t i = 0; i < record_class_count; ++i) {
        if (api.record_classes[i] == nullptr || api.record_sizes[i] != sizes[i]) {
            return refuse_native_api(
                "the installed tarvo module lays out its records unlike this code's headers");
        }
    }
    return true;
}

// Importing tarvo runs its initialisation, which publishes the table; the module object itself
// is not consulted.
inline const NativeApi* find_native_api() noexcept {
    const Reference module(PyImport_ImportModule("tarvo"));
    if (!module) {
        return nullptr;
    }
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* found = nullptr;
    if (state == nullptr || PyDict_GetItemStringRef(state, native_api_key, &found) <= 0) {
        if (!PyErr_Occurred()) {
            refuse_native_api("tarvo has not published its native API in this interpreter");
        }
        return nullptr;
    }
    const Reference capsule(found);
    // The table itself is static in the module, which is never unloaded.
    const auto* api =
        static_cast<const NativeApi*>(PyCapsule_GetPointer(capsule.get(), native_api_key));
    if (api == nullptr || !native_api_fits(*api)) {
        return nullptr;
    }
    return api;
}

// The table, found on first use and then kept: tarvo's classes live as long as the process.
inline const NativeApi* native_api() noexcept {
    static std::atomic<const NativeApi*> known{nullptr};
    if (const NativeApi* api = known.load(std::memory_order_acquire)) [[likely]] {
        return api;
    }
    const NativeApi* api = find_native_api();
    if (api != nullptr) {
        known.store(api, std::memory_order_release);
    }
    return api;
}

} // namespace tarvo::detail
