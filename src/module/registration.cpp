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

// Appends `name` to the module's __all__ (made on first use) and sets the attribute.
bool add_to_module(PyObject* module, PyObject* name, PyObject* value) {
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
    return PyList_Append(all.get(), name) == 0 && PyObject_SetAttr(module, name, value) == 0;
}

// Adds a class under its __name__; null is a class that could not be created.
bool add_class(PyObject* module, PyTypeObject* type) {
    OwnedRef name = OwnedRef::steal(type != nullptr ? PyType_GetName(type) : nullptr);
    return name && add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

// Binds a function to the module and adds it under its __name__.
bool add_function(PyObject* module, PyMethodDef* definition) {
    OwnedRef module_name = OwnedRef::steal(PyModule_GetNameObject(module));
    OwnedRef function = OwnedRef::steal(
        module_name ? PyCMethod_New(definition, module, module_name.get(), nullptr) : nullptr);
    OwnedRef name =
        OwnedRef::steal(function ? PyObject_GetAttrString(function.get(), "__name__") : nullptr);
    return name && add_to_module(module, name.get(), function.get());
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
    for (PyMethodDef* function : helpers::module_functions) {
        registered = registered && add_function(module, function);
    }
    if (!registered) {
        binding::ensure_exception_set();
    }
    return registered;
}

} // namespace tarvo::module
