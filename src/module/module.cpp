// The module's entry point. Single-phase initialisation: the module object is
// built once per process, in the first interpreter that imports it, and every
// later import in that interpreter gets the same object back.
#include "binding/errors.hpp"
#include "binding/once_cell.hpp"
#include "module/native_api.hpp"
#include "module/registration.hpp"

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

// The classes and the datetime C API pointer belong to the process, so only
// one interpreter may ever use them.
std::atomic<std::int64_t> owner_interpreter{-1};
binding::OnceObject module_cache;

bool claim_interpreter() {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) {
        binding::ensure_exception_set();
        return false;
    }
    std::int64_t expected = -1;
    if (owner_interpreter.compare_exchange_strong(expected, current) || expected == current) {
        return true;
    }
    PyErr_SetString(PyExc_ImportError,
                    "tarvo does not support sub-interpreters: it can only be imported by the "
                    "first interpreter that imported it in this process");
    return false;
}

PyObject* build_module() {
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
    if (PyObject* cached = module_cache.get()) {
        return Py_NewRef(cached);
    }
    return build_module();
}
