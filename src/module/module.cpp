// The module's entry point. Single-phase initialisation: the module object is built once, in
// the first interpreter that imports it, and every later import in that interpreter gets the same
// object back. When that interpreter is finalized the module forgets it, so that an embedding
// program that starts Python again gets a module of the new interpreter. The at-exit callback
// that says so may never come (CPython 3.13.0 and 3.13.1 keep only the first and the last one
// registered), so a module kept from an interpreter whose state holds no table of this module is
// known for one kept from an interpreter that is gone: the interpreter at the same address, with
// the same id, is a new one.
#include "binding/errors.hpp"
#include "binding/held_mutex.hpp"
#include "binding/once_cell.hpp"
#include "module/native_api.hpp"
#include "module/registration.hpp"
#include "types/enumerations.hpp"
#include "types/records.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <atomic>
#include <cstdint>

namespace tarvo::module {
namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tarvo",
    "", // an empty docstring, not None
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module object, its classes and the datetime C API pointer are shared by the whole
// process, so only one interpreter at a time may own them: the first to import the module, until
// it is finalized.
std::atomic<std::int64_t> owner_interpreter{-1};
binding::OnceObject module_cache;

// Whether the owner will tell the module when it is finalized; guarded by the mutex.
PyMutex owner_watch_mutex{};
bool owner_watched = false;

// Called by the owner as it is finalized, after its modules are gone and with no other thread
// left. Everything the module made there is forgotten, never released (releasing would run on
// the interpreter's dead state), and the next interpreter to import the module owns it anew.
void forget_interpreter() noexcept {
    retire_native_api();
    module_cache.forget();
    types::forget_enumeration_classes();
    types::forget_record_classes();
    utc_datetime::forget_datetime_api();
    owner_watched = false;
}

void forget_owner(void*) noexcept {
    const binding::HeldMutex held(owner_watch_mutex);
    forget_interpreter();
    owner_interpreter.store(-1);
}

bool watch_owner(PyInterpreterState* owner) noexcept {
    const binding::HeldMutex held(owner_watch_mutex);
    if (!owner_watched) {
        if (PyUnstable_AtExit(owner, &forget_owner, nullptr) < 0) {
            binding::ensure_exception_set();
            return false;
        }
        owner_watched = true;
    }
    return true;
}

// The cached module, if it is this interpreter's: null with no exception if there is none or
// it was the module of an interpreter finalized without telling it (then forgotten, never
// released, as forget_owner does, and this interpreter watched instead).
PyObject* module_of_this_interpreter() noexcept {
    PyObject* cached = module_cache.get();
    if (cached == nullptr) {
        return nullptr;
    }
    const int published = publishes_this_modules_table();
    if (published != 0) {
        return published > 0 ? cached : nullptr;
    }
    {
        const binding::HeldMutex held(owner_watch_mutex);
        forget_interpreter();
    }
    watch_owner(PyInterpreterState_Get());
    return nullptr;
}

bool claim_interpreter() {
    PyInterpreterState* current = PyInterpreterState_Get();
    const std::int64_t id = PyInterpreterState_GetID(current);
    // GCOVR_EXCL_START: -1 is for an interpreter not yet initialised, which runs no imports
    if (id == -1) {
        binding::ensure_exception_set();
        return false;
    }
    // GCOVR_EXCL_STOP
    std::int64_t expected = -1;
    if (owner_interpreter.compare_exchange_strong(expected, id) || expected == id) {
        return watch_owner(current);
    }
    PyErr_SetString(PyExc_ImportError,
                    "tarvo does not support sub-interpreters: it can only be imported by the "
                    "first interpreter that imported it in this process");
    return false;
}

PyObject* build_module() {
    // Before anything is made: a second copy of the module leaves the first one's alone.
    if (!no_other_copy_loaded()) {
        return nullptr;
    }
    binding::OwnedRef module =
        binding::OwnedRef::steal(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
    if (!module) {
        binding::ensure_exception_set();
        return nullptr;
    }
#ifdef Py_GIL_DISABLED
    // The module's process-wide cells are written once, but its code has not
    // been written to run without the interpreter lock, so it asks for it.
    if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED) < 0) {
        binding::ensure_exception_set();
        return nullptr;
    }
#endif
    if (!register_all(module.get()) || !publish_native_api()) {
        binding::ensure_exception_set();
        return nullptr;
    }
    return Py_NewRef(module_cache.publish(std::move(module)));
}

} // namespace
} // namespace tarvo::module

PyMODINIT_FUNC PyInit_tarvo() {
    using namespace tarvo::module;
    if (!claim_interpreter()) {
        return nullptr;
    }
    PyObject* cached = module_of_this_interpreter();
    if (cached != nullptr) {
        return Py_NewRef(cached);
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return build_module();
}
