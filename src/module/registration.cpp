#include "module/registration.hpp"

#include "binding/errors.hpp"
#include "binding/owned_ref.hpp"
#include "helpers/module_functions.hpp"
#include "types/enumerations.hpp"
#include "types/records.hpp"

#include <tarvo/bridge/record_schema.hpp>

namespace tarvo::module {
namespace {

using binding::OwnedRef;

// Appends `name` to the module's __all__, made on first use.
bool add_to_all(PyObject* module, PyObject* name) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(module, "__all__", &found) < 0) {
        return false;
    }
    OwnedRef all = OwnedRef::steal(found);
    if (!all) {
        all = OwnedRef::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) {
            return false;
        }
    }
    return PyList_Append(all.get(), name) == 0;
}

// Appends `name` to the module's __all__ and sets the attribute.
bool add_to_module(PyObject* module, PyObject* name, PyObject* value) {
    return add_to_all(module, name) && PyObject_SetAttr(module, name, value) == 0;
}

// Adds a class under its __name__; null is a class that could not be created.
bool add_class(PyObject* module, PyTypeObject* type) {
    OwnedRef name = OwnedRef::steal(type != nullptr ? PyType_GetName(type) : nullptr);
    return name && add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

// Binds a function to the module as CPython binds its own modules' functions, and adds its name
// to __all__. On a free-threaded interpreter PyModule_AddFunctions also marks the function for
// deferred reference counting, which 3.13 turns into immortality once a second thread starts:
// threads calling the function then leave its reference count alone. Each call takes a
// reference to the function it calls, and with the function made otherwise (PyCMethod_New), two
// threads calling it wrote the same count on every call, each waiting for the other's core.
bool add_function(PyObject* module, binding::FunctionTable& definition) {
    if (PyModule_AddFunctions(module, definition.data()) < 0) {
        return false;
    }
    const OwnedRef name = OwnedRef::steal(PyUnicode_FromString(definition[0].ml_name));
    return name && add_to_all(module, name.get());
}

} // namespace

// In registration order: the vocabularies' classes as <tarvo/core/vocabulary.hpp>
// lists them, the record classes as <tarvo/core/record_fields.hpp> lists them, then the
// functions.
bool register_all(PyObject* module) noexcept {
    bool registered = true;
    for (std::size_t i = 0; i < types::enumeration_count; ++i) {
        registered = registered && add_class(module, types::enumeration_class(i));
    }
    for (std::size_t i = 0; i < detail::record_class_count; ++i) {
        registered = registered && add_class(module, types::record_class(i));
    }
    for (binding::FunctionTable* function : helpers::module_functions) {
        registered = registered && add_function(module, *function);
    }
    if (!registered) {
        binding::ensure_exception_set();
    }
    return registered;
}

} // namespace tarvo::module
