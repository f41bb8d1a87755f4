#include "types/enumerations.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"

#include <tarvo/bridge/record_layout.hpp>

#include <array>
#include <cstring>
#include <string_view>

namespace tarvo::types {
namespace {

using binding::OwnedRef;

// Laid out as native code built on tarvo.hpp makes and reads variants.
using tarvo::detail::VariantObject;

std::uint8_t value_of(PyObject* self) {
    return reinterpret_cast<VariantObject*>(self)->value;
}

std::array<binding::LazyType, enumeration_count> class_cells;

template <class Enumeration>
binding::LazyType& class_cell() {
    return class_cells[enumeration_index<Enumeration>];
}

// The vocabulary's names as C strings: the class name is a whole literal; a variant name is a
// piece of the literal that lists them all, so it goes with its length.
template <class Enumeration>
const char* class_name() {
    return Vocabulary<Enumeration>::name.data();
}

// Each variant's representation, "Class.Variant", made with its class (see set_variants). A
// representation call copies it into a new str. The texts are never released: a class made
// again in a later interpreter makes its own, and a variant of the old one still finds one.
template <class Enumeration>
constinit std::array<PyObject*, variant_count<Enumeration>> representations{};

PyObject* make_instance(PyTypeObject* type, std::uint8_t value) noexcept {
    PyObject* object = type->tp_alloc(type, 0);
    if (object != nullptr) {
        reinterpret_cast<VariantObject*>(object)->value = value;
    }
    return object;
}

template <class Enumeration>
PyObject* represent(PyObject* self) noexcept {
    // ASCII, as every name in the vocabularies is: copied without decoding.
    PyObject* text = representations<Enumeration>[value_of(self)];
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    PyObject* copy = PyUnicode_New(length, 127);
    if (copy != nullptr) {
        std::memcpy(PyUnicode_1BYTE_DATA(copy), PyUnicode_1BYTE_DATA(text),
                    static_cast<std::size_t>(length));
    }
    return copy;
}

PyObject* to_int(PyObject* self) noexcept {
    return PyLong_FromLong(value_of(self));
}

// The interpreter calls this with `self` an instance of the class (the classes cannot be
// subclassed), for either side of a comparison.
PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    if (op != Py_EQ && op != Py_NE) {
        // Variants name things; they have no order.
        Py_RETURN_NOTIMPLEMENTED;
    }
    long long other_value;
    if (Py_TYPE(other) == Py_TYPE(self)) {
        other_value = value_of(other);
    } else {
        other_value = PyLong_AsLongLong(other);
        if (other_value == -1 && PyErr_Occurred()) {
            // An interrupt or an exit requested during the conversion is no
            // answer to give back; only a failed conversion means "not an
            // integer", and then the interpreter decides.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                return nullptr;
            }
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        static_assert(sizeof(Py_ssize_t) == sizeof(long long),
                      "integers are compared at pointer width");
    }
    return Py_NewRef((other_value == value_of(self)) == (op == Py_EQ) ? Py_True : Py_False);
}

template <class Enumeration>
OwnedRef create_class() noexcept {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(Vocabulary<Enumeration>::doc)},
        {Py_tp_repr, reinterpret_cast<void*>(&represent<Enumeration>)},
        {Py_nb_int, reinterpret_cast<void*>(&to_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&compare)},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&binding::release_plain_object)},
        {0, nullptr},
    };
    return binding::create_class(class_name<Enumeration>(), sizeof(VariantObject), slots);
}

// Makes the variants, with their representations, and sets them as attributes of the class,
// which no other thread can see yet (its cell publishes it only after this). The instances are
// made from `type` itself, not looked up through the cell.
template <class Enumeration>
bool set_variants(PyTypeObject* type) noexcept {
    constexpr auto& names = Vocabulary<Enumeration>::variant_names;
    std::array<OwnedRef, names.size()> texts;
    std::array<OwnedRef, names.size()> instances;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto length = static_cast<int>(names[i].size());
        texts[i] = OwnedRef::steal(
            PyUnicode_FromFormat("%s.%.*s", class_name<Enumeration>(), length, names[i].data()));
        instances[i] =
            OwnedRef::steal(texts[i] ? make_instance(type, static_cast<std::uint8_t>(i)) : nullptr);
        if (!instances[i]) {
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s.%.*s`",
                                        class_name<Enumeration>(), length, names[i].data());
            return false;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const OwnedRef name = OwnedRef::steal(
            PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size())));
        if (!name || PyObject_SetAttr(reinterpret_cast<PyObject*>(type), name.get(),
                                      instances[i].get()) < 0) {
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s.__dict__`",
                                        class_name<Enumeration>());
            return false;
        }
    }
    // Every read of a variant from its class takes a reference to it and gives it back, from
    // whichever thread reads it; the class keeps its variants until the interpreter ends.
    for (std::size_t i = 0; i < names.size(); ++i) {
        binding::keep_forever(instances[i].get());
        representations<Enumeration>[i] = texts[i].release();
    }
    return true;
}

template <class Enumeration>
PyTypeObject* class_of() noexcept {
    return class_cell<Enumeration>().get(create_class<Enumeration>, [](PyTypeObject* type) {
        if (set_variants<Enumeration>(type)) {
            return true;
        }
        binding::raise_class_failure(class_name<Enumeration>());
        return false;
    });
}

// Each vocabulary's class, in the list's order.
constexpr auto classes = []<class... Enumerations>(TypeList<Enumerations...>) {
    return std::array{&class_of<Enumerations>...};
}(Vocabularies{});

} // namespace

PyTypeObject* enumeration_class(std::size_t index) noexcept {
    return classes[index]();
}

PyObject* variant_to_object(std::size_t index, std::uint8_t value) noexcept {
    PyTypeObject* type = class_cells[index].created();
    // GCOVR_EXCL_START: records are read only once the module exists, whose initialisation made
    // every class.
    if (type == nullptr) [[unlikely]] {
        type = enumeration_class(index);
        if (type == nullptr) {
            return nullptr;
        }
    }
    // GCOVR_EXCL_STOP
    return make_instance(type, value);
}

void forget_enumeration_classes() noexcept {
    for (binding::LazyType& cell : class_cells) {
        cell.forget();
    }
}

} // namespace tarvo::types
