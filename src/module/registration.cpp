#include "module/registration.hpp"

#include "binding/errors.hpp"
#include "binding/owned_ref.hpp"
#include "helpers/module_functions.hpp"
#include "types/enumerations.hpp"
#include "types/records.hpp"

#include <array>

namespace tarvo::module {
namespace {

using binding::OwnedRef;
using ClassGetter = PyTypeObject* (*)() noexcept;

// One row per exposed name: a class (created on first request) or a function.
struct Registration {
    ClassGetter class_object;
    PyMethodDef* function;
};

template <types::EnumerationId Id>
PyTypeObject* enumeration() noexcept {
    return types::enumeration_class(Id);
}

template <types::RecordIndex Id>
PyTypeObject* record() noexcept {
    return types::record_class(Id);
}

constexpr Registration as_class(ClassGetter getter) {
    return {getter, nullptr};
}
constexpr Registration as_function(PyMethodDef& definition) {
    return {nullptr, &definition};
}

using types::EnumerationId;
using types::RecordIndex;
const std::array registrations = {
    as_class(enumeration<EnumerationId::RunMode>),
    as_class(enumeration<EnumerationId::TradeKind>),
    as_class(enumeration<EnumerationId::TradeType>),
    as_class(enumeration<EnumerationId::TradeSide>),
    as_class(enumeration<EnumerationId::OrderStatus>),
    as_class(enumeration<EnumerationId::CandleInterval>),
    as_class(enumeration<EnumerationId::EventType>),
    as_class(record<RecordIndex::Pair>),
    as_class(record<RecordIndex::Candle>),
    as_class(record<RecordIndex::Order>),
    as_class(record<RecordIndex::Position>),
    as_function(helpers::safe_float_definition),
    as_function(helpers::truncate_to_day_definition),
    as_function(helpers::str_to_date_definition),
    as_function(helpers::date_to_str_definition),
    as_function(helpers::ms_to_date_definition),
    as_function(helpers::now_date_definition),
    as_function(helpers::now_ms_definition),
};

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
    if (PyList_Append(all.get(), name) < 0) {
        return false;
    }
    return PyObject_SetAttr(module, name, value) == 0;
}

bool register_class(PyObject* module, ClassGetter getter) {
    PyTypeObject* type = getter();
    if (type == nullptr) {
        return false;
    }
    OwnedRef name = OwnedRef::steal(PyType_GetName(type));
    return name && add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

bool register_function(PyObject* module, PyMethodDef* definition) {
    OwnedRef module_name = OwnedRef::steal(PyModule_GetNameObject(module));
    if (!module_name) {
        return false;
    }
    OwnedRef function =
        OwnedRef::steal(PyCMethod_New(definition, module, module_name.get(), nullptr));
    if (!function) {
        return false;
    }
    OwnedRef name = OwnedRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
    return name && add_to_module(module, name.get(), function.get());
}

} // namespace

bool register_all(PyObject* module) noexcept {
    for (const Registration& registration : registrations) {
        const bool registered = registration.function != nullptr
                                    ? register_function(module, registration.function)
                                    : register_class(module, registration.class_object);
        if (!registered) {
            binding::ensure_exception_set();
            return false;
        }
    }
    return true;
}

} // namespace tarvo::module
