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
#include <cstddef>
#include <cstdint>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

template <class Type>
concept ListedEnumeration = is_listed<Type>(Vocabularies{});

// Each vocabulary's place in the table and its names, for the one body all seven share.
struct VocabularySpec {
    std::size_t index;
    unsigned variant_count;
    const char* qualified_name;
};

template <ListedEnumeration Enumeration>
inline constexpr VocabularySpec vocabulary_spec{position_in<Enumeration>(Vocabularies{}),
                                                variant_count<Enumeration>,
                                                Vocabulary<Enumeration>::qualified_name};

inline PyTypeObject* enumeration_class(std::size_t index) noexcept {
    const NativeApi* api = native_api();
    if (api == nullptr) {
        return nullptr;
    }
    // Ordered by native_api()'s acquire of the table's interpreter.
    return api->enumeration_classes[index].load(std::memory_order_relaxed);
}

// A new instance, as the module's own conversions make one: equal to the class attribute of its
// variant, not the same object.
inline PyObject* make_variant(const VocabularySpec& vocabulary, unsigned value) noexcept {
    if (value >= vocabulary.variant_count) {
        PyErr_Format(PyExc_ValueError, "%u is not a variant of %s", value,
                     vocabulary.qualified_name);
        return nullptr;
    }
    PyTypeObject* type = enumeration_class(vocabulary.index);
    if (type == nullptr) {
        return nullptr;
    }
    void* memory = PyObject_Malloc(sizeof(VariantObject));
    if (memory == nullptr) {
        return PyErr_NoMemory();
    }
    auto* variant =
        reinterpret_cast<VariantObject*>(PyObject_Init(static_cast<PyObject*>(memory), type));
    variant->value = static_cast<std::uint8_t>(value);
    return &variant->ob_base;
}

// Exactly a variant of the class: the classes cannot be subclassed, and a bool, an int or
// another vocabulary's variant (all of which compare equal to some variant) is not one. The
// variant's value, or -1 with an exception set.
inline int read_variant(const VocabularySpec& vocabulary, PyObject* object) noexcept {
    if (refuse_null(object)) {
        return -1;
    }
    PyTypeObject* type = enumeration_class(vocabulary.index);
    if (type == nullptr) {
        return -1;
    }
    if (Py_TYPE(object) != type) {
        PyErr_Format(PyExc_TypeError, "expected a %s variant, got %T", vocabulary.qualified_name,
                     object);
        return -1;
    }
    return reinterpret_cast<const VariantObject*>(object)->value;
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
