// Variants made and read by native code: instances of the enumeration classes the module
// publishes, in the layout the module's own classes give them (record_layout.hpp).
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/native_api.hpp>
#include <tarvo/bridge/native_api_lookup.hpp>
#include <tarvo/bridge/null_object.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/type_list.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <atomic>
#include <cstdint>
#include <optional>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

template <class Type>
concept ListedEnumeration = is_listed<Type>(Vocabularies{});

template <ListedEnumeration Enumeration>
PyTypeObject* enumeration_class() noexcept {
    const NativeApi* api = native_api();
    if (api == nullptr) {
        return nullptr;
    }
    // Ordered by native_api()'s acquire of the table's interpreter.
    return api->enumeration_classes[position_in<Enumeration>(Vocabularies{})].load(
        std::memory_order_relaxed);
}

// A new instance, as the module's own conversions make one: equal to the class attribute of its
// variant, not the same object.
template <ListedEnumeration Enumeration>
PyObject* make_variant(Enumeration value) noexcept {
    const auto stored = static_cast<unsigned>(value);
    if (stored >= variant_count<Enumeration>) {
        PyErr_Format(PyExc_ValueError, "%u is not a variant of %s", stored,
                     Vocabulary<Enumeration>::qualified_name);
        return nullptr;
    }
    PyTypeObject* type = enumeration_class<Enumeration>();
    if (type == nullptr) {
        return nullptr;
    }
    void* memory = PyObject_Malloc(sizeof(VariantObject));
    if (memory == nullptr) {
        return PyErr_NoMemory();
    }
    auto* variant =
        reinterpret_cast<VariantObject*>(PyObject_Init(static_cast<PyObject*>(memory), type));
    variant->value = static_cast<std::uint8_t>(stored);
    return &variant->ob_base;
}

// Exactly a variant of the class: the classes cannot be subclassed, and a bool, an int or
// another vocabulary's variant (all of which compare equal to some variant) is not one.
template <ListedEnumeration Enumeration>
std::optional<Enumeration> read_variant(PyObject* object) noexcept {
    if (refuse_null(object)) {
        return std::nullopt;
    }
    PyTypeObject* type = enumeration_class<Enumeration>();
    if (type == nullptr) {
        return std::nullopt;
    }
    if (Py_TYPE(object) != type) {
        PyErr_Format(PyExc_TypeError, "expected a %s variant, got %T",
                     Vocabulary<Enumeration>::qualified_name, object);
        return std::nullopt;
    }
    return static_cast<Enumeration>(reinterpret_cast<const VariantObject*>(object)->value);
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
